#pragma once
// Sign-in by e-mailed one-time code, sessions of access and rotating refresh tokens.

#include <QString>
#include <deque>
#include <expected>
#include <map>
#include <mutex>

#include "http.h"
#include "jwt.h"
#include "pg.h"

struct BackendContext;

// The caller of a REST, RPC or realtime request: role and claims for the database.
struct Caller {
  QByteArray role = "anon";
  QByteArray userId;  // empty for anon
  JsonValue claims = JsonValue::object();
  qint64 expiresAt = 0;  // 0: never (the publishable key)
};

// From the Authorization header or a realtime access_token: nothing or the publishable key
// is anon; anything else must be a valid token of ours.
std::expected<Caller, QString> callerFromToken(const BackendContext& ctx, const QByteArray& token);

class Auth {
 public:
  explicit Auth(BackendContext& ctx) : _ctx(ctx) {}
  // Requests under /auth/v1; `subPath` is what follows it ("otp", "verify", ...).
  HttpResponse handle(const HttpRequest& request, const QByteArray& subPath);

 private:
  HttpResponse otp(const HttpRequest& request);
  HttpResponse verify(const HttpRequest& request);
  HttpResponse token(const HttpRequest& request);
  HttpResponse logout(const HttpRequest& request);
  HttpResponse user(const HttpRequest& request);

  // Removes the sessions `where` picks (a condition on standin.auth_sessions) and revokes
  // their refresh tokens.
  bool endSessions(const QByteArray& where, const PgParams& params);
  // A new refresh token stored on `db` (inside the caller's transaction, if any) and the session.
  HttpResponse issueSession(const QByteArray& userId, const QByteArray& sessionId, PgConnection& db);
  std::optional<JsonValue> userJson(const QByteArray& userId, PgConnection& db);
  bool writeOutbox(const QString& email, const QByteArray& code);
  // Counts a code request of `client`; false when it is past the client's limit.
  bool takeCodeRequest(const QByteArray& client);
  // Counts a mail against the project's hourly bound; false when it is reached. Given back
  // when the mail does not go after all.
  bool takeProjectMail();
  void giveProjectMail();

  BackendContext& _ctx;
  std::mutex _codeRequestsMutex;
  std::map<QByteArray, std::deque<qint64>> _codeRequests;  // by client address: times
  qint64 _codeRequestsSwept = 0;
  std::deque<qint64> _projectMails;  // times of the mails of the last hour
};

// GoTrue-style error body: {"code": status, "error_code": ..., "msg": ...}.
HttpResponse authError(int status, const char* errorCode, const QString& message);
