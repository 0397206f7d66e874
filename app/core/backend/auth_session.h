#pragma once
// The signed-in session of the backend's sign-in service and where it is kept. It is a secret:
// it goes to the OS credential store, or to a user-only file where none is reachable, and is
// never logged.

#include <QObject>
#include <QString>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

#include "core/config/data_file.h"

struct AuthSession {
  QString accessToken;
  QString refreshToken;
  qint64 expiresAt = 0;  // epoch seconds
  qint64 expiresIn = 0;  // lifetime in seconds when issued
  QString userId;
  QString email;

  // From a token answer of the sign-in service ({access_token, refresh_token, expires_in,
  // expires_at, user: {id, email}}); `nowSecs` fills a missing expires_at.
  static std::expected<AuthSession, QString> fromTokenAnswer(const Json& body, qint64 nowSecs);
  static std::optional<AuthSession> fromStored(const QByteArray& bytes);
  QByteArray toStored() const;
  bool operator==(const AuthSession&) const = default;
};

using StoreLoadDone = std::function<void(std::expected<std::optional<AuthSession>, QString>)>;
using StoreWriteDone = std::function<void(std::expected<void, QString>)>;

// Where the session is kept. Saves and clears also bump a change counter file beside it, so
// another process notices (`revision`).
class SessionStore {
 public:
  virtual ~SessionStore() = default;
  virtual void load(StoreLoadDone done) = 0;
  virtual void save(const AuthSession& session, StoreWriteDone done) = 0;
  virtual void clear(StoreWriteDone done) = 0;
  virtual QString kind() const = 0;

  // The change counter; a different value than last seen means another writer.
  QByteArray revision() const;
  QString folder() const { return _folder; }

 protected:
  explicit SessionStore(QString folder) : _folder(std::move(folder)) {}
  void _bumpRevision();

 private:
  QString _folder;
};

// A user-only (0600) file in the data folder.
class FileSessionStore : public SessionStore {
 public:
  explicit FileSessionStore(QString folder);
  void load(StoreLoadDone done) override;
  void save(const AuthSession& session, StoreWriteDone done) override;
  void clear(StoreWriteDone done) override;
  QString kind() const override { return QStringLiteral("file"); }
  QString path() const;
  // At the main window's start: temporaries of interrupted saves go; a complete one newer than
  // the file takes its place. Gives whether it did.
  bool recoverStaleTemporaries() const;
};

// The OS credential store through QtKeychain, service "QuorbiFocus".
class KeychainSessionStore : public SessionStore {
 public:
  explicit KeychainSessionStore(QString folder, QString service = QStringLiteral("QuorbiFocus"),
                                QString key = QStringLiteral("backend-session"));
  void load(StoreLoadDone done) override;
  void save(const AuthSession& session, StoreWriteDone done) override;
  void clear(StoreWriteDone done) override;
  QString kind() const override { return QStringLiteral("keychain"); }

 private:
  QString _service, _key;
};

// The credential store when one answers, else the file (logged once). `done` runs on the
// event loop with the chosen store.
void openSessionStore(const QString& folder, std::function<void(std::shared_ptr<SessionStore>)> done);
// Tests only: the next fallback to the file is logged again.
void resetSessionStoreNoticeForTests();
