/*
 * Serves HTTP on a free loopback port and answers each request with whatever the test's handler
 * returns. Every socket gets its own buffer, from which complete requests (head plus
 * Content-Length body) are parsed, appended to requests, and only then handed to the handler, so
 * tests can inspect what was sent even when the answer is dropped or held. A connection whose
 * first head asks for a websocket upgrade leaves the HTTP parser and goes to sockets. Answers
 * matched by hold are queued until releaseHeld(); set handler and hold before the client sends
 * anything.
 */
#pragma once
// A loopback HTTP/1.1 server that plays the backend for the service tests: each request is
// recorded and answered by the test's handler.

#include <QList>
#include <QMap>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketServer>
#include <functional>

#include "core/config/data_file.h"

struct FakeRequest {
  QByteArray method;
  QString path;
  QList<QPair<QString, QString>> query;  // decoded
  QMap<QByteArray, QByteArray> headers;  // lower-case names
  Json body;

  // Returns the first value for the key, or an empty string when the key is absent, so absent and
  // empty look the same.
  QString param(const QString& key) const {
    for (const auto& [k, v] : query)
      if (k == key) return v;
    return {};
  }
  // Path excludes the query string, so a match ignores query parameters.
  bool is(const char* m, const QString& p) const { return method == m && path == p; }
};

struct FakeResponse {
  int status = 200;  // 0: the connection drops without an answer
  QByteArray body = "[]";
};

class FakeBackend : public QTcpServer {
 public:
  std::function<FakeResponse(const FakeRequest&)> handler;
  // A request for which this is true gets its answer only at releaseHeld().
  std::function<bool(const FakeRequest&)> hold;
  // Holds every parsed request in arrival order, including held ones and ones answered with status
  // 0.
  QList<FakeRequest> requests;
  // Websocket upgrades on the same port go here.
  QWebSocketServer sockets{QStringLiteral("fake"), QWebSocketServer::NonSecureMode};

  // Connects before listening; port 0 lets the system pick a free port, which url() reports.
  FakeBackend() {
    connect(this, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* s = nextPendingConnection()) _serve(s);
    });
    listen(QHostAddress::LocalHost, 0);
  }
  int heldCount() const { return int(_held.size()); }
  // Swaps the queue out first, and the QPointer skips sockets already deleted after a disconnect.
  void releaseHeld() {
    for (auto& [socket, out] : std::exchange(_held, {}))
      if (socket) socket->write(out);
  }
  QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(serverPort())); }
  // Matches exact method and path, keeping arrival order.
  QList<FakeRequest> matching(const char* method, const QString& path) const {
    QList<FakeRequest> out;
    for (const FakeRequest& r : requests)
      if (r.is(method, path)) out.append(r);
    return out;
  }

 private:
  void _serve(QTcpSocket* socket) {
    // Shared pointer so the buffer lives as long as the socket's readyRead connection.
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
      // Only at the very start of a connection is the head peeked without being consumed, so the
      // websocket server can still read it; nothing happens until the blank line ending the head
      // has arrived.
      if (buffer->isEmpty()) {
        const QByteArray head = socket->peek(8192);
        if (!head.contains("\r\n\r\n")) return;
        if (head.toLower().contains("upgrade: websocket")) {
          // Cuts this parser's connections so it does not also consume the websocket frames.
          socket->disconnect(this);
          QObject::disconnect(socket, &QTcpSocket::readyRead, socket, nullptr);
          sockets.handleConnection(socket);
          return;
        }
      }
      buffer->append(socket->readAll());
      // Loops because one read can hold several requests, or a request plus part of the next.
      for (;;) {
        const qsizetype end = buffer->indexOf("\r\n\r\n");
        if (end < 0) return;
        // Splitting on newline leaves a carriage return at line ends, which the trims below
        // remove.
        const QList<QByteArray> lines = buffer->left(end).split('\n');
        FakeRequest request;
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        const QUrl url(QString::fromLatin1(first.value(1)));
        request.path = url.path();
        // Splits the still-encoded query before decoding, so encoded ampersands or equals signs
        // stay inside a value; section(..., 1) keeps everything after the first '=', so
        // "a=b%3Dc=d" gives key "a" and value "b=c=d".
        for (const QString& part : url.query(QUrl::FullyEncoded).split(QLatin1Char('&'), Qt::SkipEmptyParts))
          request.query.append({QUrl::fromPercentEncoding(part.section(QLatin1Char('='), 0, 0).toLatin1()),
                                QUrl::fromPercentEncoding(part.section(QLatin1Char('='), 1).toLatin1())});
        qsizetype length = 0;
        for (int i = 1; i < lines.size(); ++i) {
          const QByteArray line = lines[i].trimmed();
          const qsizetype colon = line.indexOf(':');
          if (colon <= 0) continue;
          request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
        // A missing Content-Length gives 0, so the request is treated as having no body.
        length = request.headers.value("content-length").toLongLong();
        // Waits for the whole body: with the head ending at 100 and a length of 20, 124 buffered
        // bytes are needed.
        if (buffer->size() < end + 4 + length) return;
        const QByteArray body = buffer->mid(end + 4, length);
        buffer->remove(0, end + 4 + length);
        if (!body.isEmpty())
          if (auto parsed = parseJson(body)) request.body = *parsed;
        requests.append(request);
        const FakeResponse response = handler ? handler(request) : FakeResponse();
        // Aborts the connection and drops whatever remains in the buffer.
        if (response.status == 0) {
          socket->abort();
          return;
        }
        // Every response carries the reason phrase X and a JSON content type.
        QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " X\r\nContent-Type: application/json\r\n";
        out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n\r\n" + response.body;
        // The handler has already run, so a held answer is fixed when the request arrives, not
        // when it is released.
        if (hold && hold(request)) _held.append({socket, out});
        else socket->write(out);
      }
    });
  }
  // Each QPointer becomes null once its socket is deleted.
  QList<QPair<QPointer<QTcpSocket>, QByteArray>> _held;
};
