// The service and client without a backend: guards before ready, the shared session store,
// and a start-up against a backend that accepts connections and never answers.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include "core/study_with_me/study_with_me.h"
#include "hostile_json.h"
#include "shell/app_entry.h"
#include "temp_home.h"

namespace {
// The tokens carry the user's name, so a test can tell which session a store returned. expiresAt
// is in epoch seconds given by the caller, and expiresIn is always 3600.
AuthSession sessionFor(const QString& user, qint64 expiresAt) {
  AuthSession s;
  s.accessToken = "access-" + user;
  s.refreshToken = "refresh-" + user;
  s.expiresAt = expiresAt;
  s.expiresIn = 3600;
  s.userId = user;
  return s;
}

// The helper needs the store to answer before save returns. A failed ASSERT in the callback only
// leaves the lambda, so the done check is what stops the helper when the callback failed or never
// ran.
void saveNow(SessionStore& store, const AuthSession& s) {
  bool done = false;
  store.save(s, [&](auto r) {
    ASSERT_TRUE(r);
    done = true;
  });
  ASSERT_TRUE(done);
}

// Accepts every connection and never writes a byte.
class StalledServer : public QTcpServer {
 public:
  StalledServer() {
    // Sockets are kept in held so their connections stay open and tests can count them. Port 0
    // lets the system pick a free port.
    connect(this, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* s = nextPendingConnection()) held.append(s);
    });
    listen(QHostAddress::LocalHost, 0);
  }
  QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(serverPort())); }
  QList<QTcpSocket*> held;
};

struct LogCapture {
  // The list is static because qInstallMessageHandler takes a plain function pointer, which only a
  // capture-free lambda converts to. The constructor clears it, and the destructor puts back the
  // handler found at construction.
  static inline QStringList lines;
  LogCapture() {
    lines.clear();
    previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) { lines.append(m); });
  }
  ~LogCapture() { qInstallMessageHandler(previous); }
  bool contains(const QString& prefix) const {
    for (const QString& l : lines)
      if (l.startsWith(prefix)) return true;
    return false;
  }
  QtMessageHandler previous;
};
}  // namespace

TEST(StudyWithMeGuards, NothingIsSentBeforeReady) {
  StalledServer server;
  QTemporaryDir dir;
  // The client is made but never initialised, so the service attached to it is not ready. Each
  // call below must answer at once, without a request.
  BackendClient::Options options;
  options.config.baseUrl = server.url();
  options.store = std::make_shared<FileSessionStore>(dir.path());
  auto* client = new BackendClient(options);
  StudyWithMeService service;
  service.attachClient(client);

  std::optional<QString> error;
  // The padded address is refused all the same.
  service.requestSignInCode(" a@b.c ", [&](auto r) { error = r ? QString() : r.error(); });
  EXPECT_EQ(error, "Supabase not initialised");
  error.reset();
  service.verifyOtp("a@b.c", "123456", [&](auto r) { error = r ? QString() : r.error(); });
  EXPECT_EQ(error, "Supabase not initialised");
  bool looked = false;
  // Lookups answer with a neutral value instead of an error: an empty preview, or default stats.
  service.lookupProfileByCode("prof-abcdef", [&](auto preview) {
    looked = true;
    EXPECT_FALSE(preview);
  });
  EXPECT_TRUE(looked);
  bool stats = false;
  service.loadFriendStats("x", [&](FriendStats s) {
    stats = true;
    EXPECT_EQ(s, FriendStats());
  });
  EXPECT_TRUE(stats);
  QTest::qWait(50);  // a request, had one gone out, would have reached the server
  EXPECT_TRUE(server.held.isEmpty());  // not one connection

  // Without a backend client the operations say so.
  StudyWithMeService bare;
  // A service with no client gives a different message from one whose client is not initialised.
  bare.setPresence(PresenceMode::online, [&](auto r) { error = r ? QString() : r.error(); });
  EXPECT_EQ(error, "Supabase client not initialised");
}

