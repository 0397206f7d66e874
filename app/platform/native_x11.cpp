#include "platform/native_x11.h"

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <QApplication>
#include <QAudioOutput>
#include <QFileInfo>
#include <QLocalSocket>
#include <QMediaPlayer>
#include <QPointer>
#include <QScreen>
#include <QSoundEffect>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <QWindow>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

#include "core/base/text_cut.h"
#include "core/config/data_file.h"
#include "platform/own_window.h"
#include "platform/window_show_listener.h"
#include "platform/x11_client_pid.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kFixedByPlatform = "qbFixedSizeByPlatform";
constexpr uint32_t kTextLongs = 1024;  // 4 KiB of property text: more than the caps need

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using XcbPtr = std::unique_ptr<T, FreeDeleter>;

struct Property {
  bool failed = false;  // an error (BadWindow when the window is gone) or a broken connection
  xcb_atom_t type = XCB_NONE;
  std::string bytes;
};

// The link's target without the mark of a program replaced on disk while it runs.
std::string exeLinkTarget(const char* buffer, ssize_t n) {
  if (n <= 0 || size_t(n) >= PATH_MAX) return {};
  std::string path(buffer, size_t(n));
  static const std::string deleted = " (deleted)";
  if (path.size() > deleted.size() && path.ends_with(deleted)) path.resize(path.size() - deleted.size());
  return path;
}

std::string ownExecutablePath() {
  std::error_code ec;
  const fs::path exe = fs::canonical("/proc/self/exe", ec);
  return ec ? std::string() : exe.string();
}

// Latin-1 for STRING (and the ASCII part of COMPOUND_TEXT), UTF-8 for UTF8_STRING.
QString decodeText(const std::string& bytes, bool utf8) {
  std::string text = bytes;
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return utf8 ? QString::fromUtf8(text.data(), qsizetype(text.size()))
              : QString::fromLatin1(text.data(), qsizetype(text.size()));
}

void setWindowFlagKeepingShown(QWidget* window, Qt::WindowType flag, bool on) {
  if (window->windowFlags().testFlag(flag) == on) return;
  const bool visible = window->isVisible();
  window->setWindowFlag(flag, on);  // re-creates the native window, which hides it
  if (visible) window->show();
}

void releaseFixedSize(QWidget* window) {
  if (!window->property(kFixedByPlatform).toBool()) return;
  window->setMinimumSize(0, 0);
  window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  window->setProperty(kFixedByPlatform, false);
}

// Moves the frame's top-left corner and sizes the frame, as the bounds are measured.
void placeFrame(QWidget* window, int left, int top, int width, int height) {
  const QRect frame = window->frameGeometry();
  const QRect client = window->geometry();
  const QSize extra = frame.size() - client.size();
  window->setGeometry(left + client.x() - frame.x(), top + client.y() - frame.y(), std::max(1, width - extra.width()),
                      std::max(1, height - extra.height()));
}

// Keeps a window's rounded shape the window's size through every resize (maximise, restore,
// the window manager's, a new fixed size).
class RoundedShape : public QObject {
 public:
  RoundedShape(QWidget* window, int radius) : QObject(window), _window(window), _radius(radius) {
    setObjectName(QStringLiteral("qbRoundedShape"));
    window->installEventFilter(this);
    apply();
  }
  void setRadius(int radius) {
    _radius = radius;
    apply();
  }
  void apply() { _window->setMask(roundedRegion(_window->size(), _radius)); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == _window && event->type() == QEvent::Resize) apply();
    return false;
  }

 private:
  QWidget* _window;
  int _radius;
};

void applyRoundedMask(QWidget* window, int radius) {
  auto* shape = dynamic_cast<RoundedShape*>(
      window->findChild<QObject*>(QStringLiteral("qbRoundedShape"), Qt::FindDirectChildrenOnly));
  if (radius <= 0) {
    delete shape;
    window->clearMask();
  } else if (shape) {
    shape->setRadius(radius);
  } else {
    new RoundedShape(window, radius);
  }
}

}  // namespace

struct X11Native::Connection {
  xcb_connection_t* c = nullptr;
  int screen = 0;
  xcb_window_t root = XCB_NONE;
  xcb_ewmh_connection_t ewmh{};
  bool ewmhReady = false;

