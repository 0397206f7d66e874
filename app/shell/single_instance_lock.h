#pragma once

#include <QObject>
#include <QTcpServer>
#include <functional>
#include <vector>

// One main window per machine and user: a loopback TCP listener that answers the line "raise".
// The port is machine-wide, so a holder of another user is left alone, and a "raise" from
// another user's program is ignored.
class SingleInstanceLock : public QObject {
  Q_OBJECT
 public:
  static constexpr quint16 kDefaultPort = 51947;
  static constexpr qsizetype kMaxLineBytes = 4096;
  // A connection that sends nothing for this long is closed.
  static constexpr int kIdleTimeoutMs = 3000;
  // At most this many connections stay open; one more closes the oldest.
  static constexpr int kMaxConnections = 16;

  explicit SingleInstanceLock(quint16 port = kDefaultPort, QObject* parent = nullptr);
  ~SingleInstanceLock() override;

  // true: this process holds the port and listens.
  bool tryAcquire();
  quint16 listeningPort() const { return _server.serverPort(); }
  // Sends "raise" to the holder; `done` runs once when the attempt has ended either way.
  void pingHolder(std::function<void()> done);
  // Takes the port, or else tells a holder of this user to come forward. `done` gets whether
  // this process starts fully: it does when it holds the port, and when another user's program
  // holds it (then without the lock, which the log says).
  void acquire(std::function<void(bool startFully)> done);
  int openConnections() const { return int(_connections.size()); }

  // What a "raise" line does; by default brings this process's window to the front.
  std::function<void()> onRaise;
  int idleTimeoutMs = kIdleTimeoutMs;

 private:
  void _onIncomingInstanceCommand(class QTcpSocket* socket);
  void _drop(class QTcpSocket* socket);
  void _raiseFor(class QTcpSocket* socket);
  void _raise();

  quint16 _port;
  QTcpServer _server;
  std::vector<class QTcpSocket*> _connections;  // oldest first
};