TEST(StudyWithMeGuards, AvatarRangeIsCheckedBeforeAnyRequest) {
  StalledServer server;
  QTemporaryDir dir;
  auto store = std::make_shared<FileSessionStore>(dir.path());
  // A session valid for an hour lets initialize finish at once from the store, as the assert right
  // after it requires.
  saveNow(*store, sessionFor("u1", QDateTime::currentSecsSinceEpoch() + 3600));
  BackendClient::Options options;
  options.config.baseUrl = server.url();
  options.store = store;
  auto* client = new BackendClient(options);
  bool initialised = false;
  client->initialize([&](auto r) { initialised = bool(r); });
  ASSERT_TRUE(initialised);
  StudyWithMeService service;
  service.attachClient(client);
  // These are both sides of the 1..50 range and a negative value, and each is refused
  // synchronously.
  for (int bad : {0, 51, -1}) {
    std::optional<QString> error;
    service.updateAvatarId(bad, [&](auto r) { error = r ? QString() : r.error(); });
    EXPECT_EQ(error, "avatar_id must be 1..50 or null") << bad;
  }
  std::optional<QString> error;
  // u1 is the signed-in user, so this is a request to oneself.
  service.sendFriendRequest("u1", [&](auto r) { error = r ? QString() : r.error(); });
  EXPECT_EQ(error, "Can't add yourself.");
  bool blank = false;
  // A blank name succeeds without any request.
  service.updateDisplayName("   ", [&](auto r) { blank = bool(r); });
  EXPECT_TRUE(blank);
  bool none = false;
  service.sendSessionInvites(60, {}, true, std::nullopt, [&](auto r) { none = r && r->isEmpty(); });
  EXPECT_TRUE(none);  // not ready: the neutral value
  QTest::qWait(50);  // a request, had one gone out, would have reached the server
  EXPECT_TRUE(server.held.isEmpty());
}

TEST(SessionStoreFile, UserOnlyAndSharedBetweenProcesses) {
  QTemporaryDir dir;
  FileSessionStore mine(dir.path());
  FileSessionStore theirs(dir.path());
  const QByteArray before = theirs.revision();
  // Two stores on one folder stand for two processes. A save by one changes the revision the other
  // sees, and the file gets no group or other permission bits.
  saveNow(mine, sessionFor("u1", 2000000000));
  EXPECT_EQ(QFileInfo(mine.path()).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                                    QFileDevice::WriteGroup | QFileDevice::WriteOther),
            QFileDevice::Permissions());
  EXPECT_NE(theirs.revision(), before);
  std::optional<AuthSession> read;
  theirs.load([&](auto r) { read = r ? *r : std::nullopt; });
  ASSERT_TRUE(read);
  EXPECT_EQ(read->refreshToken, "refresh-u1");
  // A stored record that holds only an access token is rejected.
  EXPECT_FALSE(AuthSession::fromStored("{\"access_token\":\"a\"}"));
}

