/*
 * Decides at start-up which of three paths this process takes, and builds the root view. A
 * "multi_window" call builds a widget view straight from its JSON argument object. A "--widget"
 * process skips the single-instance lock. Any other process first asks the lock: it ends when
 * another main window of this user holds it, and otherwise recovers interrupted writes. The last
 * two paths then prepare storage and the study-with-me backend, bounded by a deadline, before the
 * view built from the "--name=value" readers goes into the host. Each step runs from callbacks on
 * the event loop, so appMain returns before the view exists.
 */
#include "shell/app_entry.h"

#include <QCoreApplication>
#include <QLocale>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

#include "core/backend/auth_session.h"
#include "core/base/diagnostics.h"
#include "core/config/data_file.h"
#include "core/config/storage_paths.h"
#include "core/study_with_me/study_with_me.h"
#include "platform/own_window.h"
#include "platform/window_show_listener.h"
#include "screens/home/quorbi_focus_home.h"
#include "shell/single_instance_lock.h"
#include "shell/widget_keeper.h"
#include "shell/widget_launcher.h"

// ---- argument readers ----

namespace appentry {

std::optional<QString> stringArg(const QStringList& args, const QString& name) {
  // The first argument that starts with "--name=" wins, so with "--mode=study" and "--mode=break"
  // the result is "study". A bare "--mode" never matches, while "--mode=" gives an empty string.
  const QString prefix = QStringLiteral("--") + name + QLatin1Char('=');
  for (const QString& arg : args)
    if (arg.startsWith(prefix)) return arg.mid(prefix.size());
  return std::nullopt;
}

std::optional<qint64> intArg(const QStringList& args, const QString& name) {
  const auto value = stringArg(args, name);
  if (!value) return std::nullopt;
  return jsonread::parseInteger(*value);
}

std::optional<bool> boolArg(const QStringList& args) {
  const auto value = stringArg(args, QStringLiteral("running"));
  if (!value) return std::nullopt;
  // Only "true" in any letter case gives true; any other present value, such as "yes" or "1",
  // gives false rather than nullopt.
  return value->toLower() == QLatin1String("true");
}

std::optional<TimerMode> modeFromArgs(const QStringList& args) {
  const auto value = stringArg(args, QStringLiteral("mode"));
  if (!value) return std::nullopt;
  return timerModeFromName(*value);
}

}  // namespace appentry

// ---- root view ----

QuorbiFocusApp QuorbiFocusApp::fromArgs(const QStringList& args) {
  QuorbiFocusApp app;
  app.isWidget = args.contains(QStringLiteral("--widget"));
  app.mode = appentry::modeFromArgs(args);
  app.remaining = appentry::intArg(args, QStringLiteral("remaining"));
  app.running = appentry::boolArg(args);
  app.mainPid = appentry::intArg(args, QStringLiteral("main-pid"));
  app.hidden = args.contains(QStringLiteral("--hidden"));
  return app;
}