  ~Connection() {
    if (ewmhReady) xcb_ewmh_connection_wipe(&ewmh);
    if (c) xcb_disconnect(c);
  }

  xcb_get_property_cookie_t ask(xcb_window_t window, xcb_atom_t atom, xcb_atom_t type, uint32_t longs) {
    return xcb_get_property(c, 0, window, atom, type, 0, longs);
  }

  Property take(xcb_get_property_cookie_t cookie) {
    Property result;
    xcb_generic_error_t* error = nullptr;
    XcbPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, &error));
    if (error) {
      result.failed = true;
      std::free(error);
    }
    if (!reply) {
      result.failed = true;
      return result;
    }
    result.type = reply->type;
    const int length = xcb_get_property_value_length(reply.get());
    if (length > 0) result.bytes.assign(static_cast<const char*>(xcb_get_property_value(reply.get())), size_t(length));
    return result;
  }

  X11ClientPid pids;
};

std::expected<std::unique_ptr<X11Native>, std::string> X11Native::create(X11NativeOptions options) {
  auto x = std::make_unique<Connection>();
  x->c = xcb_connect(nullptr, &x->screen);
  if (xcb_connection_has_error(x->c)) return std::unexpected(std::string("cannot open the X11 display"));

  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(x->c));
  for (int i = 0; screens.rem && i < x->screen; ++i) xcb_screen_next(&screens);
  if (!screens.rem) return std::unexpected(std::string("the X11 display has no such screen"));
  x->root = screens.data->root;

  xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(x->c, &x->ewmh);
  if (!cookies || !xcb_ewmh_init_atoms_replies(&x->ewmh, cookies, nullptr))
    return std::unexpected(std::string("cannot read the X11 window-manager atoms"));
  x->ewmhReady = true;

  x->pids = X11ClientPid(x->c, x->ewmh._NET_WM_PID);
  return std::unique_ptr<X11Native>(new X11Native(std::move(x), std::move(options)));
}

// The program a process runs, read through its /proc folder kept open: one name looked up at
// each snapshot instead of the whole path. Another process, or one that ended (its number may
// be another's now), opens its folder again; one whose link may not be read does not.
struct X11Native::ProgramLink {
  int pid = 0, folder = -1;
  ~ProgramLink() { _close(); }
  std::string of(int wanted) {
    if (wanted == pid && folder >= 0) {
      std::string path = _read();
      if (!path.empty() || (errno != ENOENT && errno != ESRCH)) return path;
    }
    return _open(wanted) ? _read() : std::string();
  }

