#include "server.h"

#include "auth.h"
#include "realtime.h"
#include "rest.h"

namespace {

HttpResponse keyError(const char* message, const char* hint) {
  JsonValue body = {{"message", message}, {"hint", hint}};
  return HttpResponse::json(401, QByteArray::fromStdString(body.dump()));
}

}  // namespace

StandinServer::StandinServer(BackendContext& ctx, QObject* parent)
    : QObject(parent),
      _ctx(ctx),
      _http(new HttpServer(
          [this](HttpRequest request, HttpServer::Respond respond) { dispatch(std::move(request), std::move(respond)); },
          "/realtime/v1/websocket",
          [this](int fd, HttpRequest request, QByteArray early, ConnectionTicket ticket) {
            auto shared = std::make_shared<ConnectionTicket>(std::move(ticket));
            QMetaObject::invokeMethod(_realtime, [this, fd, request = std::move(request), early = std::move(early), shared] {
              _realtime->accept(fd, request, early, std::move(*shared));
            });
          },
          HttpLimits{.websocketMessage = ctx.websocketMessageLimit}, ctx.connections, this)),
      _auth(std::make_unique<Auth>(ctx)),
      _rest(std::make_unique<Rest>(ctx)),
      _realtime(new Realtime(ctx)) {
  // Realtime messages are parsed and answered on a thread of their own, so a large or
  // frequent one holds up no HTTP answer.
  _realtimeThread.setObjectName("realtime");
  _realtime->moveToThread(&_realtimeThread);
  _realtimeThread.start();
  bool started = false;
  QMetaObject::invokeMethod(_realtime, [this, &started] { started = _realtime->start(); }, Qt::BlockingQueuedConnection);
  if (!started) qWarning("quorbi-backend: realtime could not listen for changes");
  _workers.setMaxThreadCount(ctx.workers);
  _workers.setExpiryTimeout(-1);  // their database connections stay open
}

StandinServer::~StandinServer() {
  QMetaObject::invokeMethod(_realtime, [this] { delete _realtime; }, Qt::BlockingQueuedConnection);
  _realtimeThread.quit();
  _realtimeThread.wait();
  _workers.waitForDone();
}

// Requests are answered on the worker threads, so the sockets are served meanwhile. One
// signed-in caller's requests are answered one after another in the order they came, as a
// single thread would: a client may rely on a later request seeing what an earlier one did
// and on the answers coming in that order. Different callers are answered side by side.
void StandinServer::dispatch(HttpRequest request, HttpServer::Respond respond) {
  const QByteArray authorization = request.header("authorization");
  QByteArray caller = authorization.left(7).toLower() == "bearer " ? authorization.mid(7).trimmed() : QByteArray();
  if (caller == _ctx.publishableKey) caller.clear();
  auto job = [this, request = std::move(request), respond = std::move(respond), caller] {
    // A request of a shape no check foresaw gets a 500; it must not end the server.
    try {
      respond(handle(request));
    } catch (const std::exception& e) {
      qWarning("quorbi-backend: %s %s failed: %s", request.method.constData(), validUtf8(request.path).constData(),
               e.what());
      respond(HttpResponse::json(500, R"({"message":"internal error"})"));
    }
    if (!caller.isEmpty()) QMetaObject::invokeMethod(this, [this, caller] { startNext(caller); }, Qt::QueuedConnection);
  };
  if (!caller.isEmpty()) {
    const auto [queue, idle] = _callerQueues.try_emplace(caller);
    if (!idle) {
      queue->second.push_back(std::move(job));
      return;
    }
  }
  _workers.start(std::move(job));
}

void StandinServer::startNext(const QByteArray& caller) {
  const auto queue = _callerQueues.find(caller);
  if (queue == _callerQueues.end()) return;
  if (queue->second.empty()) {
    _callerQueues.erase(queue);
    return;
  }
  std::function<void()> job = std::move(queue->second.front());
  queue->second.pop_front();
  _workers.start(std::move(job));
}

quint16 StandinServer::listen(quint16 port) { return _http->listen(QHostAddress::LocalHost, port); }

HttpResponse StandinServer::handle(const HttpRequest& r) {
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
  return response;
}
