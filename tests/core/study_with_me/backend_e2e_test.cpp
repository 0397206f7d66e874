// Two users against the local stand-in backend (QB_BACKEND_URL, QB_BACKEND_KEY and the
// e-mail outbox QB_BACKEND_OUTBOX, set by the test set-up).
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include "standin_users.h"

namespace {
using namespace standin;

class BackendEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(env.complete()) << "QB_BACKEND_URL, QB_BACKEND_KEY or QB_BACKEND_OUTBOX not set (scripts/run-tests sets them)";
  }
  Env env;
  QTemporaryDir dirA, dirB;
};
}  // namespace

TEST_F(BackendEndToEnd, TwoUsersBecomeFriendsAndStudyTogether) {
  User ann(env, dirA.path()), bob(env, dirB.path());
  ann.signIn(env, uniqueEmail("ann"));
  bob.signIn(env, uniqueEmail("bob"));
  ASSERT_FALSE(ann.me()->shareCode.isEmpty());

  // Names and share-code lookup.
  ASSERT_TRUE(awaitVoid([&](auto d) { ann.service->updateDisplayName("  Ann  ", d); }));
  EXPECT_EQ(ann.me()->displayName, "Ann");
  auto match = awaitValue<std::expected<std::optional<ShareCodeMatch>, QString>>(
      [&](auto d) { bob.service->lookupShareCode(" " + ann.me()->shareCode + " ", d); });
  ASSERT_TRUE(match && *match && **match);
  EXPECT_EQ((**match)->id, ann.id());
  EXPECT_EQ((**match)->displayName, "Ann");
  auto nobody = awaitValue<std::expected<std::optional<ShareCodeMatch>, QString>>(
      [&](auto d) { bob.service->lookupShareCode("no-such-code\",)(", d); });
  ASSERT_TRUE(nobody && *nobody);
  EXPECT_FALSE(**nobody);

  // Quotes, commas, parentheses and % in filter values stay data on the server too.
  const QString hostile = QStringLiteral("A\"n,n) (x%25 or=1");
  ASSERT_TRUE(awaitVoid([&](auto d) { ann.service->updateDisplayName(hostile, d); }));
  auto byName = awaitValue<BackendResult>([&](auto d) {
    ann.service->client()->select("profiles", PgQuery().select("id,display_name").eq("display_name", hostile), d);
  });
  ASSERT_TRUE(byName && *byName) << (byName && !*byName ? byName->error().toStdString() : "");
  ASSERT_EQ((*byName)->size(), 1u);
  EXPECT_EQ(toQString((**byName)[0]["display_name"]), hostile);
  auto byList = awaitValue<BackendResult>([&](auto d) {
    ann.service->client()->select(
        "profiles", PgQuery().select("id").anyOf({{"display_name", "in", {"\\", hostile, "x\",y"}}, {"id", "eq", {ann.id()}}}), d);
  });
  ASSERT_TRUE(byList && *byList) << (byList && !*byList ? byList->error().toStdString() : "");
  ASSERT_EQ((*byList)->size(), 1u);
  ASSERT_TRUE(awaitVoid([&](auto d) { ann.service->updateDisplayName("Ann", d); }));

  // Friend request, seen live by the other side, and accepted.
  ASSERT_TRUE(awaitVoid([&](auto d) { bob.service->sendFriendRequest(ann.id(), d); }));
  // The request's own reload may give way to a newer one (the insert's realtime event), which
  // publishes a moment later.
  ASSERT_TRUE(QTest::qWaitFor([&] { return bob.friendEdge(ann.id()) != nullptr; }, kLive));
  EXPECT_TRUE(bob.friendEdge(ann.id())->isOutgoing());
  ASSERT_TRUE(QTest::qWaitFor([&] { return ann.friendEdge(bob.id()) != nullptr; }, kLive));
  const FriendEdge incoming = *ann.friendEdge(bob.id());
  EXPECT_TRUE(incoming.isIncoming());
  EXPECT_EQ(incoming.userA, std::min(ann.id(), bob.id()));
  ASSERT_TRUE(awaitVoid([&](auto d) { ann.service->acceptFriendRequest(incoming, d); }));
  ASSERT_TRUE(QTest::qWaitFor([&] { return bob.friendEdge(ann.id()) && bob.friendEdge(ann.id())->acceptedAt; }, kLive));

  // Presence: the heartbeat makes Ann online for Bob; invisible is seen too.
  ASSERT_TRUE(QTest::qWaitFor([&] { return bob.friendEdge(ann.id())->effectiveOnlineAt(QDateTime::currentDateTime()); }, kLive));
  ASSERT_TRUE(awaitVoid([&](auto d) { ann.service->setPresence(PresenceMode::invisible, d); }));
  EXPECT_EQ(ann.me()->presence, PresenceMode::invisible);
  ASSERT_TRUE(QTest::qWaitFor([&] { return bob.friendEdge(ann.id())->presence == PresenceMode::invisible; }, kLive));
  ASSERT_TRUE(awaitVoid([&](auto d) { ann.service->setPresence(PresenceMode::online, d); }));
  ASSERT_TRUE(awaitVoid([&](auto d) { ann.service->updateStatusText(QString(100, QLatin1Char('s')), d); }));
  EXPECT_EQ(ann.me()->statusText.size(), 80);
  ASSERT_TRUE(awaitVoid([&](auto d) { ann.service->updateAvatarId(7, d); }));
  ASSERT_TRUE(QTest::qWaitFor([&] { return bob.friendEdge(ann.id())->avatarId == 7; }, kLive));

  // A session: start, pause and end, each seen by Bob through realtime.
  const QDateTime started = QDateTime::currentDateTimeUtc().addSecs(-100);
  ASSERT_TRUE(awaitVoid([&](auto d) { ann.service->broadcastSessionStart(true, 1500, "study", QStringLiteral("Deep work"), started, d); }));
  ASSERT_TRUE(QTest::qWaitFor([&] { return bob.peer(ann.id()) != nullptr; }, kLive));
  EXPECT_EQ(bob.peer(ann.id())->profileName, "Deep work");
  EXPECT_NEAR(bob.peer(ann.id())->remainingAt(QDateTime::currentDateTimeUtc()), 1400, 5);
  ASSERT_TRUE(awaitVoid([&](auto d) { ann.service->broadcastSessionPause(d); }));
  ASSERT_TRUE(QTest::qWaitFor([&] { return bob.peer(ann.id()) && bob.peer(ann.id())->pausedAt; }, kLive));
  ASSERT_TRUE(awaitVoid([&](auto d) { ann.service->broadcastSessionEnd(false, d); }));
  ASSERT_TRUE(QTest::qWaitFor([&] { return bob.peer(ann.id()) == nullptr; }, kLive));

  // An invite accepted by Bob makes him Ann's guest.
  ASSERT_TRUE(awaitVoid([&](auto d) { ann.service->broadcastSessionStart(true, 1500, "study", std::nullopt, QDateTime::currentDateTimeUtc(), d); }));
  auto ids = awaitValue<std::expected<QStringList, QString>>(
      [&](auto d) { ann.service->sendSessionInvites(1500, {bob.id()}, true, QStringLiteral("Deep work"), d); });
  ASSERT_TRUE(ids && *ids);
  ASSERT_EQ((*ids)->size(), 1);
  const QString inviteId = (*ids)->front();
  EXPECT_EQ(ann.service->outgoingInvites.value()->size(), 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return bob.service->incomingInvites.value()->size() == 1; }, kLive));
  EXPECT_EQ(bob.service->incomingInvites.value()->front().id, inviteId);
  // Ann cannot answer her own invite: nothing matches, nothing changes, and she is told so.
  EXPECT_FALSE(awaitVoid([&](auto d) { ann.service->respondToInvite(inviteId, true, d); }));
  EXPECT_TRUE(ann.service->acceptedGuests.value()->isEmpty());
  ASSERT_TRUE(awaitVoid([&](auto d) { bob.service->respondToInvite(inviteId, true, d); }));
  EXPECT_TRUE(bob.service->incomingInvites.value()->isEmpty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return ann.service->acceptedGuests.value()->size() == 1; }, kLive));
  EXPECT_EQ(ann.service->acceptedGuests.value()->front().guestId, bob.id());
  ASSERT_TRUE(QTest::qWaitFor([&] { return bob.peer(ann.id()) && bob.peer(ann.id())->guestCount == 1; }, kLive));
  ASSERT_TRUE(awaitVoid([&](auto d) { bob.service->leaveAcceptedInvitesAsGuest(d); }));
  ASSERT_TRUE(QTest::qWaitFor([&] { return ann.service->acceptedGuests.value()->isEmpty(); }, kLive));

  // A join request from Bob, declined by Ann.
  auto request = awaitValue<std::expected<std::optional<QString>, QString>>(
      [&](auto d) { bob.service->sendJoinRequest(1200, ann.id(), true, std::nullopt, d); });
  ASSERT_TRUE(request && *request && **request);
  ASSERT_TRUE(QTest::qWaitFor([&] { return ann.service->incomingInvites.value()->size() == 1; }, kLive));
  const SessionInvite joinRequest = ann.service->incomingInvites.value()->front();
  EXPECT_TRUE(joinRequest.isRequest);
  EXPECT_EQ(joinRequest.id, **request);
  ASSERT_TRUE(awaitVoid([&](auto d) { ann.service->respondToInvite(joinRequest.id, false, d); }));
  EXPECT_TRUE(ann.service->incomingInvites.value()->isEmpty());
  EXPECT_TRUE(ann.service->acceptedGuests.value()->isEmpty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return bob.service->outgoingInvites.value()->isEmpty(); }, kLive));
  ASSERT_TRUE(awaitVoid([&](auto d) { ann.service->broadcastSessionEnd(true, d); }));

  // Daily counts, read back as Bob's view of Ann's statistics.
  FocusCounts block;
  block.seconds = 1500;
  block.studyBlocks = 1;
  block.warnings = 2;
  block.recoveries = 1;
  ASSERT_TRUE(awaitVoid([&](auto d) { ann.service->addDayCounts(block, d); }));
  FocusCounts brk;
  brk.breaks = 1;
  ASSERT_TRUE(awaitVoid([&](auto d) { ann.service->addDayCounts(brk, d); }));
  ASSERT_TRUE(awaitVoid([&](auto d) { ann.service->addDayCounts(block, d); }));
  auto stats = awaitValue<FriendStats>([&](auto d) { bob.service->loadFriendStats(ann.id(), d); });
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->today, (FocusCounts{3000, 2, 1, 4, 2}));
  EXPECT_EQ(stats->streak, 1);
  EXPECT_EQ(stats->last7[6], 3000);

  // A profile published by Ann and imported by Bob.
  FocusProfile profile;
  profile.name = QStringLiteral("Anatomy");
  profile.studyMinutes = 50;
  profile.breakMinutes = 10;
  profile.allowedTerms = {QStringLiteral("bones"), QStringLiteral("a, \"quoted\" (term)")};
  auto code = awaitValue<std::expected<QString, QString>>([&](auto d) { ann.service->publishProfile("Ann", profile, d); });
  ASSERT_TRUE(code && *code) << (code && !*code ? code->error().toStdString() : "");
  EXPECT_TRUE((*code)->startsWith("prof-"));
  EXPECT_EQ((*code)->size(), 11);
  auto preview = awaitValue<std::optional<SharedProfilePreview>>(
      [&](auto d) { bob.service->lookupProfileByCode("  " + **code + "\n", d); });
  ASSERT_TRUE(preview && *preview);
  EXPECT_EQ((*preview)->authorDisplayName, "Ann");
  const FocusProfile imported = (*preview)->toLocalProfile();
  EXPECT_EQ(imported.name, "Anatomy");
  EXPECT_EQ(imported.studyMinutes, 50);
  EXPECT_EQ(imported.allowedTerms, profile.allowedTerms);
  // Bob cannot withdraw Ann's profile; Ann can.
  ASSERT_TRUE(awaitVoid([&](auto d) { bob.service->unpublishProfile(**code, d); }));
  auto still = awaitValue<std::optional<SharedProfilePreview>>([&](auto d) { bob.service->lookupProfileByCode(**code, d); });
  ASSERT_TRUE(still && *still);
  ASSERT_TRUE(awaitVoid([&](auto d) { ann.service->unpublishProfile(**code, d); }));
  auto gone = awaitValue<std::optional<SharedProfilePreview>>([&](auto d) { bob.service->lookupProfileByCode(**code, d); });
  ASSERT_TRUE(gone);
  EXPECT_FALSE(*gone);

  // Private statistics: Bob no longer reads Ann's days.
  ASSERT_TRUE(awaitVoid([&](auto d) { ann.service->setStatsPrivate(true, d); }));
  auto hidden = awaitValue<FriendStats>([&](auto d) { bob.service->loadFriendStats(ann.id(), d); });
  ASSERT_TRUE(hidden);
  EXPECT_EQ(hidden->allTime.seconds, 0);

  // Removing the friendship reaches both; signing out empties everything.
  ASSERT_TRUE(awaitVoid([&](auto d) { bob.service->removeFriend(*bob.friendEdge(ann.id()), d); }));
  EXPECT_TRUE(bob.service->friends.value()->isEmpty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return ann.service->friends.value()->isEmpty(); }, kLive));
  ASSERT_TRUE(awaitVoid([&](auto d) { bob.service->signOut(d); }));
  EXPECT_FALSE(bob.me());
  EXPECT_TRUE(bob.service->friends.value()->isEmpty());
  EXPECT_TRUE(bob.service->peerSessions.value()->isEmpty());
  EXPECT_TRUE(bob.service->incomingInvites.value()->isEmpty());
}