 private:
  bool _open(int wanted) {
    _close();
    pid = wanted;
    folder = ::open(("/proc/" + std::to_string(wanted)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return folder >= 0;
  }
  void _close() {
    if (folder >= 0) ::close(folder);
    folder = -1;
  }
  std::string _read() const {
    if (folder < 0) return {};
    char buffer[PATH_MAX];
    return exeLinkTarget(buffer, ::readlinkat(folder, "exe", buffer, sizeof buffer));
  }
};

X11Native::X11Native(std::unique_ptr<Connection> connection, X11NativeOptions options)
    : _x(std::move(connection)),
      _program(std::make_unique<ProgramLink>()),
      _ownPid(int(::getpid())),
      _url(options.hostUrl ? std::move(*options.hostUrl) : bindHostUrlFunctions(processSymbolLookup()),
           std::move(options.clock)),
      _ownExecutable(options.ownExecutable.empty() ? ownExecutablePath() : options.ownExecutable),
      _soundRelease(options.soundRelease) {
  if (QCoreApplication::instance()) {
    _idle = std::make_unique<QTimer>();
    _idle->setSingleShot(true);
    _idle->setInterval(kIdleMs);
    QObject::connect(_idle.get(), &QTimer::timeout, [this] { _stopWatching(); });
  }
}

X11Native::~X11Native() = default;

// ---- foreground window ----

std::string capUtf16(const std::string& text, int capacity) {
  QString s = toQString(text);
  const qsizetype limit = std::max(0, capacity - 1);
  if (s.size() <= limit) return text;
  return toStdString(qbtext::cutUtf16(s, int(limit)));
}

int X11Native::windowPid(std::uint32_t window) {
  if (window == XCB_NONE || xcb_connection_has_error(_x->c)) return 0;
  return _x->pids.of(window);
}

// The snapshot follows the server through events between snapshots: the root's property
// changes tell of another active window, the active window's of a new title, class or pid, its
// destruction (or an error about it) that it is gone. Unless one came, the last answer holds and
// no request goes out; any doubt asks the server again.
bool X11Native::_changedSince() {
  bool changed = false;
  while (XcbPtr<xcb_generic_event_t> event{xcb_poll_for_event(_x->c)}) {
    switch (event->response_type & 0x7f) {
      case 0: {  // an error, for a request that expected no reply: about the watched window
        const auto* error = reinterpret_cast<const xcb_generic_error_t*>(event.get());
        if (error->resource_id == _watched) changed = true;
        break;
      }
      case XCB_PROPERTY_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
        const xcb_ewmh_connection_t& ewmh = _x->ewmh;
        if (e->window == _x->root && e->atom == ewmh._NET_ACTIVE_WINDOW) changed = true;
        if (e->window == _watched && (e->atom == ewmh._NET_WM_NAME || e->atom == XCB_ATOM_WM_NAME ||
                                      e->atom == XCB_ATOM_WM_CLASS || e->atom == ewmh._NET_WM_PID))
          changed = true;
        break;
      }
      case XCB_DESTROY_NOTIFY:
        if (reinterpret_cast<const xcb_destroy_notify_event_t*>(event.get())->window == _watched) changed = true;
        break;
      default:
        break;
    }
  }
  return changed || xcb_connection_has_error(_x->c);
}

void X11Native::_watch(std::uint32_t window) {
  if (!_listening) {
    const uint32_t rootMask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(_x->c, _x->root, XCB_CW_EVENT_MASK, &rootMask);
    _listening = true;
  }
  if (window == _watched) return;
  const uint32_t none = 0, mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  if (_watched != XCB_NONE) xcb_change_window_attributes(_x->c, _watched, XCB_CW_EVENT_MASK, &none);
  if (window != XCB_NONE) xcb_change_window_attributes(_x->c, window, XCB_CW_EVENT_MASK, &mask);
  _watched = window;
}

void X11Native::_stopWatching() {
  if (xcb_connection_has_error(_x->c)) return;
  const uint32_t none = 0;
  if (_listening) xcb_change_window_attributes(_x->c, _x->root, XCB_CW_EVENT_MASK, &none);
  if (_watched != XCB_NONE) xcb_change_window_attributes(_x->c, _watched, XCB_CW_EVENT_MASK, &none);
  xcb_flush(_x->c);
  _listening = false;
  _watched = XCB_NONE;
  _seen.reset();
  _changedSince();  // what came before the masks changed
}

std::optional<X11Native::Seen> X11Native::_readSeen() {
  ++_serverSnapshots;
  // Listening first: a change after the answers below comes as an event.
  _watch(_watched);
  const Property active = _x->take(_x->ask(_x->root, _x->ewmh._NET_ACTIVE_WINDOW, XCB_ATOM_WINDOW, 1));
  if (active.failed) return std::nullopt;
  xcb_window_t window = XCB_NONE;
  if (active.bytes.size() >= 4) std::memcpy(&window, active.bytes.data(), 4);
  _watch(window);
  if (window == XCB_NONE) return Seen{};

  // Every request goes out before the first reply is read; a window gone meanwhile fails them.
  const auto netName = _x->ask(window, _x->ewmh._NET_WM_NAME, _x->ewmh.UTF8_STRING, kTextLongs);
  const auto wmName = _x->ask(window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, kTextLongs);
  const auto wmClass = _x->ask(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, kTextLongs);
  const auto pidQuery = _x->pids.ask(window);

  const Property netTitle = _x->take(netName);
  const Property icccmTitle = _x->take(wmName);
  const Property classes = _x->take(wmClass);
  bool failed = netTitle.failed || icccmTitle.failed || classes.failed;
  const int pid = _x->pids.take(pidQuery, failed);
  if (failed) return std::nullopt;

  Seen seen;
  seen.window = window;
  QString title = decodeText(netTitle.bytes, true);
  if (title.isEmpty()) title = decodeText(icccmTitle.bytes, icccmTitle.type == _x->ewmh.UTF8_STRING);
  seen.title = capUtf16(toStdString(title), kTitleCapacity);
  // WM_CLASS holds the instance name, a zero, the class name.
  const std::string& raw = classes.bytes;
  const size_t split = raw.find('\0');
  const std::string instance = raw.substr(0, split);
  const std::string className = split == std::string::npos ? std::string() : raw.substr(split + 1);
  seen.className = capUtf16(toStdString(decodeText(className, false)), kClassCapacity);
  seen.appId = capUtf16(toStdString(decodeText(instance, false)), kClassCapacity);
  seen.pid = pid;
  return seen;
}

ForegroundInfo X11Native::getForegroundInfo() {
  if (xcb_connection_has_error(_x->c)) return {};
  if (_idle) _idle->start();
  if (_changedSince() || !_seen) _seen = _readSeen();
  if (!_seen) return {};  // gone, or the connection broke: asked again next time
  if (_seen->window == XCB_NONE) {
    ForegroundInfo none;
    none.url = _url.urlFor(0);
    return none;
  }
  ForegroundInfo info;
  info.title = _seen->title;
  info.className = _seen->className;
  info.appId = _seen->appId;
  // The program behind a window is read each time: the same process may run another one now.
  if (_seen->pid > 0) info.processPath = _program->of(_seen->pid);
  if (!info.processPath.empty())
    info.processName = toStdString(toQString(fs::path(info.processPath).filename().string()).toLower());
  // This program's windows have no address to read: after the first request, which starts the
  // probe (and with it the accessibility a browser started later needs), none wakes it for them.
  const bool own = _seen->pid == _ownPid || (!_ownExecutable.empty() && info.processPath == _ownExecutable);
  if (!own || !_urlAsked) info.url = _url.urlFor(_seen->window);
  _urlAsked = true;
  return info;
}

// ---- own window ----

void X11Native::closeActiveWindow() {
  if (QWidget* w = homeWindow()) w->close();
}

void X11Native::minimizeActiveWindow() {
  if (QWidget* w = homeWindow()) w->showMinimized();
}

void X11Native::toggleMaximizeActiveWindow() {
  QWidget* w = homeWindow();
  if (!w) return;
  if (w->isMaximized())
    w->showNormal();
  else
    w->showMaximized();
}

void X11Native::hideActiveWindow() {
  if (QWidget* w = homeWindow()) w->hide();
}

void X11Native::dragActiveWindow() {
  QWidget* w = homeWindow();
  if (w && w->windowHandle()) w->windowHandle()->startSystemMove();
}

void X11Native::setActiveWindowAlwaysOnTop(bool onTop) {
  if (QWidget* w = homeWindow()) setWindowFlagKeepingShown(w, Qt::WindowStaysOnTopHint, onTop);
}

void X11Native::makeActiveWindowBorderless(int cornerRadius) {
  QWidget* w = homeWindow();
  if (!w) return;
  setWindowFlagKeepingShown(w, Qt::FramelessWindowHint, true);
  applyRoundedMask(w, cornerRadius);
}

void X11Native::makeActiveWindowBorderlessFixedSize(int cornerRadius, int width, int height) {
  QWidget* w = homeWindow();
  if (!w || width <= 0 || height <= 0) return;
  if (w->isMaximized() || w->isFullScreen()) w->showNormal();
  const QPoint corner = w->frameGeometry().topLeft();
  setWindowFlagKeepingShown(w, Qt::FramelessWindowHint, true);
  w->setGeometry(QRect(corner, QSize(width, height)));  // no frame now: the window is its frame
  w->setFixedSize(width, height);
  w->setProperty(kFixedByPlatform, true);
  applyRoundedMask(w, cornerRadius);
}

bool X11Native::enableTransparentWindow() {
  QWidget* w = homeWindow();
  if (!w || xcb_connection_has_error(_x->c)) return false;
  // A compositing manager owns the _NET_WM_CM_S<screen> selection.
  XcbPtr<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
      _x->c, xcb_get_selection_owner(_x->c, _x->ewmh._NET_WM_CM_Sn[_x->screen]), nullptr));
  if (!owner || owner->owner == XCB_NONE) return false;
  if (w->testAttribute(Qt::WA_TranslucentBackground)) return true;
  w->setAttribute(Qt::WA_TranslucentBackground);
  // The alpha visual is chosen when the native window is made: make it again.
  if (QWindow* handle = w->windowHandle(); handle && handle->handle()) {
    const bool visible = w->isVisible();
    w->hide();
    handle->destroy();
    if (visible) w->show();
  }
  return true;
}

