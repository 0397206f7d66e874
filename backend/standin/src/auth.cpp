/*
 * Serves the sign-in endpoints with one-time email codes. handle sends POST otp, verify, token and
 * logout and GET user to their handlers. otp applies a per-client and a project-wide limit, stores
 * a hash of a six-digit code in otp_codes and appends the plain code as a JSON line to the outbox
 * file. verify spends one attempt, compares hashes, spends the code, opens a session row and lets
 * issueSession return a signed access token with a refresh token. token rotates refresh tokens
 * while holding the session row, and logout goes through endSessions to delete sessions and revoke
 * their tokens; both rate limits share one mutex, and every query runs on the context's admin
 * connection.
 */
#include "auth.h"

#include <QDateTime>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QUuid>

#include "pg.h"
#include "server.h"

namespace {

// Whole seconds since the Unix epoch; the rate windows, JWT verification and the iat and exp
// claims all use this one clock.
qint64 nowSeconds() { return QDateTime::currentSecsSinceEpoch(); }

// Only a JSON object counts as a body. Unparsable text, arrays and bare values give nullopt, which
// each caller turns into 400 bad_json.
std::optional<JsonValue> parseBody(const HttpRequest& request) {
  auto body = parseJson(request.body);
  if (!body || !body->is_object()) return std::nullopt;
  return std::move(*body);
}

// A missing key and a value that is not a string both give an empty string, so callers cannot tell
// them apart and treat both as absent.
QString textField(const JsonValue& body, const char* key) {
  const auto it = body.find(key);
  if (it == body.end() || !it->is_string()) return {};
  return QString::fromStdString(it->get<std::string>());
}

// The scheme is matched case-insensitively and the rest is trimmed, so "bearer  abc " gives "abc".
// A header of exactly "Bearer " fails the size test and gives an empty token.
QByteArray bearer(const HttpRequest& request) {
  const QByteArray value = request.header("authorization");
  if (value.size() > 7 && value.left(7).toLower() == "bearer ") return value.mid(7).trimmed();
  return {};
}

// Characters that show nothing where they are (Unicode's default-ignorable code points of
// the basic plane that are not format characters: fillers, joiners, variation selectors).
bool showsNothing(char16_t c) {
  return c == 0x034f || c == 0x115f || c == 0x1160 || c == 0x17b4 || c == 0x17b5 || (c >= 0x180b && c <= 0x180f) ||
         c == 0x3164 || (c >= 0xfe00 && c <= 0xfe0f) || c == 0xffa0 || (c >= 0xfff0 && c <= 0xfff8);
}

// Control characters never belong in an address: a NUL would end it early wherever it is
// taken as a C string, while the mail would go to the whole odd address. Invisible format
// characters (zero-width, direction overrides), fillers, line and paragraph separators and
// odd spaces would make look-alikes of an existing address.
bool plausibleEmail(const QString& email) {
  static const QRegularExpression pattern(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
  // The loop steps through UTF-16 code units, not whole characters.
  for (const QChar c : email) {
    if (showsNothing(c.unicode())) return false;
    switch (c.category()) {
      case QChar::Other_Control:
      case QChar::Other_Format:
      // Characters outside the basic plane arrive here as surrogate halves, so this case refuses
      // every one of them.
      case QChar::Other_Surrogate:
      case QChar::Other_PrivateUse:
      case QChar::Other_NotAssigned:
      case QChar::Separator_Space:
      case QChar::Separator_Line:
      case QChar::Separator_Paragraph:
        return false;
      default:
        break;
    }
  }
  // The 254 limit counts UTF-16 units. It is checked only after every character has passed the
  // scan.
  return email.size() <= 254 && pattern.match(email).hasMatch();
}

// The address as given, less the plain blanks around it and in lower case. Other spaces and
// separators stay, so that they refuse it instead of vanishing into an existing address.
QString emailField(const JsonValue& body) {
  // A missing or non-string email becomes an empty string, which plausibleEmail then refuses.
  QString email = textField(body, "email");
  qsizetype from = 0, to = email.size();
  while (from < to && (email[from] == u' ' || email[from] == u'\t')) ++from;
  while (to > from && (email[to - 1] == u' ' || email[to - 1] == u'\t')) --to;
  // Lower case makes the lookups by address in auth.users and otp_codes match however the client
  // capitalised it.
  return email.sliced(from, to - from).toLower();
}

HttpResponse badEmail() {
  return authError(400, "validation_failed", QStringLiteral("Unable to validate email address: invalid format"));
}

// 32 random bytes in base64url. Only its SHA-256 hex is stored; the plain token goes only to the
// client.
QByteArray newRefreshToken() { return base64Url(randomBytes(32)); }

}  // namespace

// The HTTP status is repeated as "code" in the body, next to the machine-readable error_code and
// the message.
HttpResponse authError(int status, const char* errorCode, const QString& message) {
  JsonValue body = {{"code", status}, {"error_code", errorCode}, {"msg", message.toStdString()}};
  return HttpResponse::json(status, jsonText(body));
}

// An empty token or the publishable key gives an anon caller with no user id and the claims
// {"role":"anon"}. Otherwise the JWT must verify and carry role anon or authenticated, and an
// authenticated one also needs a string sub. A verified anon token may still have an empty userId,
// which is why logout and user check it themselves.
std::expected<Caller, QString> callerFromToken(const BackendContext& ctx, const QByteArray& token) {
  Caller caller;
  caller.claims = {{"role", "anon"}};
  if (token.isEmpty() || token == ctx.publishableKey) return caller;
  auto claims = verifyJwt(token, ctx.jwtSecret, nowSeconds());
  if (!claims) return std::unexpected(claims.error());
  const std::string role = claims->value("role", "");
  if (role != "anon" && role != "authenticated") return std::unexpected(QStringLiteral("JWT role not allowed"));
  caller.role = QByteArray::fromStdString(role);
  if (claims->contains("sub") && (*claims)["sub"].is_string())
    caller.userId = QByteArray::fromStdString((*claims)["sub"].get<std::string>());
  if (caller.role == "authenticated" && caller.userId.isEmpty())
    return std::unexpected(QStringLiteral("JWT has no sub"));
  if (claims->contains("exp") && (*claims)["exp"].is_number())
    caller.expiresAt = (*claims)["exp"].get<qint64>();
  caller.claims = *claims;
  return caller;
}

// Both the sub-path and the method must match; a known path with the wrong method also gets 404.
HttpResponse Auth::handle(const HttpRequest& request, const QByteArray& subPath) {
  if (subPath == "otp" && request.method == "POST") return otp(request);
  if (subPath == "verify" && request.method == "POST") return verify(request);
  if (subPath == "token" && request.method == "POST") return token(request);
  if (subPath == "logout" && request.method == "POST") return logout(request);
  if (subPath == "user" && request.method == "GET") return user(request);
  return authError(404, "not_found", QStringLiteral("Not found"));
}

// Sliding window per peer. With a 60-second window and a limit of 3, requests at 0, 10 and 20 pass
// and one at 30 is refused. At 60 the entry from 0 satisfies 0 <= 60 - 60 and is dropped, so that
// request passes. A refused request adds no timestamp.
bool Auth::takeCodeRequest(const QByteArray& client) {
  const qint64 now = nowSeconds();
  std::lock_guard lock(_codeRequestsMutex);
  // Forget what has left the window, for every client now and then, so the map stays small.
  if (now - _codeRequestsSwept >= _ctx.codesWindowSeconds) {
    for (auto it = _codeRequests.begin(); it != _codeRequests.end();) {
      while (!it->second.empty() && it->second.front() <= now - _ctx.codesWindowSeconds) it->second.pop_front();
      it = it->second.empty() ? _codeRequests.erase(it) : std::next(it);
    }
    _codeRequestsSwept = now;
  }
  // operator[] creates an empty deque for a peer seen for the first time.
  std::deque<qint64>& times = _codeRequests[client];
  while (!times.empty() && times.front() <= now - _ctx.codesWindowSeconds) times.pop_front();
  if (qsizetype(times.size()) >= _ctx.codesPerClient) return false;
  times.push_back(now);
  return true;
}

// Project-wide count over a fixed 3600-second window, capped at codesPerHour. It shares the mutex
// with the per-client map.
bool Auth::takeProjectMail() {
  const qint64 now = nowSeconds();
  std::lock_guard lock(_codeRequestsMutex);
  while (!_projectMails.empty() && _projectMails.front() <= now - 3600) _projectMails.pop_front();
  if (qsizetype(_projectMails.size()) >= _ctx.codesPerHour) return false;
  _projectMails.push_back(now);
  return true;
}

// Removes the newest timestamp. Only the count matters, so it does not matter which request's
// entry goes.
void Auth::giveProjectMail() {
  std::lock_guard lock(_codeRequestsMutex);
  if (!_projectMails.empty()) _projectMails.pop_back();
}

// The client limit is taken before the body is parsed, so malformed requests count against it too.
HttpResponse Auth::otp(const HttpRequest& request) {
  // Sign-ups and mails are limited per client as well as per address.
  if (!takeCodeRequest(request.peer))
    return authError(429, "over_request_rate_limit", QStringLiteral("Request rate limit reached"));
  const auto body = parseBody(request);
  if (!body) return authError(400, "bad_json", QStringLiteral("Could not parse request body as JSON"));
  const QString email = emailField(*body);
  if (!plausibleEmail(email)) return badEmail();
  // create_user defaults to true, and only a JSON false turns sign-up off.
  const bool createUser = !body->contains("create_user") || (*body)["create_user"] != false;
  const QString challenge = textField(*body, "code_challenge");
  // The method is lowercased, so "S256" is accepted as s256.
  const QString method = textField(*body, "code_challenge_method").toLower();
  if (!challenge.isEmpty() && method != "s256" && method != "plain")
    return authError(400, "validation_failed", QStringLiteral("Code challenge method not supported"));
  // A challenge and its method must come together or not at all.
  if (challenge.isEmpty() != method.isEmpty())
    return authError(400, "validation_failed", QStringLiteral("PKCE flow requires code_challenge and code_challenge_method"));

  // The project's mails are bounded too, however many addresses ask; one that does not go
  // after all is given back.
  if (!takeProjectMail())
    return authError(429, "over_email_send_rate_limit", QStringLiteral("Email rate limit exceeded"));
  // mailed turns true only after the outbox write. Every earlier return runs the guard, which
  // gives the project slot back.
  bool mailed = false;
  const auto giveBack = qScopeGuard([&] {
    if (!mailed) giveProjectMail();
  });

  PgConnection& db = _ctx.admin;
  PgResult existing = db.exec("select id from auth.users where email = $1", {email.toUtf8()});
  if (!existing.ok) return authError(500, "unexpected_failure", QStringLiteral("Database error"));
  if (existing.rows.empty()) {
    if (!createUser) return authError(422, "otp_disabled", QStringLiteral("Signups not allowed for otp"));
    // on conflict do nothing covers a parallel request that inserted the same address after the
    // lookup.
    PgResult created = db.exec("insert into auth.users (email) values ($1) on conflict (email) do nothing", {email.toUtf8()});
    if (!created.ok) return authError(500, "unexpected_failure", QStringLiteral("Database error saving new user"));
  }
  // bounded(1000000) yields 0 to 999999, padded to six digits, so 42 becomes "000042". The stored
  // hash covers "email:code", so equal codes for two addresses hash differently.
  const QByteArray code = QByteArray::number(QRandomGenerator::system()->bounded(1000000)).rightJustified(6, '0');
  // One mail per address and interval. A code sent while the last one is still live takes
  // over its wrong tries, so re-sending gives a guesser no fresh budget.
  PgResult stored = db.exec(
      "insert into standin.otp_codes (email, code_hash, code_challenge, code_challenge_method, "
      "attempts, expires_at) values ($1, $2, $3, $4, 0, now() + make_interval(secs => $5::int)) "
      "on conflict (email) do update set code_hash = excluded.code_hash, code_challenge = "
      "excluded.code_challenge, code_challenge_method = excluded.code_challenge_method, "
      "attempts = case when otp_codes.code_hash is not null and otp_codes.expires_at > now() "
      "then otp_codes.attempts else 0 end, expires_at = excluded.expires_at, created_at = now() "
      "where otp_codes.created_at <= now() - make_interval(secs => $6::int) "
      "returning 1",
      {email.toUtf8(), sha256Hex(email.toUtf8() + ":" + code),
       challenge.isEmpty() ? PgValue() : PgValue(challenge.toUtf8()),
       method.isEmpty() ? PgValue() : PgValue(method.toUtf8()), QByteArray::number(_ctx.codeLifetimeSeconds),
       QByteArray::number(_ctx.codeIntervalSeconds)});
  if (!stored.ok) return authError(500, "unexpected_failure", QStringLiteral("Database error"));
  // No row returned means the existing row's created_at is still inside the interval. The where
  // clause then skipped the update and the earlier code stays as it was.
  if (stored.rows.empty()) {
    PgResult wait = db.exec(
        "select greatest(1, ceil(extract(epoch from created_at + make_interval(secs => $2::int) - now())))::int "
        "from standin.otp_codes where email = $1",
        {email.toUtf8(), QByteArray::number(_ctx.codeIntervalSeconds)});
    // Seconds left, rounded up and at least 1. With a 60-second interval and a mail sent 45.3 s
    // ago this gives ceil(14.7) = 15. If the lookup fails, the whole interval is reported.
    const QByteArray seconds = wait.ok && !wait.rows.empty() ? wait.text(0, 0) : QByteArray::number(_ctx.codeIntervalSeconds);
    return authError(429, "over_email_send_rate_limit",
                     QStringLiteral("For security purposes, you can only request this after %1 seconds.")
                         .arg(QString::fromLatin1(seconds)));
  }
  // On a failed write, mailed stays false, so the guard returns the project slot.
  if (!writeOutbox(email, code)) return authError(500, "unexpected_failure", QStringLiteral("Error sending magic link"));
  mailed = true;
  return HttpResponse::json(200, "{}");
}

// Appends one JSON line per code, holding the plain code. A file that did not exist before this
// open is set to owner read and write. The result is true only when the whole line was written.
bool Auth::writeOutbox(const QString& email, const QByteArray& code) {
  QFile file(_ctx.outboxPath);
  const bool isNew = !file.exists();
  if (!file.open(QIODevice::Append | QIODevice::WriteOnly)) return false;
  if (isNew) file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  JsonValue message = {{"to", email.toStdString()},
                       {"subject", "Your sign-in code"},
                       {"code", code.toStdString()},
                       {"sent_at", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString()}};
  const QByteArray line = QByteArray::fromStdString(message.dump()) + "\n";
  return file.write(line) == line.size();
}

HttpResponse Auth::verify(const HttpRequest& request) {
  const auto body = parseBody(request);
  if (!body) return authError(400, "bad_json", QStringLiteral("Could not parse request body as JSON"));
  const QString type = textField(*body, "type");
  if (type != "email" && type != "magiclink" && type != "signup")
    return authError(400, "validation_failed", QStringLiteral("Verify requires a verification type"));
  const QString email = emailField(*body);
  // Surrounding whitespace in the code is dropped, so " 004211\n" is compared as "004211".
  const QByteArray code = textField(*body, "token").trimmed().toUtf8();
  const auto invalid = [] { return authError(403, "otp_expired", QStringLiteral("Token has expired or is invalid")); };
  // Empty fields get the generic 403, not the 400 that a malformed address gets.
  if (email.isEmpty() || code.isEmpty()) return invalid();
  if (!plausibleEmail(email)) return badEmail();

  PgConnection& db = _ctx.admin;
  // Take one attempt first, so that parallel guesses cannot exceed the limit.
  PgResult row = db.exec(
      "update standin.otp_codes set attempts = attempts + 1 where email = $1 and code_hash is not null "
      "returning code_hash, attempts, expires_at > now()",
      {email.toUtf8()});
  if (!row.ok) return authError(500, "unexpected_failure", QStringLiteral("Database error"));
  // No row means no live code for the address: none was sent, it was already spent, or it was
  // cleared.
  if (row.rows.empty()) return invalid();
  const QByteArray hash = row.text(0, 0);
  // PostgreSQL sends booleans as text "t" or "f".
  const bool fresh = row.text(0, 2) == "t";
  // The count already includes this try. With a limit of 5, a correct fifth try still signs in. A
  // wrong fifth try clears the hash, so a sixth finds no row at all.
  const int attempts = row.text(0, 1).toInt();
  // The hashes are compared in constant time.
  const bool matches = constantTimeEquals(hash, sha256Hex(email.toUtf8() + ":" + code));
  if (!fresh || attempts > _ctx.codeAttemptLimit || !matches) {
    // Expired or its last attempt taken: the code is spent. The row stays with its count and
    // the time of the last mail.
    if (!fresh || attempts >= _ctx.codeAttemptLimit)
      db.exec("update standin.otp_codes set code_hash = null where email = $1", {email.toUtf8()});
    return invalid();
  }
  // A code never works twice: only the request that spends it signs in.
  PgResult spent = db.exec("update standin.otp_codes set code_hash = null where email = $1 and code_hash = $2 returning 1",
                           {email.toUtf8(), hash});
  // That update also requires the hash read above. If a parallel verify spent the code first, no
  // row comes back and this request gets the generic 403.
  if (!spent.ok || spent.rows.empty()) return invalid();

  // coalesce keeps the first confirmation time; the sign-in and update times are refreshed on
  // every sign-in.
  PgResult user = db.exec(
      "update auth.users set email_confirmed_at = coalesce(email_confirmed_at, now()), "
      "last_sign_in_at = now(), updated_at = now() where email = $1 returning id",
      {email.toUtf8()});
  if (!user.ok || user.rows.empty()) return invalid();
  // A fresh UUID names the session; it becomes the session_id claim and the owner of the refresh
  // tokens.
  const QByteArray sessionId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUtf8();
  PgResult session = db.exec("insert into standin.auth_sessions (id, user_id) values ($1::uuid, $2::uuid)",
                             {sessionId, user.text(0, 0)});
  if (!session.ok) return authError(500, "unexpected_failure", QStringLiteral("Database error granting user"));
  return issueSession(user.text(0, 0), sessionId, db);
}

HttpResponse Auth::token(const HttpRequest& request) {
  // grant_type comes from the query string, while the token itself comes from the JSON body.
  const QByteArray grant = request.queryValue("grant_type");
  if (grant != "refresh_token")
    return authError(400, "validation_failed", QStringLiteral("unsupported_grant_type"));
  const auto body = parseBody(request);
  if (!body) return authError(400, "bad_json", QStringLiteral("Could not parse request body as JSON"));
  const QByteArray refresh = textField(*body, "refresh_token").toUtf8();
  if (refresh.isEmpty()) return authError(400, "validation_failed", QStringLiteral("Refresh Token required"));
  PgConnection& db = _ctx.admin;
  // Rotation in one transaction that holds the session's row: a sign-out under way waits for
  // it and then revokes the new token too, and one that came first leaves no session to lock.
  db.defer("begin");
  // The CTE locks the session row reached through the token. The update revokes the token only if
  // it is not yet revoked and its session still exists, and it returns the ids the new token is
  // issued for.
  PgResult spent = db.exec(
      "with held as (select s.id from standin.auth_sessions s join standin.refresh_tokens t on t.session_id = s.id "
      "where t.token_hash = $1 for update of s) "
      "update standin.refresh_tokens set revoked = true, revoked_at = now() "
      "where token_hash = $1 and not revoked and session_id in (select id from held) "
      "returning user_id, session_id",
      {sha256Hex(refresh)});
  if (!spent.ok || spent.rows.empty()) {
    // The transaction is rolled back before the follow-up queries, so they run outside it.
    db.exec("rollback");
    if (!spent.ok) return authError(500, "unexpected_failure", QStringLiteral("Database error"));
    // The second column is true when the token was revoked more than refreshReuseSeconds ago, or
    // never revoked. With a 10-second allowance, a token revoked 3 s ago only gets "already used",
    // while one revoked 30 s ago also ends its session.
    PgResult known = db.exec(
        "select session_id, coalesce(revoked_at, '-infinity') < now() - make_interval(secs => $2::int) "
        "from standin.refresh_tokens where token_hash = $1",
        {sha256Hex(refresh), QByteArray::number(_ctx.refreshReuseSeconds)});
    if (!known.ok || known.rows.empty())
      return authError(400, "refresh_token_not_found", QStringLiteral("Invalid Refresh Token: Refresh Token Not Found"));
    // Two clients of one session may race for a refresh; a spent token that comes back later
    // was copied, and the session's newer tokens go with it.
    if (known.text(0, 1) == "t") endSessions("id = $1::uuid", {known.text(0, 0)});
    return authError(400, "refresh_token_already_used", QStringLiteral("Invalid Refresh Token: Already Used"));
  }
  // issueSession runs on the same connection inside the open transaction. It adds the new token to
  // the same session.
  HttpResponse session = issueSession(spent.text(0, 0), spent.text(0, 1), db);
  // Rolling back also undoes the revocation, so the presented token stays usable.
  if (session.status != 200) {
    db.exec("rollback");
    return session;
  }
  if (!db.exec("commit").ok) return authError(500, "unexpected_failure", QStringLiteral("Database error"));
  return session;
}

HttpResponse Auth::logout(const HttpRequest& request) {
  auto caller = callerFromToken(_ctx, bearer(request));
  // Anon callers, including the publishable key, have no user id and are refused here.
  if (!caller || caller->userId.isEmpty())
    return authError(401, "no_authorization", QStringLiteral("This endpoint requires a valid Bearer token"));
  // Without a scope parameter, every session of the user is ended.
  const QByteArray scope = request.hasQuery("scope") ? request.queryValue("scope") : QByteArray("global");
  // Without a session_id claim this is empty. Then local matches no session, and others ends all
  // of them, since no id's text equals "".
  const QByteArray session = QByteArray::fromStdString(caller->claims.value("session_id", ""));
  bool done = false;
  if (scope == "local")
    done = endSessions("id::text = $1", {session});
  else if (scope == "others")
    done = endSessions("user_id::text = $1 and id::text <> $2", {caller->userId, session});
  else if (scope == "global")
    done = endSessions("user_id::text = $1", {caller->userId});
  else
    return authError(400, "validation_failed", QStringLiteral("Unsupported logout scope"));
  if (!done) return authError(500, "unexpected_failure", QStringLiteral("Database error"));
  // 204 even when no session matched.
  return HttpResponse::empty(204);
}

// The where fragment is spliced into both statements, so both use the same placeholders and the
// same params.
bool Auth::endSessions(const QByteArray& where, const PgParams& params) {
  // The rows are locked first, waiting for any refresh under way; the statement that ends
  // them then sees the token that refresh stored.
  PgConnection& db = _ctx.admin;
  db.defer("begin");
  db.defer("select 1 from standin.auth_sessions where " + where + " for update", params);
  // The delete and the revocation run as one statement, and execAndCommit ends the transaction.
  // coalesce keeps the time of an earlier revocation.
  const PgResult ended = db.execAndCommit(
      "with gone as (delete from standin.auth_sessions where " + where + " returning id) "
      "update standin.refresh_tokens set revoked = true, revoked_at = coalesce(revoked_at, now()) "
      "where not revoked and session_id in (select id from gone)",
      params);
  return ended.ok;
}

HttpResponse Auth::user(const HttpRequest& request) {
  const QByteArray token = bearer(request);
  if (token.isEmpty()) return authError(401, "no_authorization", QStringLiteral("This endpoint requires a Bearer token"));
  auto caller = callerFromToken(_ctx, token);
  // The verifier's reason is appended to the message.
  if (!caller) return authError(403, "bad_jwt", QStringLiteral("invalid JWT: unable to parse or verify signature, ") + caller.error());
  if (caller->userId.isEmpty()) return authError(403, "bad_jwt", QStringLiteral("invalid claim: missing sub claim"));
  // A signed token outlives its session: after sign-out the session is gone.
  const auto session = caller->claims.find("session_id");
  // Tokens without a string session_id claim skip the session check.
  if (session != caller->claims.end() && session->is_string()) {
    PgResult found = _ctx.admin.exec("select 1 from standin.auth_sessions where id::text = $1",
                                     {QByteArray::fromStdString(session->get<std::string>())});
    if (!found.ok) return authError(500, "unexpected_failure", QStringLiteral("Database error"));
    if (found.rows.empty())
      return authError(403, "session_not_found", QStringLiteral("Session from session_id claim in JWT does not exist"));
  }
  auto user = userJson(caller->userId, _ctx.admin);
  if (!user) return authError(403, "user_not_found", QStringLiteral("User from sub claim in JWT does not exist"));
  return HttpResponse::json(200, QByteArray::fromStdString(user->dump()));
}

std::optional<JsonValue> Auth::userJson(const QByteArray& userId, PgConnection& db) {
  // Each timestamp is formatted in UTC with microseconds and a trailing Z. A NULL column comes
  // back without a value and becomes JSON null.
  PgResult row = db.exec(
      "select id, email, "
      "to_char(email_confirmed_at at time zone 'utc', 'YYYY-MM-DD\"T\"HH24:MI:SS.US\"Z\"'), "
      "to_char(last_sign_in_at at time zone 'utc', 'YYYY-MM-DD\"T\"HH24:MI:SS.US\"Z\"'), "
      "to_char(created_at at time zone 'utc', 'YYYY-MM-DD\"T\"HH24:MI:SS.US\"Z\"'), "
      "to_char(updated_at at time zone 'utc', 'YYYY-MM-DD\"T\"HH24:MI:SS.US\"Z\"') "
      "from auth.users where id::text = $1",
      {userId});
  if (!row.ok || row.rows.empty()) return std::nullopt;
  auto text = [&](int c) -> JsonValue {
    const auto v = row.value(0, size_t(c));
    return v ? JsonValue(v->toStdString()) : JsonValue(nullptr);
  };
  // confirmed_at repeats email_confirmed_at; phone, metadata and identities are fixed values.
  JsonValue user = {{"id", text(0)},
                    {"aud", "authenticated"},
                    {"role", "authenticated"},
                    {"email", text(1)},
                    {"email_confirmed_at", text(2)},
                    {"phone", ""},
                    {"confirmed_at", text(2)},
                    {"last_sign_in_at", text(3)},
                    {"app_metadata", {{"provider", "email"}, {"providers", {"email"}}}},
                    {"user_metadata", JsonValue::object()},
                    {"identities", JsonValue::array()},
                    {"created_at", text(4)},
                    {"updated_at", text(5)},
                    {"is_anonymous", false}};
  return user;
}

// The user must exist before a token is stored, otherwise the result is 500. Only the hash of the
// new refresh token is saved, linked to both the session and the user.
HttpResponse Auth::issueSession(const QByteArray& userId, const QByteArray& sessionId, PgConnection& db) {
  auto user = userJson(userId, db);
  if (!user) return authError(500, "unexpected_failure", QStringLiteral("User not found"));
  const QByteArray refresh = newRefreshToken();
  PgResult stored = db.exec(
      "insert into standin.refresh_tokens (token_hash, session_id, user_id) values ($1, $2::uuid, $3::uuid)",
      {sha256Hex(refresh), sessionId, userId});
  if (!stored.ok) return authError(500, "unexpected_failure", QStringLiteral("Database error granting user"));
  const qint64 now = nowSeconds();
  // With a lifetime of 3600 and now = N, exp is N + 3600; expires_in repeats the lifetime and
  // expires_at repeats exp.
  const qint64 expiresAt = now + _ctx.jwtLifetimeSeconds;
  JsonValue claims = {{"aud", "authenticated"},
                      {"exp", expiresAt},
                      {"iat", now},
                      {"iss", (_ctx.publicUrl + "/auth/v1").toStdString()},
                      {"sub", userId.toStdString()},
                      {"email", (*user)["email"]},
                      {"phone", ""},
                      {"app_metadata", (*user)["app_metadata"]},
                      {"user_metadata", JsonValue::object()},
                      {"role", "authenticated"},
                      {"aal", "aal1"},
                      {"amr", JsonValue::array({{{"method", "otp"}, {"timestamp", now}}})},
                      {"session_id", sessionId.toStdString()},
                      {"is_anonymous", false}};
  // The access token is signed with the same secret that callerFromToken verifies against.
  JsonValue session = {{"access_token", signJwt(claims, _ctx.jwtSecret).toStdString()},
                       {"token_type", "bearer"},
                       {"expires_in", _ctx.jwtLifetimeSeconds},
                       {"expires_at", expiresAt},
                       {"refresh_token", refresh.toStdString()},
                       {"user", *user}};
  return HttpResponse::json(200, QByteArray::fromStdString(session.dump()));
}