TEST_F(BackendEndToEnd, WrongCodeIsRefusedAndOwnRowsOnly) {
  User cat(env, dirA.path());
  const QString email = uniqueEmail("cat");
  ASSERT_TRUE(awaitVoid([&](auto d) { cat.service->requestSignInCode(email, d); }));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !codeFor(env, email).isEmpty(); }, 5000));
  const QString code = codeFor(env, email);
  const QString wrong = code == "000000" ? QStringLiteral("111111") : QStringLiteral("000000");
  auto refused = awaitVoid([&](auto d) { cat.service->verifyOtp(email, wrong, d); });
  EXPECT_FALSE(refused);
  EXPECT_FALSE(cat.me());
  auto verified = awaitVoid([&](auto d) { cat.service->verifyOtp(email, code, d); });
  ASSERT_TRUE(verified) << verified.error().toStdString();
  ASSERT_TRUE(QTest::qWaitFor([&] { return cat.me() != nullptr; }, 15000));

  // Nothing to pause for a user who never announced: the update matches no row and is not a success.
  // (It is logged and swallowed by the announcement operation.)
  ASSERT_TRUE(awaitVoid([&](auto d) { cat.service->broadcastSessionPause(d); }));
  // A friend request to a user id that does not exist is refused by the backend.
  auto bogus = awaitVoid([&](auto d) { cat.service->sendFriendRequest(QStringLiteral("00000000-0000-0000-0000-000000000000"), d); });
  EXPECT_FALSE(bogus);
}