std::optional<WindowBounds> X11Native::getActiveWindowBounds() {
  QWidget* w = homeWindow();
  if (!w) return std::nullopt;
  const QRect frame = w->frameGeometry();
  return WindowBounds{frame.x(), frame.y(), frame.width(), frame.height()};
}

void X11Native::restoreActiveWindow(const WindowBounds& bounds) {
  QWidget* w = homeWindow();
  if (!w) return;
  releaseFixedSize(w);
  placeFrame(w, bounds.left, bounds.top, bounds.width, bounds.height);
}

void X11Native::resizeActiveWindow(int width, int height) {
  QWidget* w = homeWindow();
  if (!w) return;
  releaseFixedSize(w);
  // A maximised window would keep the screen's size whatever it is given.
  if (w->isMaximized() || w->isFullScreen()) w->showNormal();
  QRect frame(w->frameGeometry().topLeft(), QSize(width, height));
  if (const QScreen* screen = w->screen()) frame = withinArea(frame, screen->availableGeometry());
  placeFrame(w, frame.x(), frame.y(), frame.width(), frame.height());
}

std::optional<WindowBounds> X11Native::getVirtualScreenBounds() {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return std::nullopt;
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return std::nullopt;
  const QRect all = screen->virtualGeometry();
  if (all.width() <= 0 || all.height() <= 0) return std::nullopt;
  return WindowBounds{all.x(), all.y(), all.width(), all.height()};
}

