/*
 * Keeps the backend sign-in session in one of two stores and turns token answers into AuthSession
 * values. FileSessionStore writes a user-only file through a temporary file that is synced and
 * then renamed into place. KeychainSessionStore hands the same serialized bytes to QtKeychain jobs
 * and reports back through their finished signal. Each successful save and clear rewrites a
 * change-counter file, which revision reads back. openSessionStore probes the credential store
 * with a read and falls back to the file when that read fails or takes over three seconds;
 * otherwise it first moves any newer file session into the credential store.
 */
#include "core/backend/auth_session.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTimer>
#include <filesystem>
#include <qt6keychain/keychain.h>

#include "core/backend/session_bus.h"
#include "core/base/diagnostics.h"

namespace {
QString textField(const Json& object, const char* key) {
  const Json* v = jsonField(object, key);
  return v && v->is_string() ? toQString(v->get<std::string>()) : QString();
}
// Reads any JSON number through double and drops values outside ±9e15, the range where doubles
// still hold whole numbers exactly. Fractions are truncated, and missing or non-numeric fields
// give 0.
qint64 intField(const Json& object, const char* key) {
  const Json* v = jsonField(object, key);
  if (!v || !v->is_number()) return 0;
  const double d = v->get<double>();
  if (!(d > -9.0e15 && d < 9.0e15)) return 0;
  return qint64(d);
}
const char* kSessionFile = "swm_session.json";
const char* kRevisionFile = "swm_session.rev";
}  // namespace

std::expected<AuthSession, QString> AuthSession::fromTokenAnswer(const Json& body, qint64 nowSecs) {
  if (!body.is_object()) return std::unexpected(QStringLiteral("unexpected answer from the sign-in service"));
  AuthSession s;
  s.accessToken = textField(body, "access_token");
  s.refreshToken = textField(body, "refresh_token");
  s.expiresIn = intField(body, "expires_in");
  s.expiresAt = intField(body, "expires_at");
  // Missing expiry fields fill each other in. expires_in 3600 alone with nowSecs 1000 gives
  // expiresAt 4600. expires_at 1500 alone gives expiresIn 500, and an expires_at already past
  // gives 1. With neither field, the session gets an hour.
  if (s.expiresAt <= 0) s.expiresAt = nowSecs + (s.expiresIn > 0 ? s.expiresIn : 3600);
  if (s.expiresIn <= 0) s.expiresIn = std::max<qint64>(s.expiresAt - nowSecs, 1);
  if (const Json* user = jsonField(body, "user"); user && user->is_object()) {
    s.userId = textField(*user, "id");
    s.email = textField(*user, "email");
  }
  // All three identifiers are required; the email may be empty.
  if (s.accessToken.isEmpty() || s.refreshToken.isEmpty() || s.userId.isEmpty())
    return std::unexpected(QStringLiteral("the sign-in service answered without a session"));
  return s;
}

// Reads the flat layout that toStored writes, with user_id instead of a nested user. Expiry fields
// are not filled in here, so a stored session without them keeps 0. Unreadable bytes, or a missing
// token or user id, give no session rather than an error.
std::optional<AuthSession> AuthSession::fromStored(const QByteArray& bytes) {
  auto parsed = parseJson(bytes);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  AuthSession s;
  s.accessToken = textField(*parsed, "access_token");
  s.refreshToken = textField(*parsed, "refresh_token");
  s.expiresAt = intField(*parsed, "expires_at");
  s.expiresIn = intField(*parsed, "expires_in");
  s.userId = textField(*parsed, "user_id");
  s.email = textField(*parsed, "email");
  if (s.accessToken.isEmpty() || s.refreshToken.isEmpty() || s.userId.isEmpty()) return std::nullopt;
  return s;
}

QByteArray AuthSession::toStored() const {
  Json j = Json::object();
  j["access_token"] = toStdString(accessToken);
  j["refresh_token"] = toStdString(refreshToken);
  j["expires_at"] = expiresAt;
  j["expires_in"] = expiresIn;
  j["user_id"] = toStdString(userId);
  j["email"] = toStdString(email);
  return jsonCompact(j);
}

// ---- change counter ----

QByteArray SessionStore::revision() const {
  QFile f(QDir(_folder).filePath(QString::fromLatin1(kRevisionFile)));
  // Reads at most 64 bytes; a missing or unreadable file gives an empty value.
  return f.open(QIODevice::ReadOnly) ? f.read(64) : QByteArray();
}

void SessionStore::_bumpRevision() {
  QDir().mkpath(_folder);
  // QSaveFile replaces the counter only on commit, so a reader never sees a half-written value. If
  // the file cannot be opened, the counter stays as it was.
  QSaveFile f(QDir(_folder).filePath(QString::fromLatin1(kRevisionFile)));
  if (!f.open(QIODevice::WriteOnly)) return;
  // Time plus randomness: two writers never produce the same value.
  f.write(QByteArray::number(QDateTime::currentMSecsSinceEpoch()) + '-' +
          QByteArray::number(QRandomGenerator::global()->generate()));
  f.commit();
}

