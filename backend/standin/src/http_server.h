#pragma once
// HTTP/1.1 on a QTcpServer, read as the bytes arrive: the request line, the header set and the
// body are refused as soon as they pass their limits (414, 431, 413), so no request is ever
// buffered whole beyond them and a slow one holds up no other. A websocket upgrade on the
// websocket path is handed to a QWebSocketServer.

#include <QHostAddress>
#include <QObject>
#include <functional>
#include <memory>

#include "http.h"

class QTcpServer;
class QWebSocket;
class QWebSocketServer;

struct HttpLimits {
  qsizetype requestLine = 16 * 1024;
  qsizetype headerBytes = 32 * 1024;
  int headerCount = 100;
  qsizetype body = 1024 * 1024;
  qint64 websocketMessage = 1024 * 1024;
};

class HttpServer : public QObject {
  Q_OBJECT
 public:
  // Answers one request by calling `respond` once, from any thread.
  using Respond = std::function<void(HttpResponse)>;
  using Handler = std::function<void(HttpRequest request, Respond respond)>;

  HttpServer(Handler handler, QByteArray websocketPath, HttpLimits limits = {}, QObject* parent = nullptr);
  ~HttpServer() override;

  // The bound port, 0 on failure.
  quint16 listen(const QHostAddress& address, quint16 port);
  const HttpLimits& limits() const { return _limits; }

 signals:
  // An upgraded connection on the websocket path; its message limits are already set.
  void newWebSocket(QWebSocket* socket);

 private:
  friend class HttpConnection;
  void upgrade(class QTcpSocket* socket);

  Handler _handler;
  QByteArray _websocketPath;
  HttpLimits _limits;
  QTcpServer* _tcp = nullptr;
  QWebSocketServer* _websockets = nullptr;
};
