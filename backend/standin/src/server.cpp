#include "server.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpSocket>
#include <QUrl>

#include "auth.h"
#include "realtime.h"
#include "rest.h"

namespace {

QByteArray methodName(QHttpServerRequest::Method method) {
  switch (method) {
    case QHttpServerRequest::Method::Get: return "GET";
    case QHttpServerRequest::Method::Post: return "POST";
    case QHttpServerRequest::Method::Patch: return "PATCH";
    case QHttpServerRequest::Method::Delete: return "DELETE";
    case QHttpServerRequest::Method::Put: return "PUT";
    case QHttpServerRequest::Method::Head: return "HEAD";
    case QHttpServerRequest::Method::Options: return "OPTIONS";
    default: return "OTHER";
  }
}

HttpResponse keyError(const char* message, const char* hint) {
  JsonValue body = {{"message", message}, {"hint", hint}};
  return HttpResponse::json(401, QByteArray::fromStdString(body.dump()));
}

}  // namespace

StandinServer::StandinServer(BackendContext& ctx, QObject* parent)
    : QAbstractHttpServer(parent),
      _ctx(ctx),
      _auth(std::make_unique<Auth>(ctx)),
      _rest(std::make_unique<Rest>(ctx)),
      _realtime(std::make_unique<Realtime>(ctx)) {
  connect(this, &QAbstractHttpServer::newWebSocketConnection, this, [this] {
    while (hasPendingWebSocketConnections()) _realtime->accept(nextPendingWebSocketConnection());
  });
  if (!_realtime->start()) qWarning("quorbi-backend: realtime could not listen for changes");
}

StandinServer::~StandinServer() = default;

bool StandinServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
  // A websocket upgrade is answered by the websocket server once this returns true; the
  // key and path are checked on the socket.
  if (request.value("upgrade").compare("websocket", Qt::CaseInsensitive) == 0)
    return request.url().path() == QLatin1String("/realtime/v1/websocket");

  HttpRequest r;
  r.method = methodName(request.method());
  r.path = request.url().path().toUtf8();
  r.query = parseQueryString(request.url().query(QUrl::FullyEncoded).toUtf8());
  for (const auto& [k, v] : request.headers()) r.headers.append({k.toLower(), v});
  r.body = request.body();

  HttpResponse response;
  QByteArray apikey = r.header("apikey");
  if (apikey.isEmpty()) apikey = r.queryValue("apikey");
  if (r.method == "OPTIONS") {
    response = HttpResponse::empty(204);
  } else if (apikey.isEmpty()) {
    response = keyError("No API key found in request", "No `apikey` request header or url param was found.");
  } else if (apikey != _ctx.publishableKey) {
    response = keyError("Invalid API key", "Double check your Supabase `anon` or `service_role` API key.");
  } else if (r.path.startsWith("/auth/v1/")) {
    response = _auth->handle(r, r.path.mid(9));
  } else if (r.path.startsWith("/rest/v1/")) {
    const QByteArray authorization = r.header("authorization");
    const QByteArray token = authorization.left(7).toLower() == "bearer " ? authorization.mid(7).trimmed() : QByteArray();
    auto caller = callerFromToken(_ctx, token);
    if (!caller) {
      const bool expired = caller.error() == "JWT expired";
      response = restError(401, expired ? "PGRST303" : "PGRST301", caller.error().toUtf8());
      response.headers.append(qMakePair(QByteArray("WWW-Authenticate"),
                                        QByteArray(expired ? "Bearer error=\"invalid_token\", error_description=\"JWT expired\""
                                                           : "Bearer error=\"invalid_token\"")));
    } else {
      response = _rest->handle(r, r.path.mid(9), *caller);
    }
  } else {
    response = HttpResponse::json(404, R"({"message":"no Route matched with those values"})");
  }

  QHttpServerResponder responder = makeResponder(request, socket);
  responder.writeStatusLine(QHttpServerResponder::StatusCode(response.status));
  for (const auto& [k, v] : response.headers) responder.writeHeader(k, v);
  responder.writeHeader("Content-Length", QByteArray::number(response.body.size()));
  responder.writeBody(response.body);
  return true;
}

void StandinServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
  QHttpServerResponder responder = makeResponder(request, socket);
  responder.write(QHttpServerResponder::StatusCode::NotFound);
}
