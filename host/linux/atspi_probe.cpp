#include "linux/atspi_probe.h"

#include <xcb/xcb.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QRect>
#include <QString>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "platform/x11_client_pid.h"

namespace urlprobe {

namespace {

constexpr auto kAccessible = "org.a11y.atspi.Accessible";
constexpr auto kRegistry = "org.a11y.atspi.Registry";
constexpr auto kRootPath = "/org/a11y/atspi/accessible/root";
constexpr auto kNullPath = "/org/a11y/atspi/null";

// AT-SPI roles and states the probe reads.
enum Role : uint {
  roleComboBox = 11,
  rolePageTab = 37,
  rolePageTabList = 38,
  rolePasswordText = 40,
  roleText = 61,
  roleEntry = 79,
  roleDocumentFrame = 82,
  roleLink = 88,
  roleDocumentWeb = 95,
};
constexpr uint kStateActive = 1;
constexpr uint kStateEditable = 7;
constexpr uint kStateFocused = 12;

NodeKind kindOf(uint role) {
  switch (role) {
    case rolePageTab: return NodeKind::pageTab;
    case rolePageTabList: return NodeKind::pageTabList;
    case roleComboBox: return NodeKind::comboBox;
    case roleDocumentFrame:
    case roleDocumentWeb: return NodeKind::document;
    case roleText:
    case roleEntry: return NodeKind::text;
    case roleLink: return NodeKind::link;
    default: return NodeKind::other;
  }
}

std::u16string toU16(const QString& s) { return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), size_t(s.size())); }

struct Ref {
  QString service, path;
};

// One node as a walk found it.
struct Snapshot {
  Ref ref;
  uint role = 0;
  uint states = 0;  // the first 32 state bits
  QString name, id, value;
  bool hasValue = false;
  int depth = 0;
  std::vector<size_t> kids;

  bool state(uint bit) const { return (states >> bit) & 1u; }
  bool editField() const {
    return role == roleEntry || role == roleComboBox || (role == roleText && state(kStateEditable));
  }
};

// The fallback's view of a walked tree.
class SnapshotNode final : public AccessibleNode {
 public:
  SnapshotNode(const std::vector<Snapshot>& nodes, size_t index) : _nodes(nodes), _index(index) {}
  int role() override { return int(_nodes[_index].role); }
  NodeKind kind() override { return kindOf(_nodes[_index].role); }
  bool focused() override { return _nodes[_index].state(kStateFocused); }
  std::u16string value() override { return toU16(_nodes[_index].value); }
  std::u16string name() override { return toU16(_nodes[_index].name); }
  std::vector<std::unique_ptr<AccessibleNode>> children() override {
    std::vector<std::unique_ptr<AccessibleNode>> out;
    for (size_t k : _nodes[_index].kids) out.push_back(std::make_unique<SnapshotNode>(_nodes, k));
    return out;
  }

 private:
  const std::vector<Snapshot>& _nodes;
  size_t _index;
};

bool isReply(const QDBusMessage& m) { return m.type() == QDBusMessage::ReplyMessage; }

std::vector<Ref> refsOf(const QDBusMessage& reply) {
  std::vector<Ref> refs;
  if (!isReply(reply) || reply.arguments().isEmpty()) return refs;
  const QDBusArgument arg = reply.arguments().at(0).value<QDBusArgument>();
  arg.beginArray();
  while (!arg.atEnd()) {
    Ref r;
    QDBusObjectPath path;
    arg.beginStructure();
    arg >> r.service >> path;
    arg.endStructure();
    r.path = path.path();
    if (!r.service.isEmpty() && r.path != QLatin1String(kNullPath)) refs.push_back(std::move(r));
  }
  arg.endArray();
  return refs;
}

uint statesOf(const QDBusMessage& reply) {
  if (!isReply(reply) || reply.arguments().isEmpty()) return 0;
  const QDBusArgument arg = reply.arguments().at(0).value<QDBusArgument>();
  std::vector<uint> words;
  arg.beginArray();
  while (!arg.atEnd()) {
    uint w = 0;
    arg >> w;
    words.push_back(w);
  }
  arg.endArray();
  return words.empty() ? 0 : words[0];
}

