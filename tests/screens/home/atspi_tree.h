/*
 * Reads what a process shows through the AT-SPI accessibility bus, for tests. Tree asks the
 * session bus for the accessibility bus address and opens a named connection to it that lasts as
 * long as the Tree; nodes() then walks down from the registry root one level at a time and
 * flattens the visible nodes into Node values. awaitAtRest polls any finder until its result stops
 * changing, so tests compare settled layouts.
 */
#pragma once
// What a running program shows, read through the session's accessibility bus: the visible nodes
// of one process with their names, descriptions and places on the screen.

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QList>
#include <QRect>
#include <QTest>
#include <optional>

namespace atspi {

// Plain values only; the defaulted == lets awaitAtRest compare successive reads.
struct Node {
  QString name, description;
  QRect extents;          // screen coordinates
  bool focused = false;   // it has the keyboard
  bool editable = false;  // a field one types into
  bool operator==(const Node&) const = default;
};

class Tree {
 public:
  // If the address cannot be had, _bus keeps its default, a never-opened connection name, so
  // connected() is false and every call fails.
  Tree() {
    const QDBusMessage address = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress"), QDBus::Block, 5000);
    if (address.type() == QDBusMessage::ReplyMessage && !address.arguments().isEmpty())
      _bus = QDBusConnection::connectToBus(address.arguments().at(0).toString(), QStringLiteral("qb_test_a11y"));
  }
  ~Tree() { QDBusConnection::disconnectFromBus(QStringLiteral("qb_test_a11y")); }
  bool connected() const { return _bus.isConnected(); }

  // Every visible node of the process's windows, parents before their children.
  QList<Node> nodes(qint64 pid) {
    QList<Ref> level;
    // The registry root's children are applications; each one's bus connection is matched to pid
    // by asking the bus daemon for its Unix process id, and the children of matching applications
    // form the first level.
    for (const Ref& app : children({kRegistry, kRoot})) {
      const QDBusMessage owner = _bus.call(QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                                          "org.freedesktop.DBus", "GetConnectionUnixProcessID")
                                               << app.service,
                                           QDBus::Block, 3000);
      if (!owner.arguments().isEmpty() && owner.arguments().at(0).toLongLong() == pid) level << children(app);
    }
    QList<Node> out;
    // Breadth first, one level per pass, stopping after 40 levels even if nodes remain.
    for (int depth = 0; depth < 40 && !level.isEmpty(); ++depth) {
      // All five calls for every node of a level are sent before any is awaited, so a level costs
      // about one round of latency. They sit at index 5*i+k in the order name, description, state,
      // extents, children; the 0 argument to GetExtents asks for screen coordinates.
      QList<QDBusPendingCall> asks;
      for (const Ref& r : level) {
        asks << _bus.asyncCall(property(r, "Name")) << _bus.asyncCall(property(r, "Description"))
             << _bus.asyncCall(method(r, kAccessible, "GetState"))
             << _bus.asyncCall(method(r, "org.a11y.atspi.Component", "GetExtents") << uint(0))
             << _bus.asyncCall(method(r, kAccessible, "GetChildren"));
      }
      QList<Ref> next;
      for (qsizetype i = 0; i < level.size(); ++i) {
        // E.g. node 2 uses asks[10] through asks[14].
        for (qsizetype k = 0; k < 5; ++k) asks[5 * i + k].waitForFinished();
        const quint32 state = stateBits(asks[5 * i + 2].reply());
        // A node without the visible bit is dropped together with its whole subtree, since its
        // children are never queued.
        if (!((state >> kVisible) & 1u)) continue;
        out << Node{text(asks[5 * i].reply()), text(asks[5 * i + 1].reply()), rect(asks[5 * i + 3].reply()),
                    bool((state >> kFocused) & 1u), bool((state >> kEditable) & 1u)};
        next << refs(asks[5 * i + 4].reply());
      }
      level = next;
    }
    return out;
  }

 private:
  struct Ref {
    QString service, path;
  };
  // kEditable, kFocused and kVisible are bit indices into the first word of the GetState reply.
  static constexpr auto kAccessible = "org.a11y.atspi.Accessible";
  static constexpr auto kRegistry = "org.a11y.atspi.Registry";
  static constexpr auto kRoot = "/org/a11y/atspi/accessible/root";
  static constexpr uint kEditable = 7, kFocused = 12, kVisible = 30;

