/*
 * Builds the home view for either window: it creates the native platform (logging when none is
 * available), hosts the home screen, wires the screen's window actions to native calls, then loads
 * the settings and timer state. The main window owns a widget launcher whose hooks read the
 * screen's timer state for the widget's arguments, and it opens the widget hidden just after
 * loading. The widget window owns a keeper that ticks on a timer, saves and restores its bounds
 * and quits the app through the callback it is given. Window chrome is applied three times after
 * start.
 */
#include "quorbi_focus_home.h"

#include <QCoreApplication>
#include <QTimer>
#include <QVBoxLayout>

#include "data_file.h"
#include "diagnostics.h"
#include "home/home_layout.h"
#include "home/home_screen.h"
#include "home/widget_window.h"
#include "native_platform.h"
#include "storage_paths.h"

QuorbiFocusHome::QuorbiFocusHome(bool isWidget, std::optional<TimerMode> mode, std::optional<qint64> remaining,
                                 std::optional<bool> running, std::optional<qint64> mainPid, QWidget* parent)
    : QWidget(parent), isWidget(isWidget), mode(mode), remaining(remaining), running(running), mainPid(mainPid) {
  setObjectName(QStringLiteral("QuorbiFocusHome"));
  if (auto platform = createNativePlatform()) {
    _native = std::move(*platform);
  } else {
    qbLog(QStringLiteral("[home] no native platform: ") + toQString(platform.error()));
  }

  _screen = new HomeScreen(isWidget, this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(_screen);
  _wireActions();

  if (isWidget) {
    _keeper = new WidgetKeeper(_native.get(), StoragePaths::widgetBoundsFile(), mainPid,
                               [] { QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); }); }, this);
    _boundsTimer = new QTimer(this);
    _boundsTimer->setInterval(WidgetKeeper::kTickMs);
    connect(_boundsTimer, &QTimer::timeout, _keeper, &WidgetKeeper::tick);
    _boundsTimer->start();
    // The last position, while the window still stands.
    connect(qApp, &QCoreApplication::aboutToQuit, _keeper, &WidgetKeeper::saveBounds);
  } else {
    WidgetLauncher::Hooks hooks;
    // The main window writes no runtime state here; this hook always succeeds.
    hooks.writeRuntimeState = []() -> std::expected<void, QString> { return {}; };
    hooks.arguments = [this](bool hidden) {
      const HomeTimerState& s = _screen->timerState();
      // The arguments carry the screen's current mode, remaining seconds and running flag, plus
      // this process's id.
      return home::widgetArguments(s.mode, s.remaining, s.running, QCoreApplication::applicationPid(), hidden);
    };
    hooks.enterCompactInPlace = [this] { _enterCompactInPlace(); };
    hooks.showMessage = [this](const QString& text) { _showMessage(text); };
    hooks.showProcessWindow = [this](qint64 pid) {
      if (_native) _native->restoreWindowForProcess(int(pid));
    };
    _launcher = new WidgetLauncher(hooks, {}, {}, this);
  }

  _loadSettings();

  // The chrome after the first frame, and again once the window manager has settled.
  for (int delay : {0, 150, 500})
    QTimer::singleShot(delay, this, [this] { _applyWindowChrome(); });
}

QuorbiFocusHome::~QuorbiFocusHome() {
  // Ending the main view also kills the widget process it launched.
  if (_launcher) _launcher->kill();
}

void QuorbiFocusHome::_loadSettings() {
  _config = ConfigStore(StoragePaths::settingsFile()).read();
  // Monitoring is forced on, whatever the stored settings say.
  _config.monitorWithPomodoro = true;
  _screen->setConfig(_config);
  HomeTimerState state;
  if (isWidget) {
    state.mode = mode.value_or(TimerMode::study);
    // A widget started without a remaining time gets a full block of its mode: a studyMinutes of
    // 25 gives 1500 seconds.
    const qint64 length = (state.mode == TimerMode::study ? _config.studyMinutes : _config.breakMinutes) * 60;
    state.remaining = remaining.value_or(length);
    state.running = running.value_or(false);
  } else {
    // The main window keeps the state's defaults, study mode and stopped; only the full study
    // block comes from the settings.
    state.remaining = _config.studyMinutes * 60;
  }
  _screen->setTimerState(state);
  _screen->setTick(home::formatTimerText(state.remaining), 0);
  // Queued to the next loop turn, so the hidden widget starts once construction has finished.
  if (!isWidget) QTimer::singleShot(0, this, [this] { _openWidgetWindow(true); });
}