QString stringOf(const QDBusMessage& reply) {
  if (!isReply(reply) || reply.arguments().isEmpty()) return {};
  const QVariant v = reply.arguments().at(0);
  return v.canConvert<QDBusVariant>() ? v.value<QDBusVariant>().variant().toString() : v.toString();
}

uint uintOf(const QDBusMessage& reply) {
  return isReply(reply) && !reply.arguments().isEmpty() ? reply.arguments().at(0).toUInt() : 0;
}

QString attributeOf(const QDBusMessage& reply, const QString& key) {
  if (!isReply(reply) || reply.arguments().isEmpty()) return {};
  const QDBusArgument arg = reply.arguments().at(0).value<QDBusArgument>();
  QString found;
  arg.beginMap();
  while (!arg.atEnd()) {
    QString k, v;
    arg.beginMapEntry();
    arg >> k >> v;
    arg.endMapEntry();
    if (k == key) found = v;
  }
  arg.endMap();
  return found;
}

QString windowTitle(xcb_connection_t* c, xcb_window_t window, xcb_atom_t netWmName, xcb_atom_t utf8) {
  xcb_get_property_reply_t* reply =
      xcb_get_property_reply(c, xcb_get_property(c, 0, window, netWmName, utf8, 0, 1024), nullptr);
  QString title;
  if (reply) {
    title = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply)),
                              xcb_get_property_value_length(reply));
    std::free(reply);
  }
  return title;
}

// Where the window is, in root coordinates; empty when it cannot be read.
QRect windowRect(xcb_connection_t* c, xcb_window_t window) {
  xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
  if (!geometry) return {};
  QRect rect;
  if (xcb_translate_coordinates_reply_t* at =
          xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, geometry->root, 0, 0), nullptr)) {
    rect = QRect(at->dst_x, at->dst_y, geometry->width, geometry->height);
    std::free(at);
  }
  std::free(geometry);
  return rect;
}

QRect rectOf(const QDBusMessage& reply) {
  if (!isReply(reply) || reply.arguments().isEmpty()) return {};
  const QDBusArgument arg = reply.arguments().at(0).value<QDBusArgument>();
  int x = 0, y = 0, w = 0, h = 0;
  arg.beginStructure();
  arg >> x >> y >> w >> h;
  arg.endStructure();
  return QRect(x, y, w, h);
}

// The same place give or take a few pixels of frame.
bool sameRect(const QRect& a, const QRect& b) {
  constexpr int slack = 8;
  return std::abs(a.left() - b.left()) <= slack && std::abs(a.top() - b.top()) <= slack &&
         std::abs(a.right() - b.right()) <= slack && std::abs(a.bottom() - b.bottom()) <= slack;
}

struct Place {
  QString title;
  QRect rect;
};

xcb_atom_t intern(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
  std::free(reply);
  return atom;
}

}  // namespace

bool EnableAccessibility() {
  QDBusConnection session = QDBusConnection::sessionBus();
  if (!session.isConnected()) return false;
  auto property = [&](const char* method) {
    return QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", method)
           << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled");
  };
  const QDBusMessage current = session.call(property("Get"), QDBus::Block, 3000);
  if (isReply(current) && !current.arguments().isEmpty() &&
      current.arguments().at(0).value<QDBusVariant>().variant().toBool())
    return true;
  QDBusMessage set = property("Set");
  set << QVariant::fromValue(QDBusVariant(true));
  return isReply(session.call(set, QDBus::Block, 3000));
}

struct AtspiUrlProbe::Impl {
  std::mutex mutex;
  xcb_connection_t* x = nullptr;
  X11ClientPid pids;
  xcb_atom_t netWmName = XCB_NONE, utf8 = XCB_NONE;
  QString busName = QStringLiteral("qb_url_probe_a11y");
  bool busOpen = false;
  struct Found {
    Ref ref;
    bool definite = false;
  };
  std::unordered_map<WindowHandle, Found> nodes;
  // What each window's field held when it last did not have the keyboard.
  CommittedAddresses committed;
  // What a walk that found no address-bar field gave, and until when it stands: a window with
  // no such field is walked again only every few seconds.
  struct Walked {
    std::u16string answer;
    std::chrono::steady_clock::time_point until;
  };
  std::unordered_map<WindowHandle, Walked> walked;
  const int ownPid = int(::getpid());

