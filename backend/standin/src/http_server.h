#pragma once
// HTTP/1.1 over plain sockets, read as the bytes arrive (HttpRequestParser): a request is
// refused as soon as it passes a limit, and a client holds only what the limits allow:
// a share of the connection budget and of the body budget, a request head or body within
// its time, and an answer that must drain before its next request is read. A websocket upgrade on the websocket path
// is handed over with its socket.

#include <QHostAddress>
#include <QObject>
#include <chrono>
#include <functional>
#include <map>
#include <memory>

#include "http.h"
#include "http_parser.h"
#include "socket_stream.h"

class QTcpServer;

struct ConnectionLimits {
  int total = 2000;
  int perPeer = 500;
  std::chrono::milliseconds idle{30000};  // a kept-alive connection between requests
  std::chrono::milliseconds head{10000};  // from a request's first byte to its last header
  std::chrono::milliseconds body{30000};  // from the head to the body's last byte
  qsizetype answerBacklog = 256 * 1024;   // unsent answer bytes past which no request is read
  // Bytes of request bodies being received or answered, in all and per peer.
  qint64 bodyBytes = 64 * 1024 * 1024;
  qint64 bodyBytesPerPeer = 16 * 1024 * 1024;
};

// The bytes of request bodies that connections hold, per peer address and in all. Used on
// the server's thread only; connections share it with the server.
class BodyBudget {
 public:
  BodyBudget(qint64 total, qint64 perPeer) : _total(total), _perPeer(perPeer) {}
  // Grants `bytes` more to a request that holds `held`; empty when granted, else why not.
  // A request of a few KiB in all passes the bound in all (the connection cap bounds those),
  // so that ordinary writes go on while large bodies fill it.
  QByteArray take(const QByteArray& peer, qint64 bytes, qint64 held);
  void give(const QByteArray& peer, qint64 bytes);

 private:
  static constexpr qint64 kSmall = 16 * 1024;
  qint64 _total;
  qint64 _perPeer;
  qint64 _held = 0;
  std::map<QByteArray, qint64> _byPeer;
};

class HttpServer : public QObject {
  Q_OBJECT
 public:
  // Answers one request by calling `respond` once, from any thread.
  using Respond = std::function<void(HttpResponse)>;
  using Handler = std::function<void(HttpRequest request, Respond respond)>;
  // A websocket upgrade: the socket, its request, the bytes that came after the request and
  // its share of the budget. Called on the server's thread.
  using Upgrade = std::function<void(int fd, HttpRequest request, QByteArray early, ConnectionTicket ticket)>;

  HttpServer(Handler handler, QByteArray websocketPath, Upgrade upgrade, HttpLimits limits = {},
             ConnectionLimits connections = {}, QObject* parent = nullptr);
  ~HttpServer() override;

  // The bound port, 0 on failure.
  quint16 listen(const QHostAddress& address, quint16 port);
  const HttpLimits& limits() const { return _limits; }
  const ConnectionLimits& connectionLimits() const { return _connections; }
  const std::shared_ptr<ConnectionBudget>& budget() const { return _budget; }

 private:
  friend class HttpConnection;
  void accepted(int fd);

  Handler _handler;
  QByteArray _websocketPath;
  Upgrade _upgrade;
  HttpLimits _limits;
  ConnectionLimits _connections;
  std::shared_ptr<ConnectionBudget> _budget;
  std::shared_ptr<BodyBudget> _bodies;
  QTcpServer* _tcp = nullptr;
};

// The head of an answer: status line, the response's headers, its Content-Length (none for
// 1xx and 204) and `Connection: close` when the connection ends after it.
QByteArray responseHead(const HttpResponse& response, qsizetype bodySize, bool close);
