/*
 * Implements the fake AnkiConnect server. The constructor listens on a loopback port the system
 * picks, counts each connection and hands the socket to _serve. _serve keeps the bytes for each
 * socket until the headers and the body are complete. It then parses the request, records it, asks
 * the handler for a Reply, and writes that reply at once, after a delay, or not at all.
 */
#include "fake_anki_server.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>
#include <memory>

// Builds the add-on's success envelope: the result, a null error and HTTP 200.
FakeAnkiServer::Reply FakeAnkiServer::Reply::result(const Json& result) {
  Json j = Json::object();
  j["result"] = result;
  j["error"] = nullptr;
  return {200, jsonCompact(j), false, 0};
}

// An add-on error also comes with HTTP 200; the failure is only in the body, with a null result.
FakeAnkiServer::Reply FakeAnkiServer::Reply::error(const QString& message) {
  Json j = Json::object();
  j["result"] = nullptr;
  j["error"] = toStdString(message);
  return {200, jsonCompact(j), false, 0};
}

FakeAnkiServer::FakeAnkiServer() {
  handler = [](const Request&) { return Reply::result(nullptr); };
  // Port 0 lets the system choose a free port; port() reports it.
  _server.listen(QHostAddress::LocalHost, 0);
  QObject::connect(&_server, &QTcpServer::newConnection, &_server, [this] {
    while (QTcpSocket* socket = _server.nextPendingConnection()) {
      ++connections;
      QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
        ++disconnects;
        socket->deleteLater();
      });
      _serve(socket);
    }
  });
}

void FakeAnkiServer::_serve(QTcpSocket* socket) {
  // The buffer is shared with the lambda so that it lasts across readyRead calls; each socket gets
  // its own.
  auto buffer = std::make_shared<QByteArray>();
  QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
    buffer->append(socket->readAll());
    const qsizetype headerEnd = buffer->indexOf("\r\n\r\n");
    if (headerEnd < 0) return;
    Request request;
    const QList<QByteArray> lines = buffer->left(headerEnd).split('\n');
    request.requestLine = lines.value(0).trimmed();
    for (qsizetype i = 1; i < lines.size(); ++i) {
      const qsizetype colon = lines[i].indexOf(':');
      // colon > 0 skips lines with no header name; names are lower-cased so lookups do not depend
      // on case.
      if (colon > 0) request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    // A missing Content-Length gives 0. Example: with the header end at 100 and a length of 20,
    // the body is complete at 124 bytes.
    const qsizetype length = request.headers.value("content-length").toLongLong();
    if (buffer->size() < headerEnd + 4 + length) return;
    request.body = buffer->mid(headerEnd + 4, length);
    buffer->clear();
    // action and params are filled only when the body is a JSON object; otherwise they stay empty.
    if (const auto doc = parseJson(request.body); doc && doc->is_object()) {
      if (const Json* a = jsonField(*doc, "action"); a && a->is_string()) request.action = toQString(a->get<std::string>());
      if (const Json* p = jsonField(*doc, "params")) request.params = *p;
    }
    requests.push_back(request);
    const Reply reply = handler(request);
    // The request is already recorded; the socket stays open with no answer.
    if (reply.silent) return;
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + (reply.status == 200 ? " OK" : " Error") +
                     "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(reply.body.size()) +
                     "\r\nConnection: close\r\n\r\n" + reply.body;
    auto send = [socket, out] {
      socket->write(out);
      socket->disconnectFromHost();
    };
    // The timer is parented to the socket, so it does not fire if the socket is deleted first.
    if (reply.delayMs > 0) QTimer::singleShot(reply.delayMs, socket, send);
    else send();
  });
}