TEST(SessionStoreFile, ASaveLeavesNoTemporaryAndInterruptedOnesAreCleanedAtStart) {
  const QByteArray newer = sessionFor("u2", 2000000000).toStored();
  struct Case {
    const char* name;
    QByteArray temp;
    qint64 tempAge;  // seconds; the file itself is 100 s old
    QString refreshToken;
  };
  // A temporary is the store file's name plus .tmp- and a number. With the file 100 s old, a
  // complete temporary 10 s old is newer and replaces it. One 200 s old is older and is removed. A
  // half-written one is removed, and the old file is kept.
  const Case cases[] = {
      {"a complete newer save takes the file's place", newer, 10, "refresh-u2"},
      {"an older one goes", newer, 200, "refresh-u1"},
      {"a cut-short one goes", newer.left(newer.size() / 2), 10, "refresh-u1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    FileSessionStore store(dir.path());
    saveNow(store, sessionFor("u1", 2000000000));
    EXPECT_TRUE(QDir(dir.path()).entryList({"swm_session.json.tmp-*"}).isEmpty());
    // The file is opened read-write because setFileTime acts on an open file. A failed ASSERT here
    // ends only the lambda.
    const auto age = [](const QString& path, qint64 seconds) {
      QFile f(path);
      ASSERT_TRUE(f.open(QIODevice::ReadWrite));
      f.setFileTime(QDateTime::currentDateTime().addSecs(-seconds), QFileDevice::FileModificationTime);
    };
    age(store.path(), 100);
    const QString temp = store.path() + ".tmp-123456";
    QFile f(temp);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(c.temp);
    f.close();
    age(temp, c.tempAge);
    // Recovery must leave this file in place, as the last check expects.
    TempHome::writeFile(store.path() + ".tmp-notmine", "x");

    store.recoverStaleTemporaries();
    std::optional<AuthSession> read;
    store.load([&](auto r) { read = r ? *r : std::nullopt; });
    ASSERT_TRUE(read);
    EXPECT_EQ(read->refreshToken, c.refreshToken);
    EXPECT_EQ(QDir(dir.path()).entryList({"swm_session.json.tmp-*"}), QStringList{"swm_session.json.tmp-notmine"});
  }
}

TEST(SessionStoreFile, HostileFilesReadAsNoSession) {
  QTemporaryDir dir;
  FileSessionStore store(dir.path());
  const QByteArray good = sessionFor("u1", 2000000000).toStored();
  for (const HostileText& c : hostileVariants(good)) {
    SCOPED_TRACE(c.name);
    TempHome::writeFile(store.path(), c.bytes);
    bool loaded = false;
    // Success here means no error and no session, so each hostile variant of a good record reads
    // as signed out.
    store.load([&](auto r) { loaded = r && !*r; });
    EXPECT_TRUE(loaded);
  }
}

// The other process's changes arrive by the folder's change events; the timed look is only
// for a store whose folder cannot be watched (here: not there yet), and stops once it can.
TEST(BackendClientSession, SignOutAndSignInOfTheOtherProcessArrive) {
  struct Case {
    const char* name;
    bool folderAtStart;
    // An hour-long interval means only change events can deliver within the waits below. 20 ms is
    // for the folder that does not exist yet.
    int watchMs;
  } cases[] = {
      {"folder watched: no timed look", true, 3600 * 1000},
      {"no folder yet: timed look until there is one", false, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir base;
    // The folder under the temporary base does not exist until a save creates it.
    const QString folder = base.filePath(QStringLiteral("store"));
    auto store = std::make_shared<FileSessionStore>(folder);
    if (c.folderAtStart) saveNow(*store, sessionFor("u1", QDateTime::currentSecsSinceEpoch() + 3600));
    BackendClient::Options options;
    options.store = store;
    options.storeWatchMs = c.watchMs;
    BackendClient client(options);
    bool initialised = false;
    client.initialize([&](auto r) { initialised = bool(r); });
    ASSERT_TRUE(initialised);
    ASSERT_EQ(client.currentSession().has_value(), c.folderAtStart);
    QSignalSpy events(&client, &BackendClient::authStateChanged);

    FileSessionStore other(folder);
    if (!c.folderAtStart) {
      saveNow(other, sessionFor("u1", QDateTime::currentSecsSinceEpoch() + 3600));
      ASSERT_TRUE(QTest::qWaitFor([&] { return client.currentSession().has_value(); }, 2000));
      ASSERT_EQ(events.count(), 1);
      // takeFirst empties the spy, so the later event checks count from zero.
      EXPECT_EQ(events.takeFirst().at(0).value<AuthEvent>(), AuthEvent::signedIn);
    }
    // The other process rotates the tokens: adopted without a sign-in event.
    AuthSession rotated = sessionFor("u1", QDateTime::currentSecsSinceEpoch() + 7200);
    rotated.refreshToken = "refresh-2";
    saveNow(other, rotated);
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.currentSession()->refreshToken == "refresh-2"; }, 2000));
    EXPECT_EQ(events.count(), 0);

    other.clear([](auto) {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !client.currentSession(); }, 2000));
    ASSERT_EQ(events.count(), 1);
    // Clearing the file signs the client out with exactly one signedOut event.
    EXPECT_EQ(events.at(0).at(0).value<AuthEvent>(), AuthEvent::signedOut);

    saveNow(other, sessionFor("u2", QDateTime::currentSecsSinceEpoch() + 3600));
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.currentSession().has_value(); }, 2000));
    EXPECT_EQ(client.currentSession()->userId, "u2");
    // A different user arriving is a new sign-in, the spy's second event.
    EXPECT_EQ(events.at(1).at(0).value<AuthEvent>(), AuthEvent::signedIn);
  }
}