QuorbiFocusApp QuorbiFocusApp::fromSubWindowArgs(const QStringList& args) {
  Json object = Json::object();
  // args[2] holds a JSON object. An absent, empty, unparsable or non-object argument leaves every
  // field unset, while isWidget is still true.
  if (args.size() >= 3 && !args[2].isEmpty()) {
    if (auto parsed = parseJson(args[2].toUtf8()); parsed && parsed->is_object()) object = std::move(*parsed);
  }
  auto truncated = [&](const char* key) -> std::optional<qint64> {
    const Json* v = jsonField(object, key);
    if (!v || !v->is_number()) return std::nullopt;
    const double d = v->get<double>();
    // Values that are not finite or lie beyond 9.0e18 are dropped, which keeps the cast below
    // inside qint64's range. A floating value is cut toward zero, so 12.9 gives 12 and -3.7 gives
    // -3.
    if (!std::isfinite(d) || std::fabs(d) > 9.0e18) return std::nullopt;
    return v->is_number_integer() ? v->get<qint64>() : qint64(std::trunc(d));
  };
  auto flag = [&](const char* key) -> std::optional<bool> {
    const Json* v = jsonField(object, key);
    if (!v || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
  };

  QuorbiFocusApp app;
  app.isWidget = true;
  if (const Json* mode = jsonField(object, "mode"); mode && mode->is_string())
    app.mode = timerModeFromName(toQString(mode->get_ref<const std::string&>()));
  app.remaining = truncated("remaining");
  app.running = flag("running");
  app.mainPid = truncated("mainPid");
  app.hidden = flag("hidden").value_or(false);
  return app;
}

QWidget* QuorbiFocusApp::build() const {
  auto* shell = new QWidget;
  shell->setObjectName(QStringLiteral("QuorbiFocusApp"));
  shell->setWindowTitle(QStringLiteral("Quorbi Focus"));
  shell->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
  auto* layout = new QVBoxLayout(shell);
  layout->setContentsMargins(0, 0, 0, 0);
  // The home screen gets factories rather than objects: the launcher starts the widget process
  // from the main window, the keeper runs inside the widget window, and each is made with the
  // parent the home screen passes in.
  WidgetProcessMakers makers;
  makers.launcher = [](WidgetProcess::Hooks hooks, QObject* parent) -> WidgetProcess* {
    return new WidgetLauncher(std::move(hooks), {}, {}, parent);
  };
  makers.keeper = [](NativePlatform* native, QString boundsFile, std::optional<qint64> mainPid,
                     std::function<void()> endProcess, QObject* parent) -> WidgetUpkeep* {
    return new WidgetKeeper(native, std::move(boundsFile), mainPid, std::move(endProcess), parent);
  };
  layout->addWidget(new QuorbiFocusHome(isWidget, mode, remaining, running, mainPid, makers, shell));
  return shell;
}

void appentry::acquireSingleInstanceLock(std::function<void(bool)> done) {
  // Lives until the process ends; never closed.
  static SingleInstanceLock* lock = nullptr;
  // Made on the first call and reused after that, parented to the application object, so a second
  // call asks the same lock again.
  if (!lock) lock = new SingleInstanceLock(SingleInstanceLock::kDefaultPort, QCoreApplication::instance());
  lock->acquire(std::move(done));
}

void appentry::initStudyWithMe(std::function<void()> done) {
  initStudyWithMeService(StudyWithMeService::instance(), BackendConfig::fromSettings(), StoragePaths::baseFolder(),
                         kStudyWithMeStartupDeadlineMs, std::move(done));
}

void initStudyWithMeService(StudyWithMeService& service, const BackendConfig& config, const QString& storeFolder,
                            int deadlineMs, std::function<void()> done, int requestTimeoutMs) {
  // Start-up waits for the restored sign-in, but never longer than the deadline; the
  // hydration goes on in the background after it.
  auto once = std::make_shared<std::function<void()>>(std::move(done));
  auto finish = [once] {
    if (auto f = std::exchange(*once, nullptr)) f();
  };
  QTimer::singleShot(deadlineMs, &service, finish);
  auto failed = [finish](const QString& error) {
    qbLog(QStringLiteral("[swm] Supabase init failed: ") + error + QLatin1Char('\n'));
    finish();
  };
  // An invalid configuration ends start-up at once; the deadline timer later finds `once` empty.
  if (auto valid = config.validate(); !valid) return failed(valid.error());
  QPointer<StudyWithMeService> target(&service);
  openSessionStore(storeFolder, [target, config, finish, failed, requestTimeoutMs](std::shared_ptr<SessionStore> store) {
    // The service may be gone by the time this asynchronous callback runs; each callback checks
    // the pointer before touching it.
    if (!target) return finish();
    BackendClient::Options options;
    options.config = config;
    options.store = std::move(store);
    options.requestTimeoutMs = requestTimeoutMs;
    // The client is parented to the service and then kept by it through attachClient. A client
    // whose initialisation fails is released with deleteLater.
    auto* client = new BackendClient(options, target);
    client->initialize([target, client, finish, failed](std::expected<void, QString> initialised) {
      if (!target) return finish();
      if (!initialised) {
        client->deleteLater();
        return failed(initialised.error());
      }
      target->attachClient(client);
      // markReady calls finish only after the signed-in state has loaded, or at once when nobody
      // is signed in.
      target->markReady(finish);
    });
  });
}

// ---- entry ----

namespace {
// The view goes into the host's window, and that window to the platform layer's own-window
// operations.
void showRootView(AppHost& host, QWidget* view) {
  host.setRootView(view);
  setHomeWindow(view->window());
}
}  // namespace

void appMain(const QStringList& args, AppHost& host) {
  // A sub-window gets "multi_window", its identifier and the JSON object. It opens without the
  // lock, the backend or the window-show listener.
  if (args.size() >= 3 && args[0] == QLatin1String("multi_window")) {
    (void)args[1].toLongLong();  // window identifier, not used
    StoragePaths::ensureInitialized();
    showRootView(host, QuorbiFocusApp::fromSubWindowArgs(args).build());
    return;
  }

  // The host is captured by reference, so it must outlive start-up; the arguments are copied.
  auto fullStart = [args, &host] {
    StoragePaths::ensureInitialized();
    appentry::initStudyWithMe([args, &host] {
      showRootView(host, QuorbiFocusApp::fromArgs(args).build());
      startWindowShowListener();
    });
  };

  if (args.contains(QStringLiteral("--widget"))) return fullStart();
  appentry::acquireSingleInstanceLock([fullStart, &host](bool startFully) {
    // false means another main window of this user holds the port and has been asked to come
    // forward, so this process ends with code 0.
    if (!startFully) return host.endProcess(0);
    // Only the main window cleans up after interrupted writes: no other writer runs yet.
    StoragePaths::ensureInitialized();
    StoragePaths::recoverStaleTemporaries();
    if (FileSessionStore(StoragePaths::baseFolder()).recoverStaleTemporaries())
      qbLog(QStringLiteral("[swm] recovered the sign-in session from an interrupted save"));
    fullStart();
  });
}