// ---- file ----

FileSessionStore::FileSessionStore(QString folder) : SessionStore(std::move(folder)) {}

QString FileSessionStore::path() const { return QDir(folder()).filePath(QString::fromLatin1(kSessionFile)); }

void FileSessionStore::load(StoreLoadDone done) {
  QFile f(path());
  // No file means signed out, not a failure.
  if (!f.exists()) return done(std::optional<AuthSession>());
  if (!f.open(QIODevice::ReadOnly)) return done(std::unexpected(f.errorString()));
  // At most 64 KiB is read. Bytes that do not parse into a full session also load as no session.
  done(AuthSession::fromStored(f.read(64 * 1024)));
}

void FileSessionStore::save(const AuthSession& session, StoreWriteDone done) {
  QDir().mkpath(folder());
  // Created user-only before any byte is written, synced, then renamed over the old file.
  const QString temp = path() + QStringLiteral(".tmp-") + QString::number(QRandomGenerator::global()->generate());
  {
    QFile f(temp);
    // NewOnly refuses an existing name, so two saves never share a temporary file. The random
    // suffix is made of decimal digits, the form that recoverStaleTemporaries accepts.
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
      return done(std::unexpected(f.errorString()));
    const QByteArray bytes = session.toStored();
    // A short write, a failed flush or a failed sync removes the temporary file, so no partial
    // session is left behind.
    if (f.write(bytes) != bytes.size() || !f.flush() || !syncFileToDisk(f.handle())) {
      f.close();
      f.remove();
      return done(std::unexpected(QStringLiteral("could not write the session file")));
    }
  }
  std::error_code error;
  // std::filesystem::rename replaces an existing session file in a single step.
  std::filesystem::rename(QFile::encodeName(temp).toStdString(), QFile::encodeName(path()).toStdString(), error);
  if (error) {
    QFile::remove(temp);
    return done(std::unexpected(QString::fromStdString(error.message())));
  }
  // syncFolderOf runs on the session file's folder after the rename, and the counter is bumped
  // only once the new file is in place.
  syncFolderOf(path());
  _bumpRevision();
  done({});
}

bool FileSessionStore::recoverStaleTemporaries() const {
  const auto isTemporary = [](QStringView suffix) {
    // Accepts "tmp-" followed by one or more digits and nothing else. "tmp-4821" passes, while
    // "tmp-" and "tmp-48a" do not.
    if (!suffix.startsWith(QLatin1String("tmp-")) || suffix.size() == 4) return false;
    for (const QChar c : suffix.mid(4))
      if (!c.isDigit()) return false;
    return true;
  };
  // A temporary file counts as complete when its bytes parse into a full session.
  const auto isComplete = [](const QByteArray& bytes) { return AuthSession::fromStored(bytes).has_value(); };
  return ::recoverStaleTemporaries(path(), isTemporary, isComplete);
}

void FileSessionStore::clear(StoreWriteDone done) {
  QFile f(path());
  // A missing file counts as already cleared; the counter is bumped either way.
  if (f.exists() && !f.remove()) return done(std::unexpected(f.errorString()));
  _bumpRevision();
  done({});
}

// ---- credential store ----

KeychainSessionStore::KeychainSessionStore(QString folder, QString service, QString key)
    : SessionStore(std::move(folder)), _service(std::move(service)), _key(std::move(key)) {}

void KeychainSessionStore::load(StoreLoadDone done) {
  auto* job = new QKeychain::ReadPasswordJob(_service);
  job->setAutoDelete(true);
  job->setKey(_key);
  QObject::connect(job, &QKeychain::Job::finished, job, [done](QKeychain::Job* j) {
    auto* read = static_cast<QKeychain::ReadPasswordJob*>(j);
    // A missing entry means no session, just as a missing file does.
    if (read->error() == QKeychain::EntryNotFound) return done(std::optional<AuthSession>());
    if (read->error() != QKeychain::NoError) return done(std::unexpected(read->errorString()));
    done(AuthSession::fromStored(read->binaryData()));
  });
  keepRunningWhenTheSessionBusEnds();
  job->start();
}

void KeychainSessionStore::save(const AuthSession& session, StoreWriteDone done) {
  auto* job = new QKeychain::WritePasswordJob(_service);
  job->setAutoDelete(true);
  job->setKey(_key);
  job->setBinaryData(session.toStored());
  QObject::connect(job, &QKeychain::Job::finished, job, [this, done](QKeychain::Job* j) {
    // The counter moves only after the credential store has accepted the write.
    if (j->error() != QKeychain::NoError) return done(std::unexpected(j->errorString()));
    _bumpRevision();
    done({});
  });
  keepRunningWhenTheSessionBusEnds();
  job->start();
}