TEST_F(BackendEndToEnd, ShortLivedTokensRefreshInTwoProcessesSharingOneStore) {
  QTemporaryDir shared;
  // Both refresh every 700 ms: with rotating refresh tokens, an unshared refresh would make
  // one of them reuse a spent token and sign both out.
  User main(env, shared.path(), 700);
  User widget(env, shared.path(), 700);
  int signedOut = 0;
  for (User* u : {&main, &widget})
    u->service->me.addListener([&signedOut, u] {
      if (!u->service->me.value()) ++signedOut;
    });
  main.signIn(env, uniqueEmail("dan"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return widget.me() != nullptr; }, 10000)) << "the second process never saw the sign-in";
  // Eight refreshes between them, or a sign-out.
  QSet<QString> tokens;
  EXPECT_TRUE(QTest::qWaitFor([&] {
    for (User* u : {&main, &widget})
      if (const auto session = u->service->client()->currentSession()) tokens.insert(session->accessToken);
    return tokens.size() > 8 || signedOut > 0;
  }, 30000)) << tokens.size() << " sessions";
  EXPECT_EQ(signedOut, 0);
  ASSERT_TRUE(main.service->client()->currentSession());
  ASSERT_TRUE(widget.service->client()->currentSession());
  // Both still work with the backend.
  EXPECT_TRUE(awaitVoid([&](auto d) { main.service->updateStatusText("main", d); }));
  EXPECT_TRUE(awaitVoid([&](auto d) { widget.service->updateStatusText("widget", d); }));
  EXPECT_EQ(widget.me()->statusText, "widget");

  // A sign-out in one process reaches the other.
  ASSERT_TRUE(awaitVoid([&](auto d) { main.service->signOut(d); }));
  ASSERT_TRUE(QTest::qWaitFor([&] { return widget.me() == nullptr; }, 5000));
  EXPECT_FALSE(widget.service->client()->currentSession());
}