void QuorbiFocusHome::_wireActions() {
  HomeActions& a = _screen->actions;
  a.popOut = [this] { _openWidgetWindow(false); };
  a.minimize = [this] { _minimizeMainWindow(); };
  a.maximize = [this] {
    if (_native) _native->toggleMaximizeActiveWindow();
  };
  a.close = [this] { _closeMainWindow(); };
  a.back = [this] { _returnToMainFromWidget(); };
  a.fullView = [this] { _exitCompactInPlace(); };
  a.dragWindow = [this] { _dragActiveWindow(); };
}

void QuorbiFocusHome::_showMessage(const QString& text) {
  qbLog(QStringLiteral("[home] toast: ") + text);
  _screen->showMessage(text);
}

void QuorbiFocusHome::_applyWindowChrome() {
  if (!_native) return;
  // The transparency result picks the first argument of the borderless calls: 0 when transparent,
  // otherwise 22 for the widget and 18 for the main window; compact mode reuses the stored flag.
  const bool t = _native->enableTransparentWindow();
  _transparentWindow = t;
  _screen->setTransparentWindow(t);
  if (isWidget) {
    _native->makeActiveWindowBorderlessFixedSize(t ? 0 : 22, home::kWidgetWidth, home::kWidgetHeight);
    _native->setActiveWindowAlwaysOnTop(true);
    // The widget's saved position is reapplied on each chrome pass, told whether the window is
    // transparent.
    _keeper->restoreBounds(t);
  } else {
    _native->makeActiveWindowBorderless(t ? 0 : 18);
    _native->setActiveWindowAlwaysOnTop(false);
  }
}

void QuorbiFocusHome::_openWidgetWindow(bool startHidden) {
  if (_launcher) _launcher->open(startHidden);
}

void QuorbiFocusHome::_enterCompactInPlace() {
  // The screen switches to the compact panel before the native check, so it changes even without a
  // platform; the window then takes the widget's fixed size and stays on top.
  _screen->setCompact(true);
  if (!_native) return;
  _native->makeActiveWindowBorderlessFixedSize(_transparentWindow ? 0 : 22, home::kWidgetWidth, home::kWidgetHeight);
  _native->setActiveWindowAlwaysOnTop(true);
  _native->enableTransparentWindow();
}

void QuorbiFocusHome::_exitCompactInPlace() {
  _screen->setCompact(false);
  if (!_native) return;
  _native->makeActiveWindowBorderless(_transparentWindow ? 0 : 18);
  // Leaving compact restores the full size and drops always-on-top, the reverse of entering.
  _native->resizeActiveWindow(home::kFullWidth, home::kFullHeight);
  _native->setActiveWindowAlwaysOnTop(false);
  _native->enableTransparentWindow();
}

void QuorbiFocusHome::_returnToMainFromWidget() {
  if (!_native) return;
  // The widget window hides; the main process's window is restored only when its id was given at
  // start.
  _native->hideActiveWindow();
  if (mainPid) _native->restoreWindowForProcess(int(*mainPid));
}

void QuorbiFocusHome::_minimizeMainWindow() {
  // With minimize-to-widget on, the widget is launched when not running or its window restored
  // when it is; the main window minimizes either way.
  if (_config.minimizeToWidget && _launcher) {
    if (!_launcher->running()) _openWidgetWindow(false);
    else if (_native) _native->restoreWindowForProcess(int(_launcher->pid()));
  }
  if (_native) _native->minimizeActiveWindow();
}

void QuorbiFocusHome::_closeMainWindow() {
  // Closing the main window kills the widget process first.
  if (_launcher) _launcher->kill();
  if (_native) _native->closeActiveWindow();
}

void QuorbiFocusHome::_dragActiveWindow() {
  if (!_native) return;
  _native->dragActiveWindow();
  if (!isWidget) return;
  // Only the widget saves its bounds after a drag, twice: 250 ms and 1000 ms after the move call.
  for (int delay : {250, 1000})
    QTimer::singleShot(delay, this, [this] { _saveWidgetBounds(); });
}

void QuorbiFocusHome::_saveWidgetBounds() {
  if (_keeper) _keeper->saveBounds();
}
