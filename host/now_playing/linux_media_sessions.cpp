#include "now_playing/linux_media_sessions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QFile>
#include <QImageReader>
#include <QUrl>
#include <QThread>
#include <QVariantMap>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>

namespace {

const QString kMprisPrefix = QStringLiteral("org.mpris.MediaPlayer2.");
const QString kMprisPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kRootInterface = QStringLiteral("org.mpris.MediaPlayer2");

std::string utf8(const QString& text) { return text.toStdString(); }

// A value of a property map: nested maps and lists arrive as D-Bus arguments.
QVariantMap asMap(const QVariant& value) {
  if (value.metaType() == QMetaType::fromType<QDBusArgument>()) return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
  return value.toMap();
}
QStringList asStrings(const QVariant& value) {
  if (value.metaType() == QMetaType::fromType<QDBusArgument>()) return qdbus_cast<QStringList>(value.value<QDBusArgument>());
  if (value.metaType().id() == QMetaType::QString) return {value.toString()};
  return value.toStringList();
}

QDBusMessage getAll(const QString& service, const QString& interface) {
  QDBusMessage call = QDBusMessage::createMethodCall(service, kMprisPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("GetAll"));
  call << interface;
  return call;
}

// The property map of a finished GetAll; empty on an error (a player that vanished or hung).
QVariantMap propertiesOf(QDBusPendingCall& pending) {
  pending.waitForFinished();
  QDBusPendingReply<QVariantMap> reply = pending;
  return reply.isValid() && !reply.isError() ? reply.value() : QVariantMap();
}

struct Player {
  QString service;
  QVariantMap metadata;
  bool playing = false;
  bool hasMetadata() const {
    return !metadata.value(QStringLiteral("xesam:title")).toString().trimmed().isEmpty() ||
           !asStrings(metadata.value(QStringLiteral("xesam:artist"))).join(QString()).trimmed().isEmpty();
  }
};

const QString kBusService = QStringLiteral("org.freedesktop.DBus");
const QString kBusPath = QStringLiteral("/org/freedesktop/DBus");

}  // namespace

// The players' bus names: listed once, then kept by the bus's owner-change signals, so that a
// poll while no player runs asks the bus nothing. Qt's service watcher matches whole names only
// here, so the signals of every name arrive (a few when a program starts or ends). Listed again
// once a minute in case one went astray, and at every poll when the signals cannot be had.
class PlayerNames : public QObject {
  Q_OBJECT
 public:
  explicit PlayerNames(QDBusConnection bus) : _bus(std::move(bus)) {
    _watching = _bus.connect(kBusService, kBusPath, kBusService, QStringLiteral("NameOwnerChanged"), this,
                             SLOT(ownerChanged(QString, QString, QString)));
  }
  ~PlayerNames() override {
    if (_watching)
      _bus.disconnect(kBusService, kBusPath, kBusService, QStringLiteral("NameOwnerChanged"), this,
                      SLOT(ownerChanged(QString, QString, QString)));
  }

  // The players now, sorted by name.
  QStringList names(int timeoutMs) {
    // The signals wait for this object's thread; the poll thread has no event loop to take them.
    if (thread() == QThread::currentThread()) QCoreApplication::sendPostedEvents(this);
    const auto now = std::chrono::steady_clock::now();
    if (!_watching || !_listedAt || now - *_listedAt >= std::chrono::minutes(1)) _list(timeoutMs, now);
    std::lock_guard lock(_mutex);
    return QStringList(_names.begin(), _names.end());
  }

 private Q_SLOTS:
  void ownerChanged(const QString& name, const QString&, const QString& owner) {
    if (!name.startsWith(kMprisPrefix)) return;
    std::lock_guard lock(_mutex);
    if (owner.isEmpty()) _names.erase(name);
    else _names.insert(name);
  }

 private:
  void _list(int timeoutMs, std::chrono::steady_clock::time_point now) {
    const QDBusMessage list = _bus.call(
        QDBusMessage::createMethodCall(kBusService, kBusPath, kBusService, QStringLiteral("ListNames")), QDBus::Block,
        timeoutMs);
    if (list.type() != QDBusMessage::ReplyMessage || list.arguments().isEmpty()) return;
    std::set<QString> listed;
    for (const QString& name : list.arguments().first().toStringList())
      if (name.startsWith(kMprisPrefix)) listed.insert(name);
    std::lock_guard lock(_mutex);
    _names = std::move(listed);
    _listedAt = now;
  }

  QDBusConnection _bus;
  bool _watching = false;
  std::optional<std::chrono::steady_clock::time_point> _listedAt;
  std::mutex _mutex;  // the signals may come on another thread than the polls
  std::set<QString> _names;
};

namespace {

struct XcbReply {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using XcbPtr = std::unique_ptr<T, XcbReply>;

}  // namespace

struct LinuxMediaSessions::Private {
  QString connectionName;
  QDBusConnection bus{QString()};
  std::unique_ptr<PlayerNames> players;
  xcb_connection_t* display = nullptr;
  bool displayTried = false;
  xcb_atom_t clientList = 0, wmPid = 0, netWmName = 0, utf8String = 0;
  // The last cover read, kept while its file is unchanged.
  QString coverPath;
  qint64 coverSize = -1, coverMtime = -1;
  Bytes coverBytes;