// ---- process windows ----

bool processRunsExecutable(int pid, const std::string& executable) {
  if (pid <= 0 || executable.empty()) return false;
  std::error_code ec;
  const fs::path running = fs::canonical("/proc/" + std::to_string(pid) + "/exe", ec);
  if (ec) return false;
  const fs::path expected = fs::canonical(executable, ec);
  return !ec && running == expected;
}

void X11Native::bringSelfToForeground() { bringWindowForward(homeWindow()); }

void X11Native::restoreWindowForProcess(int pid) {
  QCoreApplication* app = QCoreApplication::instance();
  // A pid reused by another program must not be asked.
  if (!app || pid <= 0 || !processRunsExecutable(pid, _ownExecutable)) return;
  auto* socket = new QLocalSocket(app);
  QObject::connect(socket, &QLocalSocket::connected, socket, [socket] {
    socket->write("show\n");
    socket->disconnectFromServer();
  });
  QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
  QObject::connect(socket, &QLocalSocket::errorOccurred, socket, [socket](QLocalSocket::LocalSocketError) {
    socket->deleteLater();
  });
  QTimer::singleShot(3000, socket, [socket] {
    socket->abort();
    socket->deleteLater();
  });
  socket->connectToServer(WindowShowListener::socketName(pid));
}

// ---- sounds ----

void X11Native::playSound(const std::string& path) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  const QString file = toQString(resolveExistingFile(path).value_or(path));
  if (!QFileInfo(file).isFile()) return;
  const int release = int(_soundRelease.count());

  if (file.endsWith(QLatin1String(".wav"), Qt::CaseInsensitive)) {
    // One WAV at a time: a new one replaces a sound still playing.
    static QPointer<QSoundEffect> playing;
    if (playing) {
      playing->stop();
      playing->deleteLater();
    }
    auto* effect = new QSoundEffect(app);
    effect->setObjectName(QStringLiteral("qbSound"));
    effect->setSource(QUrl::fromLocalFile(file));
    effect->play();
    playing = effect;
    QTimer::singleShot(release, effect, [effect] {
      effect->stop();
      effect->deleteLater();
    });
    return;
  }

  auto* player = new QMediaPlayer(app);
  player->setObjectName(QStringLiteral("qbSound"));
  player->setAudioOutput(new QAudioOutput(player));
  player->setSource(QUrl::fromLocalFile(file));
  player->play();
  QTimer::singleShot(release, player, [player] {
    player->stop();
    player->deleteLater();
  });
}
