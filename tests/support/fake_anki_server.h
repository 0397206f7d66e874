#pragma once
// A stand-in for the AnkiConnect add-on: an HTTP server on an ephemeral loopback port whose
// answer to each request the test chooses (a result, an add-on error, HTTP 500, a body that is
// not JSON, a JSON array, or silence), at once or after a delay.

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QTcpServer>
#include <functional>
#include <vector>

#include "core/config/data_file.h"

class FakeAnkiServer {
 public:
  struct Reply {
    int status = 200;
    QByteArray body;
    bool silent = false;  // accept the request and never answer
    int delayMs = 0;      // answer only after this long

    Reply after(int ms) const {
      Reply r = *this;
      r.delayMs = ms;
      return r;
    }

    static Reply result(const Json& result);
    static Reply error(const QString& message);
    static Reply raw(int status, const QByteArray& body) { return {status, body, false, 0}; }
    static Reply silence() { return {0, {}, true, 0}; }
  };
  struct Request {
    QByteArray requestLine;
    QMap<QByteArray, QByteArray> headers;  // lower-case names
    QByteArray body;
    QString action;
    Json params;
  };

  FakeAnkiServer();
  quint16 port() const { return _server.serverPort(); }

  // Chooses the reply to each request; by default every action gives a null result.
  std::function<Reply(const Request&)> handler;
  std::vector<Request> requests;
  int connections = 0;
  int disconnects = 0;

 private:
  void _serve(class QTcpSocket* socket);
  QTcpServer _server;
};