TEST(StudyWithMeStartup, StalledBackendGivesBoundedStartup) {
  LogCapture log;
  StalledServer server;
  QTemporaryDir dir;
  auto store = std::make_shared<FileSessionStore>(dir.path());
  // An expired session: the start-up first tries to refresh it.
  saveNow(*store, sessionFor("u1", QDateTime::currentSecsSinceEpoch() - 10));

  StudyWithMeService service;
  BackendConfig config;
  config.baseUrl = server.url();
  bool started = false;
  QElapsedTimer elapsed;
  elapsed.start();
  // The start callback must come within the 10 s wait and under 8 s of wall time, even though the
  // server never answers.
  initStudyWithMeService(service, config, dir.path(), 3000, [&] { started = true; }, 300);
  ASSERT_TRUE(QTest::qWaitFor([&] { return started; }, 10000));
  EXPECT_LT(elapsed.elapsed(), 8000);
  EXPECT_TRUE(service.ready());
  ASSERT_TRUE(service.client());
  // The refresh timed out, so the session is kept for later rather than thrown away.
  EXPECT_TRUE(service.client()->currentSession());
  // No profile was loaded, yet requests did reach the server, and their failures show up in the
  // log.
  EXPECT_FALSE(service.me.value());
  EXPECT_FALSE(server.held.isEmpty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return log.contains("[swm] _loadPeerSessions failed: "); }, 5000));
  EXPECT_TRUE(log.contains("[swm] _loadMyProfile failed: request timed out"));
}

TEST(StudyWithMeStartup, BadAddressIsLoggedAndLeavesTheServiceNotReady) {
  LogCapture log;
  QTemporaryDir dir;
  StudyWithMeService service;
  BackendConfig config;
  // An ftp address is rejected at init. The start callback still runs, and the service stays not
  // ready.
  config.baseUrl = QUrl(QStringLiteral("ftp://example.invalid"));
  bool started = false;
  initStudyWithMeService(service, config, dir.path(), 3000, [&] { started = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return started; }, 5000));
  EXPECT_FALSE(service.ready());
  EXPECT_TRUE(log.contains("[swm] Supabase init failed: invalid backend address"));
}

TEST(SessionStoreChoice, WithoutACredentialServiceTheFileIsUsedAndSaidOnce) {
  LogCapture log;
  // No session bus at all: neither Secret Service nor KWallet can answer.
  const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
  // The variable's old value is put back after the second open.
  qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent-bus-for-test");
  // This clears the once-only notice state, so an earlier test cannot hide the message.
  resetSessionStoreNoticeForTests();
  QTemporaryDir dir;
  std::shared_ptr<SessionStore> chosen;
  openSessionStore(dir.path(), [&](std::shared_ptr<SessionStore> s) { chosen = std::move(s); });
  ASSERT_TRUE(QTest::qWaitFor([&] { return chosen != nullptr; }, 6000));
  EXPECT_EQ(chosen->kind(), "file");
  std::shared_ptr<SessionStore> again;
  openSessionStore(dir.path(), [&](std::shared_ptr<SessionStore> s) { again = std::move(s); });
  ASSERT_TRUE(QTest::qWaitFor([&] { return again != nullptr; }, 6000));
  qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
  // count matches whole lines, so the notice must appear exactly once across both opens.
  EXPECT_EQ(LogCapture::lines.count(
                "[swm] no credential service reachable; the sign-in session is kept in a user-only file"),
            1);
}