  // This program's executable, looked up once: the file a running process runs stays its own.
  const std::optional<struct stat> ownExecutable = [] () -> std::optional<struct stat> {
    struct stat mine {};
    if (::stat("/proc/self/exe", &mine) != 0) return std::nullopt;
    return mine;
  }();

  bool runsOwnExecutable(int pid) const {
    struct stat theirs {};
    const std::string path = "/proc/" + std::to_string(pid) + "/exe";
    return ownExecutable && ::stat(path.c_str(), &theirs) == 0 && ownExecutable->st_dev == theirs.st_dev &&
           ownExecutable->st_ino == theirs.st_ino;
  }

  ~Impl() {
    if (x) xcb_disconnect(x);
    if (busOpen) QDBusConnection::disconnectFromBus(busName);
  }

  bool openX() {
    if (x && !xcb_connection_has_error(x)) return true;
    if (x) xcb_disconnect(x);
    x = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x)) return false;
    pids = X11ClientPid(x, intern(x, "_NET_WM_PID"));
    netWmName = intern(x, "_NET_WM_NAME");
    utf8 = intern(x, "UTF8_STRING");
    return true;
  }

  // The accessibility bus, whose address the session's bus launcher gives.
  std::optional<QDBusConnection> bus(Deadline deadline) {
    if (busOpen) {
      QDBusConnection c(busName);
      if (c.isConnected()) return c;
      QDBusConnection::disconnectFromBus(busName);
      busOpen = false;
    }
    const QDBusMessage address = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress"), QDBus::Block,
        timeout(deadline));
    const QString text = stringOf(address);
    if (text.isEmpty()) return std::nullopt;
    QDBusConnection c = QDBusConnection::connectToBus(text, busName);
    busOpen = true;
    if (!c.isConnected()) return std::nullopt;
    return c;
  }

  static int timeout(Deadline deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return int(std::max<long long>(1, left.count()));
  }

  // Sends every call before waiting for the first answer.
  static std::vector<QDBusMessage> callAll(QDBusConnection& c, const std::vector<QDBusMessage>& calls, Deadline deadline) {
    std::vector<QDBusPendingCall> pending;
    pending.reserve(calls.size());
    for (const QDBusMessage& m : calls) pending.push_back(c.asyncCall(m, timeout(deadline)));
    std::vector<QDBusMessage> replies;
    replies.reserve(calls.size());
    for (QDBusPendingCall& p : pending) {
      p.waitForFinished();
      replies.push_back(p.reply());
    }
    return replies;
  }

  static QDBusMessage method(const Ref& ref, const char* interface, const char* name) {
    return QDBusMessage::createMethodCall(ref.service, ref.path, QString::fromLatin1(interface), QString::fromLatin1(name));
  }
  static QDBusMessage nameOf(const Ref& ref) {
    return method(ref, "org.freedesktop.DBus.Properties", "Get") << QString::fromLatin1(kAccessible)
                                                                  << QStringLiteral("Name");
  }
  static QDBusMessage textOf(const Ref& ref) { return method(ref, "org.a11y.atspi.Text", "GetText") << 0 << -1; }

  // The frame of the window's process that stands for the window: the one where the window
  // is on screen, then the active one, then the one of its title, each counting for more than
  // the next; a process with a single frame has that one.
  std::optional<Ref> frameOf(QDBusConnection& c, int pid, const Place& place, Deadline deadline) {
    const std::vector<Ref> apps =
        refsOf(callAll(c, {method({kRegistry, kRootPath}, kAccessible, "GetChildren")}, deadline).at(0));
    std::vector<QDBusMessage> owners;
    for (const Ref& app : apps)
      owners.push_back(QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "GetConnectionUnixProcessID")
                       << app.service);
    const std::vector<QDBusMessage> pidReplies = callAll(c, owners, deadline);
    for (size_t i = 0; i < apps.size(); ++i) {
      if (int(uintOf(pidReplies[i])) != pid) continue;
      const std::vector<Ref> frames = refsOf(callAll(c, {method(apps[i], kAccessible, "GetChildren")}, deadline).at(0));
      if (frames.size() == 1) return frames[0];
      std::vector<QDBusMessage> asks;
      for (const Ref& f : frames) {
        asks.push_back(method(f, kAccessible, "GetState"));
        asks.push_back(nameOf(f));
        asks.push_back(method(f, "org.a11y.atspi.Component", "GetExtents") << uint(0));  // screen coordinates
      }
      const std::vector<QDBusMessage> answers = callAll(c, asks, deadline);
      std::optional<Ref> best;
      int bestScore = 0;
      for (size_t k = 0; k < frames.size(); ++k) {
        const bool active = (statesOf(answers[3 * k]) >> kStateActive) & 1u;
        const bool titled = !place.title.isEmpty() && stringOf(answers[3 * k + 1]) == place.title;
        const bool placed = !place.rect.isEmpty() && sameRect(rectOf(answers[3 * k + 2]), place.rect);
        const int score = 4 * placed + 2 * active + titled;
        if (score > bestScore) {
          bestScore = score;
          best = frames[k];
        }
      }
      if (best) return best;
    }
    return std::nullopt;
  }

  // Breadth-first, one batch of calls per level; the tree keeps its depth-first order in `kids`.
  std::vector<Snapshot> walk(QDBusConnection& c, const Ref& frame, Deadline deadline, bool& complete) {
    std::vector<Snapshot> nodes;
    nodes.push_back({frame});
    std::vector<size_t> level{0};
    complete = false;
    for (int depth = 0; !level.empty(); ++depth) {
      if (std::chrono::steady_clock::now() >= deadline) return nodes;
      std::vector<QDBusMessage> asks;
      for (size_t i : level) {
        asks.push_back(method(nodes[i].ref, kAccessible, "GetRole"));
        asks.push_back(method(nodes[i].ref, kAccessible, "GetState"));
        asks.push_back(nameOf(nodes[i].ref));
      }
      const std::vector<QDBusMessage> basics = callAll(c, asks, deadline);
      asks.clear();
      struct Follow {
        size_t node;
        enum { children, attributes, text, document } what;
      };
      std::vector<Follow> follows;
      for (size_t k = 0; k < level.size(); ++k) {
        Snapshot& n = nodes[level[k]];
        n.role = uintOf(basics[3 * k]);
        n.states = statesOf(basics[3 * k + 1]);
        n.name = stringOf(basics[3 * k + 2]);
        if (n.role == rolePageTab || n.role == rolePageTabList) continue;
        if (n.role == rolePasswordText) continue;  // never read what a password field holds
        if (n.editField()) {
          follows.push_back({level[k], Follow::attributes});
          asks.push_back(method(n.ref, kAccessible, "GetAttributes"));
          follows.push_back({level[k], Follow::text});
          asks.push_back(textOf(n.ref));
        }
        if (kindOf(n.role) == NodeKind::document) {
          follows.push_back({level[k], Follow::document});
          asks.push_back(method(n.ref, "org.a11y.atspi.Document", "GetAttributeValue") << QStringLiteral("DocURL"));
        } else if (depth < kMaxDepth) {
          follows.push_back({level[k], Follow::children});
          asks.push_back(method(n.ref, kAccessible, "GetChildren"));
        }
      }
      const std::vector<QDBusMessage> more = callAll(c, asks, deadline);
      std::vector<size_t> next;
      for (size_t k = 0; k < follows.size(); ++k) {
        const size_t i = follows[k].node;
        switch (follows[k].what) {
          case Follow::attributes: nodes[i].id = attributeOf(more[k], QStringLiteral("id")); break;
          case Follow::text:
          case Follow::document:
            nodes[i].hasValue = isReply(more[k]);
            nodes[i].value = stringOf(more[k]);
            break;
          case Follow::children:
            for (Ref& child : refsOf(more[k])) {
              nodes[i].kids.push_back(nodes.size());
              next.push_back(nodes.size());
              Snapshot s;
              s.ref = std::move(child);
              s.depth = depth + 1;
              nodes.push_back(std::move(s));
            }
            break;
        }
      }
      level = std::move(next);
    }
    complete = std::chrono::steady_clock::now() < deadline;
    return nodes;
  }

  std::u16string probe(WindowHandle window, Deadline deadline) {
    if (window == 0 || window > 0xFFFFFFFFu || !openX()) return {};
    const int pid = pids.of(xcb_window_t(window));
    // Our own windows are never a browser, and their tree is served by the thread that may be
    // waiting for this very probe; nor are those of another process of this program (the
    // widget window), whose tree would be walked every few seconds while it is in front.
    if (pid <= 0 || pid == ownPid || runsOwnExecutable(pid)) return {};
    std::optional<QDBusConnection> c = bus(deadline);
    if (!c) return {};

    if (auto it = nodes.find(window); it != nodes.end()) {
      const std::vector<QDBusMessage> replies =
          callAll(*c, {textOf(it->second.ref), method(it->second.ref, kAccessible, "GetState")}, deadline);
      if (isReply(replies[0])) {
        const std::u16string text = toU16(stringOf(replies[0]));
        if (it->second.definite || LooksLikeUrl(text))
          return committed.answer(window, text, (statesOf(replies[1]) >> kStateFocused) & 1u);
      }
      nodes.erase(it);
    }
    const auto now = std::chrono::steady_clock::now();
    if (auto it = walked.find(window); it != walked.end()) {
      if (now < it->second.until) return it->second.answer;
      walked.erase(it);
    }
    auto remember = [&](std::u16string answer) {
      if (walked.size() > UrlProbeState::kCacheLimit) walked.clear();
      walked[window] = {answer, now + kRewalkAfter};
      return answer;
    };

    const Place place{windowTitle(x, xcb_window_t(window), netWmName, utf8), windowRect(x, xcb_window_t(window))};
    const std::optional<Ref> frame = frameOf(*c, pid, place, deadline);
    if (!frame) return remember({});
    bool complete = false;
    const std::vector<Snapshot> tree = walk(*c, *frame, deadline, complete);
    if (!complete) return {};

    // Edit fields in depth-first order, as the Windows search returns them.
    EditFieldPick pick;
    std::optional<size_t> chosen;
    std::vector<size_t> stack{0};
    while (!stack.empty()) {
      const size_t i = stack.back();
      stack.pop_back();
      const Snapshot& n = tree[i];
      if (n.editField() && n.hasValue) {
        const bool had = !pick.result().empty();
        const bool stop = pick.offer(toU16(n.id), toU16(n.name), toU16(n.value));
        if (pick.definite() || (!had && !pick.result().empty())) chosen = i;
        if (stop) break;
      }
      for (auto k = n.kids.rbegin(); k != n.kids.rend(); ++k) stack.push_back(*k);
    }
    if (!pick.result().empty()) {
      if (nodes.size() > UrlProbeState::kCacheLimit) nodes.clear();
      nodes[window] = {tree[*chosen].ref, pick.definite()};
      return committed.answer(window, pick.result(), tree[*chosen].state(kStateFocused));
    }

    std::vector<UrlCandidate> candidates;
    SnapshotNode root(tree, 0);
    CollectCandidates(&root, candidates, 0, kMaxDepth, deadline);
    const UrlCandidate* best = BestCandidate(candidates);
    return remember(best ? best->text : std::u16string());
  }
};

AtspiUrlProbe::AtspiUrlProbe() : _d(std::make_unique<Impl>()) {}
AtspiUrlProbe::~AtspiUrlProbe() = default;

std::u16string AtspiUrlProbe::probe(WindowHandle window, Deadline deadline) {
  std::lock_guard lock(_d->mutex);
  return _d->probe(window, deadline);
}

void AtspiUrlProbe::forgetNodes() {
  std::lock_guard lock(_d->mutex);
  _d->nodes.clear();
  _d->walked.clear();
}

}  // namespace urlprobe