TEST_F(BackendEndToEnd, TokensThatExpireInSecondsAreRenewedByBothProcesses) {
  // A stand-in of its own on the same database, issuing access tokens that live 4 s.
  const QString bin = qEnvironmentVariable("QB_BACKEND_BIN");
  const QString pgHost = qEnvironmentVariable("QB_PG_HOST");
  ASSERT_FALSE(bin.isEmpty() || pgHost.isEmpty()) << "QB_BACKEND_BIN or QB_PG_HOST not set (scripts/run-tests sets them)";
  QTemporaryDir data;
  QProcess standin;
  standin.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  standin.start(bin, {"--db-host", pgHost, "--db-port", qEnvironmentVariable("QB_PG_PORT", "5432"), "--db-name",
                      qEnvironmentVariable("QB_PG_DB", "quorbi"), "--data", data.path(), "--port", "0", "--port-file",
                      data.filePath("port"), "--jwt-expiry", "4", "--publishable-key", env.key});
  struct Stop {
    QProcess& process;
    ~Stop() {
      process.terminate();
      process.waitForFinished(5000);
    }
  } stop{standin};
  ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(data.filePath("port")).size() > 0; }, 10000));
  QFile portFile(data.filePath("port"));
  ASSERT_TRUE(portFile.open(QIODevice::ReadOnly));
  Env shortLived = env;
  shortLived.url = QStringLiteral("http://127.0.0.1:%1").arg(QString::fromLatin1(portFile.readAll().trimmed()));
  shortLived.outbox = data.filePath("outbox.jsonl");

  QTemporaryDir shared;
  User main(shortLived, shared.path()), widget(shortLived, shared.path());
  int signedOut = 0;
  for (User* u : {&main, &widget})
    u->service->me.addListener([&signedOut, u] {
      if (!u->service->me.value()) ++signedOut;
    });
  main.signIn(shortLived, uniqueEmail("eve"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return widget.me() != nullptr; }, 10000));
  const QString firstToken = main.service->client()->currentSession()->accessToken;
  // More than two lifetimes: a token of 4 s is refreshed 2 s before it ends, so five of them.
  QSet<QString> tokens;
  EXPECT_TRUE(QTest::qWaitFor([&] {
    if (const auto session = main.service->client()->currentSession()) tokens.insert(session->accessToken);
    return tokens.size() > 5 || signedOut > 0;
  }, 40000)) << tokens.size() << " sessions";
  EXPECT_EQ(signedOut, 0);
  ASSERT_TRUE(main.service->client()->currentSession());
  ASSERT_TRUE(widget.service->client()->currentSession());
  EXPECT_NE(main.service->client()->currentSession()->accessToken, firstToken);
  EXPECT_TRUE(awaitVoid([&](auto d) { widget.service->updateStatusText("still here", d); }));
  EXPECT_TRUE(awaitVoid([&](auto d) { main.service->updateStatusText("me too", d); }));
}

// The server drops a heartbeat that would tell friends an invisible user is online; that is
// no failure.
TEST_F(BackendEndToEnd, HeartbeatsWhileInvisibleAreNoFailures) {
  static QStringList lines;
  lines.clear();
  const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) { lines << m; });
  {
    StudyWithMeOptions fast;
    fast.heartbeatMs = 150;
    User ann(env, dirA.path(), 0, fast);
    ann.signIn(env, uniqueEmail("ann"));
    ASSERT_TRUE(awaitVoid([&](auto d) { ann.service->setPresence(PresenceMode::invisible, d); }));
    lines.clear();
    // Several heartbeats, 150 ms apart, or the first that fails.
    EXPECT_TRUE(QTest::qWaitFor([&] {
      return lines.filter("[swm] heartbeat written for " + ann.id()).size() >= 4 || !lines.filter("[swm] heartbeat failed").isEmpty();
    }, 10000)) << lines.join("\n").toStdString();
    EXPECT_TRUE(lines.filter("[swm] heartbeat failed").isEmpty()) << lines.join("\n").toStdString();
  }
  qInstallMessageHandler(previous);
}
