#pragma once
// The stand-in server: one HTTP listener for auth, REST, RPC and the realtime websocket.

#include <QObject>
#include <QString>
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
  PgConnection admin;  // the database owner: auth tables and the change feed
  PgConnection rest;   // the authenticator role: every request runs as anon or authenticated
  PgConnection listen; // LISTEN standin_changes
  Catalogue catalogue;
};

// Opens a transaction on `db` as the caller's role with its claims set; false on failure.
bool beginAs(PgConnection& db, const Caller& caller);

class StandinServer : public QObject {
  Q_OBJECT
 public:
  explicit StandinServer(BackendContext& ctx, QObject* parent = nullptr);
  ~StandinServer() override;

  // The bound port on 127.0.0.1, 0 on failure.
  quint16 listen(quint16 port);

 private:
  HttpResponse handle(const HttpRequest& request);

  BackendContext& _ctx;
  HttpServer* _http;
  std::unique_ptr<Auth> _auth;
  std::unique_ptr<Rest> _rest;
  std::unique_ptr<Realtime> _realtime;
};
