#pragma once
// The stand-in server: one HTTP listener for auth, REST, RPC and the realtime websocket.

#include <QObject>
#include <QString>
#include <QThread>
#include <QThreadPool>
#include <deque>
#include <functional>
#include <map>
#include <memory>

#include "catalogue.h"
#include "http_server.h"
#include "pg.h"

struct Caller;
class Auth;
class Rest;
class Realtime;

struct BackendContext {
  QByteArray jwtSecret;
  QByteArray publishableKey;
  QString outboxPath;
  QString publicUrl;  // http://127.0.0.1:<port>
  int jwtLifetimeSeconds = 3600;
  int codeLifetimeSeconds = 600;
  int codeAttemptLimit = 5;
  int codeIntervalSeconds = 60;   // least time between two codes mailed to one address
  int refreshReuseSeconds = 10;   // a spent refresh token reused later revokes its session
  qint64 maxRows = 1000;  // rows one read answers at most, as the hosted service caps them
  int workers = 8;        // threads that answer requests, each with its own connections
  int statementTimeoutMs = 8000;  // every request's transaction, as the hosted roles have
  int maxSelectItems = 100;       // items of one select= list
  int codesPerClient = 30;        // sign-in mails one client address may ask for per window
  int codesWindowSeconds = 300;
  int codesPerHour = 100;         // sign-in mails the whole project sends per hour
  qint64 websocketMessageLimit = 1024 * 1024;
  ConnectionLimits connections;
  PgPool admin;        // the database owner: auth tables and the change feed
  PgPool rest;         // the authenticator role: every request runs as anon or authenticated
  PgConnection listen; // LISTEN standin_changes, on the main thread
  Catalogue catalogue;
};

// Starts a transaction on `db` as the caller's role with its claims set. It is sent with the
// next statement, in one round trip; a failure shows in that statement's result.
// Statements after it may run `statementTimeoutMs` at most.
void beginAs(PgConnection& db, const Caller& caller, int statementTimeoutMs);

class StandinServer : public QObject {
  Q_OBJECT
 public:
  explicit StandinServer(BackendContext& ctx, QObject* parent = nullptr);
  ~StandinServer() override;

  // The bound port on 127.0.0.1, 0 on failure.
  quint16 listen(quint16 port);

 private:
  void dispatch(HttpRequest request, HttpServer::Respond respond);
  void startNext(const QByteArray& caller);
  HttpResponse handle(const HttpRequest& request);

  BackendContext& _ctx;
  HttpServer* _http;
  std::unique_ptr<Auth> _auth;
  std::unique_ptr<Rest> _rest;
  QThread _realtimeThread;
  Realtime* _realtime;  // lives on _realtimeThread
  // Requests waiting for an earlier one of the same caller; a caller is here while one runs.
  std::map<QByteArray, std::deque<std::function<void()>>> _callerQueues;
  QThreadPool _workers;  // last member, so that it stops before what its requests use
};
