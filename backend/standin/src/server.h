#pragma once
// The stand-in server: one HTTP listener for auth, REST, RPC and the realtime websocket.

#include <QAbstractHttpServer>
#include <QString>
#include <memory>

#include "catalogue.h"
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

class StandinServer : public QAbstractHttpServer {
  Q_OBJECT
 public:
  explicit StandinServer(BackendContext& ctx, QObject* parent = nullptr);
  ~StandinServer() override;

 protected:
  bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
  void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

 private:
  BackendContext& _ctx;
  std::unique_ptr<Auth> _auth;
  std::unique_ptr<Rest> _rest;
  std::unique_ptr<Realtime> _realtime;
};
