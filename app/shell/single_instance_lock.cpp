/*
 * Uses a loopback TCP port as the lock that allows one main window per user, and serves the
 * connections that arrive on it. acquire either takes the port, starts without the lock when
 * another user's program holds it, or sends "raise" to the holder through pingHolder and reports
 * false. Accepted sockets are kept oldest first, capped at kMaxConnections and closed after
 * idleTimeoutMs of silence. Their bytes are split into lines, and each "raise" line from this
 * user's program calls onRaise.
 */
#include "shell/single_instance_lock.h"

#include <QHostAddress>
#include <QStringDecoder>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <memory>

#include "core/base/diagnostics.h"
#include "core/config/data_file.h"
#include "native/native_platform.h"
#include "native/socket_owner.h"

SingleInstanceLock::SingleInstanceLock(quint16 port, QObject* parent) : QObject(parent), _port(port) {
  onRaise = [this] { _raise(); };
  connect(&_server, &QTcpServer::newConnection, this, [this] {
    while (QTcpSocket* socket = _server.nextPendingConnection()) _onIncomingInstanceCommand(socket);
  });
  connect(&_server, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) {
    qbLog(QStringLiteral("[single-instance] listen error: ") + _server.errorString());
  });
}

SingleInstanceLock::~SingleInstanceLock() {
  // The server deletes its connections after this; none may call back into a half-gone lock.
  for (QTcpSocket* socket : _connections) socket->disconnect(this);
  _connections.clear();
}

bool SingleInstanceLock::tryAcquire() {
  // Binds to the loopback address only; it gives false when any program already listens on the
  // port.
  return _server.listen(QHostAddress(QHostAddress::LocalHost), _port);
}

void SingleInstanceLock::acquire(std::function<void(bool)> done) {
  // Both true answers come back synchronously; the false answer comes only after the ping has
  // ended.
  if (tryAcquire()) return done(true);
  if (listenerOwner(_port) == SocketOwner::otherUser) {
    qbLog(QStringLiteral("[single-instance] port %1 is held by another user's program; starting without the "
                         "single-instance lock")
              .arg(_port));
    return done(true);
  }
  pingHolder([done] { done(false); });
}

void SingleInstanceLock::_raise() {
  auto platform = createNativePlatform();
  if (!platform) {
    qbLog(QStringLiteral("[single-instance] raise failed: ") + toQString(platform.error()));
    return;
  }
  (*platform)->bringSelfToForeground();
}

void SingleInstanceLock::_raiseFor(QTcpSocket* socket) {
  // The sender's user is looked up once per connection, at its first "raise".
  QVariant known = socket->property("qbFromOtherUser");
  if (!known.isValid()) {
    // Stored as a bool property, so a later line on the same socket finds a valid QVariant and
    // skips the lookup.
    known = peerOwner(_server.serverPort(), socket->peerPort()) == SocketOwner::otherUser;
    socket->setProperty("qbFromOtherUser", known);
    if (known.toBool()) qbLog(QStringLiteral("[single-instance] ignored a raise from another user's program"));
  }
  if (!known.toBool() && onRaise) onRaise();
}

void SingleInstanceLock::_drop(QTcpSocket* socket) {
  const auto it = std::find(_connections.begin(), _connections.end(), socket);
  // Sockets not in the list are ignored, so a second drop of the same socket, from the idle timer
  // and the disconnect for example, does nothing.
  if (it == _connections.end()) return;
  _connections.erase(it);
  socket->disconnect(this);
  socket->abort();
  socket->deleteLater();
}

void SingleInstanceLock::_onIncomingInstanceCommand(QTcpSocket* socket) {
  // Idle or surplus connections must not hold descriptors the timer's file reads need.
  if (int(_connections.size()) >= kMaxConnections) {
    qbLog(QStringLiteral("[single-instance] too many open connections; closing the oldest"));
    _drop(_connections.front());
  }
  _connections.push_back(socket);
  // The idle timer is a child of the socket and goes with it; every readyRead restarts it.
  auto* idle = new QTimer(socket);
  idle->setSingleShot(true);
  connect(idle, &QTimer::timeout, this, [this, socket] { _drop(socket); });
  idle->start(idleTimeoutMs);

  auto pending = std::make_shared<QByteArray>();
  connect(socket, &QTcpSocket::disconnected, this, [this, socket] { _drop(socket); });
  connect(socket, &QTcpSocket::readyRead, this, [this, socket, pending, idle] {
    idle->start(idleTimeoutMs);
    pending->append(socket->readAll());
    qsizetype start = 0;
    // Each CR or LF ends a line, so "raise\r\n" yields "raise" and then an empty line that is
    // ignored. When "rai" and then "se\n" arrive apart, pending holds the first part until the
    // second completes it.
    for (qsizetype i = 0; i < pending->size(); ++i) {
      const char c = pending->at(i);
      if (c != '\n' && c != '\r') continue;
      const QByteArray line = pending->mid(start, i - start);
      start = i + 1;
      QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
      const QString text = decode(line);
      if (decode.hasError()) {  // malformed bytes end the stream
        _drop(socket);
        return;
      }
      if (text.trimmed() == QLatin1String("raise")) _raiseFor(socket);
    }
    // Only the unterminated rest stays. More than kMaxLineBytes of it without a line end closes
    // the connection.
    pending->remove(0, start);
    if (pending->size() > kMaxLineBytes) _drop(socket);
  });
  // A last line without terminator counts when the peer closes.
  connect(socket, &QTcpSocket::readChannelFinished, this, [this, socket, pending] {
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decode(*pending);
    pending->clear();
    if (!decode.hasError() && text.trimmed() == QLatin1String("raise")) _raiseFor(socket);
  });
}

void SingleInstanceLock::pingHolder(std::function<void()> done) {
  auto* socket = new QTcpSocket(this);
  // The shared flag lets only the first of connect-and-close, error or timeout finish the attempt
  // and run `done`.
  auto finished = std::make_shared<bool>(false);
  auto finish = [socket, finished, done = std::move(done)](const QString& error) {
    if (*finished) return;
    *finished = true;
    if (!error.isEmpty()) qbLog(QStringLiteral("[single-instance] ping failed: ") + error);
    socket->deleteLater();
    if (done) done();
  };
  connect(socket, &QTcpSocket::connected, socket, [socket, finish] {
    // 6 is the length of "raise\n"; a short write ends the attempt with the socket's error.
    if (socket->write("raise\n") != 6) return finish(socket->errorString());
    socket->flush();
    socket->disconnectFromHost();
    // When the socket has already closed, the attempt finishes here; otherwise the disconnected
    // signal finishes it.
    if (socket->state() == QAbstractSocket::UnconnectedState) finish({});
  });
  connect(socket, &QTcpSocket::disconnected, socket, [finish] { finish({}); });
  connect(socket, &QTcpSocket::errorOccurred, socket, [socket, finish](QAbstractSocket::SocketError) {
    finish(socket->errorString());
  });
  // The timer is tied to the socket, so it goes away with the socket's deleteLater once another
  // path has finished.
  QTimer::singleShot(3000, socket, [finish] { finish(QStringLiteral("timed out")); });
  socket->connectToHost(QHostAddress(QHostAddress::LocalHost), _port);
}