void KeychainSessionStore::clear(StoreWriteDone done) {
  auto* job = new QKeychain::DeletePasswordJob(_service);
  job->setAutoDelete(true);
  job->setKey(_key);
  QObject::connect(job, &QKeychain::Job::finished, job, [this, done](QKeychain::Job* j) {
    // Deleting an entry that does not exist counts as success.
    if (j->error() != QKeychain::NoError && j->error() != QKeychain::EntryNotFound)
      return done(std::unexpected(j->errorString()));
    _bumpRevision();
    done({});
  });
  keepRunningWhenTheSessionBusEnds();
  job->start();
}

namespace {
// The flag is process-wide, so the fallback notice is logged once no matter how many stores are
// opened.
bool fallbackNoticeGiven = false;
}

void resetSessionStoreNoticeForTests() { fallbackNoticeGiven = false; }

namespace {

// A session the file kept while no credential service answered goes into the credential store
// now that one does, and the file goes once the store holds it. Of two sessions the one that
// expires later is kept. Should the store refuse it, the file stays in use: nobody is signed out.
void carryFileSessionOver(const QString& folder, std::optional<AuthSession> inStore,
                          std::shared_ptr<KeychainSessionStore> keychain,
                          std::function<void(std::shared_ptr<SessionStore>)> done) {
  auto file = std::make_shared<FileSessionStore>(folder);
  const auto removeFile = [file] {
    if (QFile::remove(file->path())) syncFolderOf(file->path());
  };
  file->load([=](std::expected<std::optional<AuthSession>, QString> kept) {
    // No file session, or a file that cannot be read, leaves the credential store as it is.
    if (!kept || !*kept) return done(keychain);
    // Compares expiry times. With 5000 in the store and 4000 in the file, the file is stale and is
    // removed. With 6000 in the file, the file session is copied into the store first.
    if (inStore && inStore->expiresAt >= (*kept)->expiresAt) {
      removeFile();
      return done(keychain);
    }
    keychain->save(**kept, [=](std::expected<void, QString> saved) {
      if (!saved) {
        qbLog(QStringLiteral("[swm] the credential service did not take the sign-in session; it stays in its user-only file: ") +
              saved.error());
        // The file store is handed back, so the session stays usable.
        return done(file);
      }
      removeFile();
      qbLog(QStringLiteral("[swm] the sign-in session moved from its user-only file into the credential service"));
      done(keychain);
    });
  });
}

}  // namespace

void openSessionStore(const QString& folder, std::function<void(std::shared_ptr<SessionStore>)> done) {
  auto keychain = std::make_shared<KeychainSessionStore>(folder);
  // Set by whichever of the timer and the read job ends first; the other then does nothing, so
  // done runs once.
  auto finished = std::make_shared<bool>(false);
  auto useFile = [folder, done, finished] {
    if (*finished) return;
    *finished = true;
    if (!fallbackNoticeGiven) {
      fallbackNoticeGiven = true;
      qbLog(QStringLiteral("[swm] no credential service reachable; the sign-in session is kept in a user-only file"));
    }
    done(std::make_shared<FileSessionStore>(folder));
  };
  // A credential service that does not answer within a few seconds counts as unreachable.
  auto* timer = new QTimer;
  timer->setSingleShot(true);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, useFile] { useFile(); timer->deleteLater(); });
  timer->start(3000);
  // The probe reads the same service and key as a default KeychainSessionStore, so its answer is
  // the session that store would load.
  auto* read = new QKeychain::ReadPasswordJob(QStringLiteral("QuorbiFocus"));
  read->setAutoDelete(true);
  read->setKey(QStringLiteral("backend-session"));
  QObject::connect(read, &QKeychain::Job::finished, read,
                   [folder, keychain, done, finished, useFile, timer = QPointer<QTimer>(timer)](QKeychain::Job* j) {
                     // The timer is discarded as soon as the job answers. The QPointer covers the
                     // case where the timer already deleted itself after a timeout.
                     if (timer) timer->deleteLater();
                     // An absent entry still shows that the service answers, so both outcomes
                     // choose the credential store.
                     if (j->error() == QKeychain::NoError || j->error() == QKeychain::EntryNotFound) {
                       if (*finished) return;
                       *finished = true;
                       std::optional<AuthSession> inStore;
                       if (j->error() == QKeychain::NoError)
                         inStore = AuthSession::fromStored(static_cast<QKeychain::ReadPasswordJob*>(j)->binaryData());
                       return carryFileSessionOver(folder, std::move(inStore), keychain, done);
                     }
                     // Any other error falls back to the file, unless the timeout has already done
                     // so.
                     useFile();
                   });
  keepRunningWhenTheSessionBusEnds();
  read->start();
}
