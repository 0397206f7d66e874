/*
 * Talks to the backend's REST, RPC and sign-in endpoints and keeps the signed-in session current.
 * Table calls fill in a Call and go through _rest, which first refreshes a nearly expired token
 * for authenticated calls; they end in _send, which turns the reply into a BackendResult. The
 * session lives both in _session and in the store. A timer refreshes it before expiry, a lock file
 * keeps two processes from refreshing at the same time, and polling the store's revision picks up
 * sign-ins, sign-outs and rotated tokens written elsewhere. initialize loads the stored session
 * and starts that polling.
 */
#include "core/backend/backend_client.h"

#include <QCryptographicHash>
#include <QDir>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QSettings>
#include <QUrlQuery>

#include "core/base/diagnostics.h"

namespace {
// The refresh lock is retried every 100 ms, and after 20 s of waiting the refresh goes ahead
// without it. A refresh that fails for a temporary reason is retried after 10 s.
constexpr int kLockRetryMs = 100;
constexpr int kLockGiveUpMs = 20000;
constexpr int kRefreshRetryMs = 10000;

QString replyText(const Json& object, const char* key) {
  const Json* v = jsonField(object, key);
  return v && v->is_string() ? toQString(v->get<std::string>()) : QString();
}

// The message of an error answer of PostgREST ({code, message, details}) or of the sign-in
// service ({msg} / {error_description} / {message}).
QString errorMessage(int status, const QByteArray& body) {
  // Tries the keys in order and takes the first non-empty string. {"msg":"Token has expired"}
  // gives that text, and a non-JSON body with status 502 gives "HTTP 502".
  if (auto parsed = parseJson(body); parsed && parsed->is_object()) {
    for (const char* key : {"message", "msg", "error_description", "error"}) {
      const QString text = replyText(*parsed, key);
      if (!text.isEmpty()) return text;
    }
  }
  return QStringLiteral("HTTP ") + QString::number(status);
}

QString pkceVerifier() {
  // Draws 56 characters with the system generator from the 66 unreserved characters.
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
  QString out;
  for (int i = 0; i < 56; ++i) out += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(66)]);
  return out;
}

QString pkceChallenge(const QString& verifier) {
  // Encodes the SHA-256 of the verifier as unpadded base64url, so its 32 bytes become 43
  // characters.
  const QByteArray digest = QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256);
  return QString::fromLatin1(digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}
}  // namespace

// ---- configuration ----

BackendConfig BackendConfig::fromSettings() {
  // Stored settings override the built-in address and key.
  QSettings settings(QStringLiteral("QuorbiFocus"), QStringLiteral("QuorbiFocus"));
  BackendConfig config;
  config.baseUrl = QUrl(settings.value(QStringLiteral("backend/url"), QString::fromLatin1(kDefaultUrl)).toString());
  config.publishableKey =
      settings.value(QStringLiteral("backend/publishableKey"), QString::fromLatin1(kDefaultPublishableKey)).toString();
  return config;
}