  static QDBusMessage method(const Ref& r, const char* interface, const char* name) {
    return QDBusMessage::createMethodCall(r.service, r.path, QString::fromLatin1(interface), QString::fromLatin1(name));
  }
  static QDBusMessage property(const Ref& r, const char* name) {
    // Properties.Get on the Accessible interface; the reply is a variant, which text() unwraps.
    return method(r, "org.freedesktop.DBus.Properties", "Get") << QString::fromLatin1(kAccessible)
                                                                << QString::fromLatin1(name);
  }
  QList<Ref> children(const Ref& r) { return refs(_bus.call(method(r, kAccessible, "GetChildren"), QDBus::Block, 5000)); }

  // Parses an array of (service, object path) structures; a non-reply gives an empty list, and
  // entries with the null path are skipped.
  static QList<Ref> refs(const QDBusMessage& m) {
    QList<Ref> out;
    if (m.type() != QDBusMessage::ReplyMessage || m.arguments().isEmpty()) return out;
    const QDBusArgument arg = m.arguments().at(0).value<QDBusArgument>();
    arg.beginArray();
    while (!arg.atEnd()) {
      Ref r;
      QDBusObjectPath path;
      arg.beginStructure();
      arg >> r.service >> path;
      arg.endStructure();
      r.path = path.path();
      if (r.path != QLatin1String("/org/a11y/atspi/null")) out << r;
    }
    arg.endArray();
    return out;
  }
  static QString text(const QDBusMessage& m) {
    return m.type() == QDBusMessage::ReplyMessage && !m.arguments().isEmpty()
               ? m.arguments().at(0).value<QDBusVariant>().variant().toString()
               : QString();
  }
  // Only the first 32-bit word of the state set is kept; a failed call gives 0, so that node
  // counts as not visible.
  static quint32 stateBits(const QDBusMessage& m) {
    if (m.type() != QDBusMessage::ReplyMessage || m.arguments().isEmpty()) return 0;
    const QDBusArgument arg = m.arguments().at(0).value<QDBusArgument>();
    QList<uint> bits;
    arg >> bits;
    return bits.isEmpty() ? 0 : bits[0];
  }
  // An (x, y, width, height) structure of ints; a failed call gives a null QRect.
  static QRect rect(const QDBusMessage& m) {
    if (m.type() != QDBusMessage::ReplyMessage || m.arguments().isEmpty()) return {};
    const QDBusArgument arg = m.arguments().at(0).value<QDBusArgument>();
    int x = 0, y = 0, w = 0, h = 0;
    arg.beginStructure();
    arg >> x >> y >> w >> h;
    arg.endStructure();
    return QRect(x, y, w, h);
  }

  QDBusConnection _bus{QStringLiteral("qb_test_a11y_none")};
};

// What `find` reads from the tree (a node, places of nodes) once it stays the same in reads at
// least kRestMs apart. The program answers the reads on its UI thread, where a sliding or growing
// control moves on every frame, so one that kept its place that long is at rest.
constexpr int kRestMs = 150;
// find returns an optional-like value that tests as bool, dereferences and compares with ==. Each
// empty or changed read restarts the clock, and only a value equal to the previous read that has
// been unchanged for at least kRestMs is returned. E.g. if equal reads come at 0, 50, 100 and 160
// ms after a change, the read at 160 returns it. On timeout the result is empty.
template <class Find>
auto awaitAtRest(Find find, int timeoutMs) -> decltype(find()) {
  decltype(find()) last, rest;
  QElapsedTimer still;
  (void)QTest::qWaitFor([&] {
    const auto now = find();
    // An empty read also restarts the clock, so a node that vanishes and comes back is timed
    // afresh.
    if (!now || !last || *now != *last) {
      last = now;
      still.start();
      return false;
    }
    if (still.elapsed() < kRestMs) return false;
    rest = now;
    return true;
  }, timeoutMs);
  return rest;
}

}  // namespace atspi
