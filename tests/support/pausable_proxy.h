#pragma once
// A TCP relay on loopback between one client and a server, for the end-to-end tests: pause()
// holds every byte in both directions, as a network that stops carrying traffic does, and
// resume() lets what waited through; stop() drops every connection and refuses new ones, as a
// server that is down does, until start().

#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

class PausableProxy : public QObject {
 public:
  explicit PausableProxy(const QUrl& target) : _target(target) {
    connect(&_server, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* client = _server.nextPendingConnection()) _relay(client);
    });
    _server.listen(QHostAddress::LocalHost);
    _port = _server.serverPort();
  }

  // The target's URL with this relay's port.
  QUrl url() const {
    QUrl u = _target;
    u.setPort(_port);
    return u;
  }
  void pause() { _paused = true; }
  void stop() {
    _server.close();
    for (const auto& [a, b] : std::exchange(_pairs, {}))
      if (a) a->abort();
  }
  // Listens again on the same port.
  bool start() { return _server.listen(QHostAddress::LocalHost, _port); }
  void resume() {
    _paused = false;
    for (const auto& [a, b] : _pairs) {
      _pump(a, b);
      _pump(b, a);
    }
  }

 private:
  void _relay(QTcpSocket* client) {
    auto* upstream = new QTcpSocket(client);
    const QPointer<QTcpSocket> a(client), b(upstream);
    _pairs.append({a, b});
    connect(client, &QTcpSocket::readyRead, this, [this, a, b] { _pump(a, b); });
    connect(upstream, &QTcpSocket::readyRead, this, [this, a, b] { _pump(b, a); });
    connect(upstream, &QTcpSocket::connected, this, [this, a, b] { _pump(a, b); });
    connect(client, &QTcpSocket::disconnected, this, [b] {
      if (b) b->disconnectFromHost();
    });
    connect(upstream, &QTcpSocket::disconnected, this, [a] {
      if (a) a->disconnectFromHost();
    });
    connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    upstream->connectToHost(QHostAddress(_target.host()), quint16(_target.port()));
  }
  void _pump(QTcpSocket* from, QTcpSocket* to) {
    if (_paused || !from || !to || to->state() != QAbstractSocket::ConnectedState) return;
    if (from->bytesAvailable() > 0) to->write(from->readAll());
  }

  QUrl _target;
  QTcpServer _server;
  QList<std::pair<QPointer<QTcpSocket>, QPointer<QTcpSocket>>> _pairs;
  bool _paused = false;
  quint16 _port = 0;
};