std::expected<void, QString> BackendConfig::validate() const {
  const QString scheme = baseUrl.scheme();
  if (!baseUrl.isValid() || baseUrl.host().isEmpty() ||
      (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
    return std::unexpected(QStringLiteral("invalid backend address"));
  if (publishableKey.trimmed().isEmpty()) return std::unexpected(QStringLiteral("missing publishable key"));
  return {};
}

// ---- client ----

struct BackendClient::Call {
  QByteArray method;
  QUrl url;
  QByteArray body;
  QList<QPair<QByteArray, QByteArray>> headers;
  BackendDone done;
  // An authed call sends the session token when there is one; any other call sends the publishable
  // key.
  bool authed = true;
  int status = 0;  // HTTP status of the answer, 0 without one
};

BackendClient::BackendClient(Options options, QObject* parent) : QObject(parent), _options(std::move(options)) {
  // Each timer drives one path. The refresh timer starts a refresh whose outcome nobody waits for,
  // the watch timer polls the store, and the lock retry reruns _runRefresh while another process
  // holds the lock file.
  _refreshTimer.setSingleShot(true);
  connect(&_refreshTimer, &QTimer::timeout, this, [this] { refreshSession([](auto) {}); });
  connect(&_watchTimer, &QTimer::timeout, this, &BackendClient::_watchStore);
  _lockRetry.setSingleShot(true);
  connect(&_lockRetry, &QTimer::timeout, this, &BackendClient::_runRefresh);

  QUrl socket = _url(QStringLiteral("/realtime/v1/websocket"));
  socket.setScheme(_options.config.baseUrl.scheme() == QLatin1String("https") ? QStringLiteral("wss")
                                                                               : QStringLiteral("ws"));
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("apikey"), QString::fromLatin1(QUrl::toPercentEncoding(_options.config.publishableKey)));
  query.addQueryItem(QStringLiteral("vsn"), QStringLiteral("1.0.0"));
  socket.setQuery(query);
  // The realtime client calls this function, so the session is read at the time of the call; when
  // signed out it falls back to the publishable key.
  _realtime = new RealtimeClient(socket, [this] {
    return _session ? _session->accessToken : _options.config.publishableKey;
  }, this);
}

BackendClient::~BackendClient() = default;

QDateTime BackendClient::now() const {
  // An injected clock is converted to UTC, the same as the real one.
  return _options.clock ? _options.clock().toUTC() : QDateTime::currentDateTimeUtc();
}

QUrl BackendClient::_url(const QString& path, const QString& query) const {
  QUrl url = _options.config.baseUrl;
  QString base = url.path();
  while (base.endsWith(QLatin1Char('/'))) base.chop(1);
  url.setPath(base + path);
  if (!query.isEmpty()) url.setQuery(query, QUrl::StrictMode);
  return url;
}

void BackendClient::initialize(VoidDone done) {
  if (auto valid = _options.config.validate(); !valid) return done(valid);
  if (!_options.store) return done(std::unexpected(QStringLiteral("no session store")));
  // The revision is taken before loading, so a write by another process during the load is still
  // seen by the next poll.
  _knownRevision = _options.store->revision();
  QPointer<BackendClient> self(this);
  _options.store->load([self, done](std::expected<std::optional<AuthSession>, QString> loaded) {
    if (!self) return;
    // A failed load or an empty store leaves the client signed out, and initialization still
    // succeeds.
    if (loaded && *loaded) self->_session = **loaded;
    self->_watchTimer.start(self->_options.storeWatchMs);
    // finish runs after any refresh outcome, so initialSession is emitted once whether or not the
    // refresh worked.
    auto finish = [self, done] {
      if (!self) return;
      self->_scheduleRefresh();
      Q_EMIT self->authStateChanged(AuthEvent::initialSession);
      done({});
    };
    // An expired stored session is refreshed before anyone uses it.
    if (self->_session && self->_nearlyExpired())
      return self->refreshSession([finish](auto) { finish(); });
    finish();
  });
}

void BackendClient::_setSession(std::optional<AuthSession> session) {
  _session = std::move(session);
  _scheduleRefresh();
  if (_session) _realtime->setAccessToken(_session->accessToken);
}

void BackendClient::_scheduleRefresh() {
  // Any pending refresh is cancelled first, so each call replaces the schedule. Without a session,
  // nothing is scheduled.
  _refreshTimer.stop();
  if (!_session) return;
  qint64 inMs;
  if (_options.refreshAfterMsForTests > 0) {
    inMs = _options.refreshAfterMsForTests;
  } else {
    // Shortly before expiry: a minute, or half the lifetime of a short-lived token.
    const qint64 margin = std::min<qint64>(60, std::max<qint64>(_session->expiresIn / 2, 1));
    // A one-hour token (expiresIn 3600) gets a 60 s margin, so it is refreshed 3540000 ms after
    // issue; a 30 s token gets a 15 s margin. The clamp to 0..24 h makes an expired session
    // refresh at once and keeps the value within the timer's int.
    inMs = (_session->expiresAt - margin - now().toSecsSinceEpoch()) * 1000;
  }
  _refreshTimer.start(int(std::clamp<qint64>(inMs, 0, 24LL * 3600 * 1000)));
}

// ---- requests ----

void BackendClient::_rest(const QByteArray& method, const QString& path, const PgQuery& query, std::optional<Json> body,
                          QList<QPair<QByteArray, QByteArray>> headers, BackendDone done, bool authed) {
  auto call = std::make_shared<Call>();
  call->method = method;
  call->url = _url(path, query.toQueryString());
  if (body) call->body = jsonCompact(*body);
  call->headers = std::move(headers);
  call->done = std::move(done);
  call->authed = authed;
  // Unauthenticated calls go straight out. Authenticated calls wait for _withFreshToken, which may
  // refresh first.
  if (!authed) return _send(call);
  QPointer<BackendClient> self(this);
  _withFreshToken([self, call] {
    if (self) self->_send(call);
  });
}

void BackendClient::_send(std::shared_ptr<Call> call) {
  QNetworkRequest request(call->url);
  request.setTransferTimeout(_options.requestTimeoutMs);
  // Requests use HTTP/1.1 and fail when no data moves for requestTimeoutMs.
  request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
  request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
  request.setRawHeader("Accept", "application/json");
  request.setRawHeader("apikey", _options.config.publishableKey.toUtf8());
  const QString bearer = call->authed && _session ? _session->accessToken : _options.config.publishableKey;
  request.setRawHeader("Authorization", "Bearer " + bearer.toUtf8());
  // Per-call headers are set last, so they replace any default header of the same name.
  for (const auto& [name, value] : call->headers) request.setRawHeader(name, value);

  QNetworkReply* reply = _network.sendCustomRequest(request, call->method, call->body);
  connect(reply, &QNetworkReply::finished, this, [this, reply, call] {
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray bytes = reply->readAll();
    // status is stored on the Call before done runs. Callbacks that hold the Call, such as the
    // refresh and sign-out handlers, can then tell a refused answer from an unreachable server.
    call->status = status;
    // answeringAgain fires when a reply with a status arrives while _answering was false, for
    // example the first answer after failures without one. It is queued so it fires only after
    // this completion handler has finished.
    const bool again = status != 0 && !_answering;
    _answering = status != 0;
    if (again) QTimer::singleShot(0, this, [this] { Q_EMIT answeringAgain(); });  // after this completion
    // Status 0 means no HTTP answer. Cancellation by the transfer timeout and a timeout error both
    // read as "request timed out".
    if (status == 0) {
      const bool timedOut = reply->error() == QNetworkReply::OperationCanceledError ||
                            reply->error() == QNetworkReply::TimeoutError;
      return call->done(std::unexpected(timedOut ? QStringLiteral("request timed out") : reply->errorString()));
    }
    if (status < 200 || status >= 300) return call->done(std::unexpected(errorMessage(status, bytes)));
    // An empty body, as return=minimal answers give, becomes a null Json rather than an error.
    if (bytes.trimmed().isEmpty()) return call->done(Json());
    auto parsed = parseJson(bytes);
    if (!parsed) return call->done(std::unexpected(QStringLiteral("unreadable answer from the backend")));
    call->done(std::move(*parsed));
  });
}

void BackendClient::select(const QString& table, const PgQuery& query, BackendDone done) {
  _rest("GET", QStringLiteral("/rest/v1/") + table, query, std::nullopt, {}, std::move(done));
}

void BackendClient::insert(const QString& table, const Json& rows, const QString& returning, BackendDone done) {
  PgQuery query;
  // Without a returning list, the backend is asked to answer with no rows.
  if (!returning.isEmpty()) query.select(returning);
  _rest("POST", QStringLiteral("/rest/v1/") + table, query, rows,
        {{"Prefer", returning.isEmpty() ? "return=minimal" : "return=representation"}}, std::move(done));
}

void BackendClient::upsert(const QString& table, const Json& rows, const QString& onConflict, BackendDone done) {
  PgQuery query;
  // Rows that clash on the onConflict columns are merged into the existing rows.
  query.onConflict(onConflict);
  _rest("POST", QStringLiteral("/rest/v1/") + table, query, rows,
        {{"Prefer", "resolution=merge-duplicates,return=minimal"}}, std::move(done));
}

void BackendClient::update(const QString& table, const Json& patch, const PgQuery& filter, bool requireRow,
                           BackendDone done, const QString& returning) {
  PgQuery query = filter;
  // requireRow forces rows back, all columns unless returning is given, because only the returned
  // array shows whether anything matched. A filter that matches nothing answers [] and fails with
  // "no row was changed".
  if (requireRow || !returning.isEmpty()) query.select(returning.isEmpty() ? QStringLiteral("*") : returning);
  const bool wantRows = requireRow || !returning.isEmpty();
  _rest("PATCH", QStringLiteral("/rest/v1/") + table, query, patch,
        {{"Prefer", wantRows ? "return=representation" : "return=minimal"}},
        [requireRow, done = std::move(done)](BackendResult result) {
          // Refused by the access rules or gone: the backend answers with no rows.
          if (result && requireRow && (!result->is_array() || result->empty()))
            return done(std::unexpected(QStringLiteral("no row was changed")));
          done(std::move(result));
        });
}

void BackendClient::remove(const QString& table, const PgQuery& filter, BackendDone done) {
  _rest("DELETE", QStringLiteral("/rest/v1/") + table, filter, std::nullopt, {{"Prefer", "return=minimal"}},
        std::move(done));
}

void BackendClient::rpc(const QString& name, const Json& args, BackendDone done) {
  _rest("POST", QStringLiteral("/rest/v1/rpc/") + name, PgQuery(), args, {}, std::move(done));
}

RealtimeChannel* BackendClient::channel(const QString& name) { return _realtime->channel(name); }
void BackendClient::removeChannel(RealtimeChannel* channel) { _realtime->removeChannel(channel); }

// ---- sign-in ----

void BackendClient::signInWithOtp(const QString& email, VoidDone done) {
  // Each call replaces the verifier, so only the most recent code request can be verified with it.
  _codeVerifier = pkceVerifier();
  Json body = Json::object();
  body["email"] = toStdString(email);
  body["create_user"] = true;
  body["data"] = Json::object();
  body["code_challenge"] = toStdString(pkceChallenge(_codeVerifier));
  body["code_challenge_method"] = "s256";
  // Sent without the session token, and the answer body is discarded.
  _rest("POST", QStringLiteral("/auth/v1/otp"), PgQuery(), body, {},
        [done](BackendResult r) { r ? done({}) : done(std::unexpected(r.error())); }, false);
}

void BackendClient::verifyOtp(const QString& email, const QString& token, VoidDone done) {
  Json body = Json::object();
  body["type"] = "email";
  body["email"] = toStdString(email);
  body["token"] = toStdString(token);
  // The verifier pairs with the challenge that signInWithOtp sent.
  if (!_codeVerifier.isEmpty()) body["code_verifier"] = toStdString(_codeVerifier);
  QPointer<BackendClient> self(this);
  _rest("POST", QStringLiteral("/auth/v1/verify"), PgQuery(), body, {},
        [self, done](BackendResult r) {
          if (!self) return;
          if (!r) return done(std::unexpected(r.error()));
          auto session = AuthSession::fromTokenAnswer(*r, self->now().toSecsSinceEpoch());
          if (!session) return done(std::unexpected(session.error()));
          // The verifier is cleared only after a valid session has come back, so a wrong code can
          // be retried.
          self->_codeVerifier.clear();
          self->_options.store->save(*session, [self, session = *session, done](std::expected<void, QString> saved) {
            if (!self) return;
            // A failed save is only logged; the session is still adopted in memory.
            if (!saved) qbLog(QStringLiteral("[swm] could not store the sign-in session: ") + saved.error());
            // Re-reading the revision after this client's own write keeps _watchStore from
            // treating that write as a change by another process.
            self->_knownRevision = self->_options.store->revision();
            self->_setSession(session);
            Q_EMIT self->authStateChanged(AuthEvent::signedIn);
            done({});
          });
        },
        false);
}

void BackendClient::signOut(VoidDone done) {
  QPointer<BackendClient> self(this);
  auto forget = [self, done] {
    if (!self) return;
    self->_options.store->clear([self, done](std::expected<void, QString>) {
      if (!self) return;
      self->_knownRevision = self->_options.store->revision();
      const bool had = self->_session.has_value();
      self->_setSession(std::nullopt);
      if (had) Q_EMIT self->authStateChanged(AuthEvent::signedOut);
      done({});
    });
  };
  // Without a session there is nothing to end on the server, so only the store is cleared.
  if (!_session) return forget();
  // The logout call goes straight to _send, so no token refresh is attempted before it.
  auto call = std::make_shared<Call>();
  call->method = "POST";
  call->url = _url(QStringLiteral("/auth/v1/logout"), QStringLiteral("scope=local"));
  call->authed = true;
  // A weak_ptr avoids the Call owning itself through its own callback. _send sets status before
  // calling done, so the Call is still alive when it is read here.
  call->done = [done, forget, c = std::weak_ptr<Call>(call)](BackendResult r) {
    const auto held = c.lock();
    const int status = held ? held->status : 0;
    // A session the backend no longer knows is signed out all the same.
    if (!r && status != 401 && status != 403 && status != 404) return done(std::unexpected(r.error()));
    // forget ignores the store's clear result and emits signedOut only when a session was held.
    forget();
  };
  _send(call);
}

// ---- refresh ----

bool BackendClient::_nearlyExpired() const {
  // Ten seconds before the end, or the last quarter of a short-lived token.
  const qint64 margin = std::min<qint64>(10, std::max<qint64>(_session->expiresIn / 4, 0));
  // Needs a session. With expiresIn 3600 the margin is 10 s; with 20 it is 5 s.
  return now().toSecsSinceEpoch() >= _session->expiresAt - margin;
}

void BackendClient::_withFreshToken(std::function<void()> next) {
  // next runs whatever the refresh outcome, so a call made after a failed refresh still goes out
  // with whatever token or key is left.
  if (_session && _nearlyExpired()) return refreshSession([next](auto) { next(); });
  next();
}

void BackendClient::refreshSession(VoidDone done) {
  // Callers that arrive during a refresh only join the waiter list, and one refresh serves them
  // all with the same result.
  _refreshWaiters.append(std::move(done));
  if (_refreshing) return;
  _refreshing = true;
  // _lockWait measures how long the lock has been awaited, for the 20 s limit.
  _lockWait.start();
  _runRefresh();
}

void BackendClient::_finishRefresh(std::expected<void, QString> result) {
  if (_lock) _lock->unlock();
  _lock.reset();
  _refreshing = false;
  // The list is swapped out before the callbacks run, so a waiter that starts a new refresh begins
  // a fresh list.
  const auto waiters = std::exchange(_refreshWaiters, {});
  for (const auto& w : waiters)
    if (w) w(result);
}

void BackendClient::_runRefresh() {
  // A refresh without a session fails at once for every waiter.
  if (!_session) return _finishRefresh(std::unexpected(QStringLiteral("not signed in")));
  // One refresh at a time across processes: the other may be rotating the same token.
  if (!_lock) {
    QDir().mkpath(_options.store->folder());
    auto lock = std::make_unique<QLockFile>(QDir(_options.store->folder()).filePath(QStringLiteral("swm_session.lock")));
    // A lock left behind by a process that died is taken over after 30 s.
    lock->setStaleLockTime(30000);
    // tryLock(0) does not block. While another process holds the lock, the refresh retries every
    // 100 ms, and after 20 s it goes ahead without the lock.
    if (lock->tryLock(0)) {
      _lock = std::move(lock);
    } else if (_lockWait.elapsed() < kLockGiveUpMs) {
      _lockRetry.start(kLockRetryMs);
      return;
    }
  }
  QPointer<BackendClient> self(this);
  const AuthSession mine = *_session;
  // The store is read again under the lock. A load error skips both checks below and refreshes
  // with the token held here.
  _options.store->load([self, mine](std::expected<std::optional<AuthSession>, QString> stored) {
    if (!self) return;
    if (stored && !*stored) {
      // Signed out by the other process.
      self->_knownRevision = self->_options.store->revision();
      self->_setSession(std::nullopt);
      Q_EMIT self->authStateChanged(AuthEvent::signedOut);
      return self->_finishRefresh(std::unexpected(QStringLiteral("signed out")));
    }
    if (stored && **stored != mine) {
      // The other process refreshed (or signed in anew) already: adopt its session.
      const bool sameUser = (*stored)->userId == mine.userId;
      self->_knownRevision = self->_options.store->revision();
      self->_setSession(**stored);
      // A different user id in the store counts as a new sign-in rather than a token rotation.
      Q_EMIT self->authStateChanged(sameUser ? AuthEvent::tokenRefreshed : AuthEvent::signedIn);
      return self->_finishRefresh({});
    }
    Json body = Json::object();
    body["refresh_token"] = toStdString(mine.refreshToken);
    auto call = std::make_shared<Call>();
    call->method = "POST";
    call->url = self->_url(QStringLiteral("/auth/v1/token"), QStringLiteral("grant_type=refresh_token"));
    call->body = jsonCompact(body);
    // Sent unauthenticated: the refresh token in the body is the credential, and the publishable
    // key is the bearer.
    call->authed = false;
    call->done = [self, c = std::weak_ptr<Call>(call)](BackendResult r) {
      if (!self) return;
      if (!r) {
        const auto held = c.lock();
        const int status = held ? held->status : 0;
        // Only a definite refusal signs out. A 400 or 401 clears the session, while 408, 429, 5xx
        // and no answer at all (status 0) keep it and retry in 10 s.
        const bool refused = status >= 400 && status < 500 && status != 408 && status != 429;
        if (!refused) {
          // Offline or stalled: keep the session and try again later.
          self->_refreshTimer.start(kRefreshRetryMs);
          return self->_finishRefresh(std::unexpected(r.error()));
        }
        qbLog(QStringLiteral("[swm] session refresh refused: ") + r.error());
        // The store is cleared before the local sign-out, so other processes see it through the
        // revision.
        self->_options.store->clear([self](auto) {
          if (!self) return;
          self->_knownRevision = self->_options.store->revision();
          self->_setSession(std::nullopt);
          Q_EMIT self->authStateChanged(AuthEvent::signedOut);
          self->_finishRefresh(std::unexpected(QStringLiteral("signed out")));
        });
        return;
      }
      auto fresh = AuthSession::fromTokenAnswer(*r, self->now().toSecsSinceEpoch());
      if (!fresh) {
        // A 2xx answer without a full session is treated as a temporary failure.
        self->_refreshTimer.start(kRefreshRetryMs);
        return self->_finishRefresh(std::unexpected(fresh.error()));
      }
      self->_options.store->save(*fresh, [self, fresh = *fresh](std::expected<void, QString> saved) {
        if (!self) return;
        if (!saved) qbLog(QStringLiteral("[swm] could not store the sign-in session: ") + saved.error());
        self->_knownRevision = self->_options.store->revision();
        self->_setSession(fresh);
        // Waiters are released before tokenRefreshed is emitted.
        self->_finishRefresh({});
        Q_EMIT self->authStateChanged(AuthEvent::tokenRefreshed);
      });
    };
    self->_send(call);
  });
}

// ---- the other process ----

void BackendClient::_watchStore() {
  // Polling pauses during a refresh, which updates _knownRevision itself when it finishes.
  if (_refreshing) return;
  const QByteArray revision = _options.store->revision();
  if (revision == _knownRevision) return;
  // The revision is recorded before loading, so a failed load is not retried until the next
  // change.
  _knownRevision = revision;
  QPointer<BackendClient> self(this);
  _options.store->load([self](std::expected<std::optional<AuthSession>, QString> stored) {
    if (!self || !stored || self->_refreshing) return;
    const std::optional<AuthSession>& next = *stored;
    const std::optional<AuthSession> previous = self->_session;
    // An equal session, such as one this client wrote itself, changes nothing.
    if (next == previous) return;
    if (!next) {
      self->_setSession(std::nullopt);
      Q_EMIT self->authStateChanged(AuthEvent::signedOut);
    } else if (!previous || previous->userId != next->userId) {
      self->_setSession(next);
      Q_EMIT self->authStateChanged(AuthEvent::signedIn);
    } else {
      // Same user, tokens rotated by the other process.
      self->_setSession(next);
    }
  });
}