  xcb_atom_t atom(const char* name) {
    XcbPtr<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(display, xcb_intern_atom(display, 0, uint16_t(strlen(name)), name), nullptr));
    return reply ? reply->atom : 0;
  }
  bool openDisplay() {
    if (displayTried) return display != nullptr;
    displayTried = true;
    display = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(display)) {
      xcb_disconnect(display);
      display = nullptr;
      return false;
    }
    clientList = atom("_NET_CLIENT_LIST");
    wmPid = atom("_NET_WM_PID");
    netWmName = atom("_NET_WM_NAME");
    utf8String = atom("UTF8_STRING");
    return true;
  }
  std::string property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type, uint32_t longs) {
    XcbPtr<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(display, xcb_get_property(display, 0, window, name, type, 0, longs), nullptr));
    if (!reply || xcb_get_property_value_length(reply.get()) <= 0) return {};
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                       size_t(xcb_get_property_value_length(reply.get())));
  }

  Bytes cover(const QString& artUrl) {
    const QUrl url(artUrl);
    if (!url.isLocalFile()) return {};
    const QString path = url.toLocalFile();
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return {};
    if (path == coverPath && info.st_size == coverSize && info.st_mtime == coverMtime) return coverBytes;
    coverBytes = readCoverFile(path);
    coverPath = path;
    coverSize = info.st_size;
    coverMtime = info.st_mtime;
    return coverBytes;
  }
};

LinuxMediaSessions::LinuxMediaSessions() : _d(std::make_unique<Private>()) {
  static std::atomic<int> counter{0};
  _d->connectionName = QStringLiteral("qb-now-playing-%1").arg(++counter);
  _d->bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, _d->connectionName);
  if (_d->bus.isConnected()) _d->players = std::make_unique<PlayerNames>(_d->bus);
}

LinuxMediaSessions::~LinuxMediaSessions() {
  _d->players.reset();
  _d->bus = QDBusConnection(QString());
  QDBusConnection::disconnectFromBus(_d->connectionName);
  if (_d->display) xcb_disconnect(_d->display);
}

std::optional<MediaSessionInfo> LinuxMediaSessions::currentSession() {
  if (!_d->bus.isConnected() || !_d->players) return std::nullopt;
  const QStringList services = _d->players->names(kCallTimeoutMs);
  if (services.isEmpty()) return std::nullopt;

  // Ask every player at once, so one that hangs costs one timeout, not one each.
  std::vector<QDBusPendingCall> pending;
  for (const QString& service : services) pending.push_back(_d->bus.asyncCall(getAll(service, kPlayerInterface), kCallTimeoutMs));
  std::vector<Player> players;
  for (qsizetype i = 0; i < services.size(); ++i) {
    const QVariantMap properties = propertiesOf(pending[size_t(i)]);
    if (properties.isEmpty()) continue;
    Player player{services[i], asMap(properties.value(QStringLiteral("Metadata"))),
                  properties.value(QStringLiteral("PlaybackStatus")).toString() == QLatin1String("Playing")};
    if (player.hasMetadata()) players.push_back(std::move(player));
  }
  if (players.empty()) return std::nullopt;
  auto chosen = std::find_if(players.begin(), players.end(), [](const Player& p) { return p.playing; });
  if (chosen == players.end()) chosen = players.begin();

  QDBusPendingCall rootCall = _d->bus.asyncCall(getAll(chosen->service, kRootInterface), kCallTimeoutMs);
  const QVariantMap root = propertiesOf(rootCall);
  const QVariantMap& m = chosen->metadata;
  MediaSessionInfo session;
  // The bus name's own part, the desktop entry and the identity: the words a source shows in.
  session.appId = utf8(chosen->service.mid(kMprisPrefix.size()) + ' ' +
                       root.value(QStringLiteral("DesktopEntry")).toString() + ' ' +
                       root.value(QStringLiteral("Identity")).toString());
  session.title = utf8(m.value(QStringLiteral("xesam:title")).toString().trimmed());
  session.artist = utf8(asStrings(m.value(QStringLiteral("xesam:artist"))).join(QStringLiteral(", ")).trimmed());
  session.album = utf8(m.value(QStringLiteral("xesam:album")).toString().trimmed());
  session.isPlaying = chosen->playing;
  session.artwork = _d->cover(m.value(QStringLiteral("mpris:artUrl")).toString());
  return session;
}

void LinuxMediaSessions::visitTopLevelWindows(const std::function<bool(const TopLevelWindow&)>& visit) {
  if (!_d->openDisplay() || !_d->clientList) return;
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(_d->display)).data;
  if (!screen) return;
  const std::string clients = _d->property(screen->root, _d->clientList, XCB_ATOM_WINDOW, 4096);
  for (size_t at = 0; at + sizeof(xcb_window_t) <= clients.size(); at += sizeof(xcb_window_t)) {
    xcb_window_t id;
    memcpy(&id, clients.data() + at, sizeof id);
    TopLevelWindow window;
    // Managed clients count as shown, minimised ones too (as they do on Windows).
    window.visible = true;
    const std::string pid = _d->property(id, _d->wmPid, XCB_ATOM_CARDINAL, 1);
    if (pid.size() == 4) memcpy(&window.pid, pid.data(), 4);
    if (window.pid != 0) {
      std::error_code error;
      window.imagePath = std::filesystem::read_symlink("/proc/" + std::to_string(window.pid) + "/exe", error).string();
    }
    window.title = _d->property(id, _d->netWmName, _d->utf8String, 512);
    if (window.title.empty()) window.title = _d->property(id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 512);
    if (!visit(window)) return;
  }
}

Bytes LinuxMediaSessions::readCoverFile(const QString& path, std::size_t maxBytes) {
  // Not blocking on a FIFO or a device: only a regular file of a bounded size is opened.
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat info {};
  Bytes bytes;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 && size_t(info.st_size) <= maxBytes) {
    bytes.resize(size_t(info.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += size_t(n);
    }
    bytes.resize(done);
  }
  ::close(fd);
  if (bytes.empty()) return {};
  QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  if (!QImageReader(&buffer).canRead()) return {};
  return bytes;
}

#include "linux_media_sessions.moc"
