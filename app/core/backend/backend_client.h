#pragma once
// A client of a Supabase-compatible backend: sign-in by e-mailed one-time code (PKCE), session
// storage and token refresh shared between processes, REST (PostgREST syntax), remote
// procedures and realtime channels. The same requests serve the local stand-in and a hosted
// project.

#include <QDateTime>
#include <QElapsedTimer>
#include <QLockFile>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

#include "core/backend/auth_session.h"
#include "core/backend/postgrest_query.h"
#include "core/backend/realtime.h"
#include "core/config/data_file.h"

// The backend's address and publishable key: settings under "backend/url" and
// "backend/publishableKey" of the preferences store, defaulting to the local stand-in.
struct BackendConfig {
  static constexpr const char* kDefaultUrl = "http://127.0.0.1:54321";
  static constexpr const char* kDefaultPublishableKey = "sb_publishable_quorbi_local_standin";

  QUrl baseUrl = QUrl(QString::fromLatin1(kDefaultUrl));
  QString publishableKey = QString::fromLatin1(kDefaultPublishableKey);

  static BackendConfig fromSettings();
  // An http(s) address with a host and a key that is not empty.
  std::expected<void, QString> validate() const;
};

enum class AuthEvent { initialSession, signedIn, signedOut, tokenRefreshed, userUpdated, passwordRecovery };

using BackendResult = std::expected<Json, QString>;
using BackendDone = std::function<void(BackendResult)>;
using VoidDone = std::function<void(std::expected<void, QString>)>;

class BackendClient : public QObject {
  Q_OBJECT
 public:
  struct Options {
    BackendConfig config;
    std::shared_ptr<SessionStore> store;  // required; its folder holds the lock file
    std::function<QDateTime()> clock;     // UTC now; the system clock when empty
    int requestTimeoutMs = 12000;
    int storeWatchMs = 2000;
    // Tests: refresh this long after each new session instead of shortly before expiry.
    int refreshAfterMsForTests = 0;
  };

  explicit BackendClient(Options options, QObject* parent = nullptr);
  ~BackendClient() override;

  // Reads the stored session (refreshing it first when it has expired) and starts the
  // automatic refresh and the watch of the store; emits initialSession.
  void initialize(VoidDone done);
  const std::optional<AuthSession>& currentSession() const { return _session; }

  void signInWithOtp(const QString& email, VoidDone done);
  void verifyOtp(const QString& email, const QString& token, VoidDone done);
  // Local sign-out: tells the backend, then forgets the stored session.
  void signOut(VoidDone done);
  // Refreshes now (under the shared lock, adopting a newer stored session first).
  void refreshSession(VoidDone done);

  void select(const QString& table, const PgQuery& query, BackendDone done);
  // `returning` empty: no rows back; otherwise the selected columns of the new rows.
  void insert(const QString& table, const Json& rows, const QString& returning, BackendDone done);
  void upsert(const QString& table, const Json& rows, const QString& onConflict, BackendDone done);
  // `requireRow`: an update that matches no row fails ("no row was changed").
  void update(const QString& table, const Json& patch, const PgQuery& filter, bool requireRow,
              BackendDone done, const QString& returning = {});
  void remove(const QString& table, const PgQuery& filter, BackendDone done);
  void rpc(const QString& name, const Json& args, BackendDone done);

  RealtimeChannel* channel(const QString& name);
  void removeChannel(RealtimeChannel* channel);
  RealtimeClient& realtime() { return *_realtime; }

  QDateTime now() const;
  // Whether the last request that finished got an answer from the backend: a refusal is one, no
  // connection or a timeout is none. Within a request's completion it tells of that request.
  bool answering() const { return _answering; }

 Q_SIGNALS:
  void authStateChanged(AuthEvent event);
  // A request got an answer after one got none.
  void answeringAgain();

 private:
  struct Call;
  void _rest(const QByteArray& method, const QString& path, const PgQuery& query, std::optional<Json> body,
             QList<QPair<QByteArray, QByteArray>> headers, BackendDone done, bool authed = true);
  void _send(std::shared_ptr<Call> call);
  void _withFreshToken(std::function<void()> next);
  bool _nearlyExpired() const;
  void _setSession(std::optional<AuthSession> session);
  void _scheduleRefresh();
  void _runRefresh();
  void _finishRefresh(std::expected<void, QString> result);
  void _watchStore();
  QUrl _url(const QString& path, const QString& query = {}) const;

  Options _options;
  QNetworkAccessManager _network;
  std::optional<AuthSession> _session;
  QByteArray _knownRevision;
  QString _codeVerifier;  // PKCE verifier of the last code request, kept in memory only
  QTimer _refreshTimer;
  QTimer _watchTimer;
  QTimer _lockRetry;
  QElapsedTimer _lockWait;
  std::unique_ptr<QLockFile> _lock;
  bool _refreshing = false;
  bool _answering = true;
  QList<VoidDone> _refreshWaiters;
  RealtimeClient* _realtime = nullptr;
};
