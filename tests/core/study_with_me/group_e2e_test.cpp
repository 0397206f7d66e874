// Group study against the local stand-in: two users become friends, one invites, the other
// accepts and its timer follows the host's, through a pause and a resume, until the host ends.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "guest_window.h"
#include "pausable_proxy.h"
#include "qt_printers.h"

using namespace standin;

namespace {

// Two friends; Bob's window is a guest's. Bob may reach the stand-in by another address (a
// relay) and both may run on a clock of the test's.
struct Pair {
  explicit Pair(StudyWithMeOptions annOptions = {}, std::optional<QUrl> bobUrl = {}, StudyWithMeOptions options = {})
      : clock(options.clock ? options.clock : [] { return QDateTime::currentDateTime(); }),
        ann(env, dirA.path(), 0, annOptions),
        bob(bobUrl ? viaUrl(*bobUrl) : env, dirB.path(), 0, options) {}
  static Env viaUrl(const QUrl& url) {
    Env e;
    e.url = url.toString();
    return e;
  }
  void befriend() {
    ann.signIn(env, uniqueEmail("ann"));
    bob.signIn(env, uniqueEmail("bob"));
    ASSERT_TRUE(awaitVoid([&](auto d) { ann.service->updateDisplayName("Ann", d); }));
    ASSERT_TRUE(awaitVoid([&](auto d) { bob.service->sendFriendRequest(ann.id(), d); }));
    ann.acceptFriend(bob.id());
    ASSERT_TRUE(bob.waitForFriend(ann.id()));
    guest = std::make_unique<GuestWindow>(*bob.service, clock);
  }
  // Ann's block runs, 100 s in.
  void studies() {
    ASSERT_TRUE(awaitVoid([&](auto d) {
      ann.service->broadcastSessionStart(true, 1500, "study", std::nullopt, clock().addSecs(-100), d);
    }));
  }
  // Ann invites Bob; the invite's banner as Bob's screen would show it.
  std::optional<groupsync::BannerContent> invite(qint64 seconds) {
    auto sent = awaitValue<std::expected<QStringList, QString>>(
        [&](auto d) { ann.service->sendSessionInvites(seconds, {bob.id()}, true, std::nullopt, d); });
    if (!sent || !*sent || (*sent)->size() != 1) return std::nullopt;
    return banner(bob, (*sent)->front());
  }
  std::optional<groupsync::BannerContent> banner(const User& user, const QString& id) {
    std::optional<groupsync::BannerContent> shown;
    (void)QTest::qWaitFor([&] {
      shown = groupsync::bannerContent(*user.service->incomingInvites.value(), *user.service->friends.value(), clock());
      return shown && shown->invite.id == id;
    }, kLive);
    return shown && shown->invite.id == id ? shown : std::nullopt;
  }

  Env env;
  std::function<QDateTime()> clock;
  QTemporaryDir dirA, dirB;
  User ann, bob;
  std::unique_ptr<GuestWindow> guest;
};

TEST(GroupEndToEnd, AGuestFollowsTheHostsTimerThroughAPauseUntilTheSessionEnds) {
  Pair p;
  ASSERT_TRUE(p.env.complete()) << "QB_BACKEND_URL, QB_BACKEND_KEY or QB_BACKEND_OUTBOX not set (scripts/run-tests sets them)";
  ASSERT_NO_FATAL_FAILURE(p.befriend());
  User &ann = p.ann, &bob = p.bob;
  GuestWindow& guest = *p.guest;
  // Ann's block runs; she invites Bob with the time she has left.
  const QDateTime started = QDateTime::currentDateTimeUtc().addSecs(-100);
  ASSERT_TRUE(awaitVoid([&](auto d) { ann.service->broadcastSessionStart(true, 1500, "study", std::nullopt, started, d); }));
  auto sent = awaitValue<std::expected<QStringList, QString>>(
      [&](auto d) { ann.service->sendSessionInvites(1400, {bob.id()}, true, std::nullopt, d); });
  ASSERT_TRUE(sent && *sent && (*sent)->size() == 1);

  std::optional<groupsync::BannerContent> banner;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    banner = groupsync::bannerContent(*bob.service->incomingInvites.value(), *bob.service->friends.value(),
                                      QDateTime::currentDateTimeUtc());
    return banner.has_value();
  }, kLive)) << "the invite never reached Bob";
  EXPECT_EQ(banner->line, QStringLiteral("Ann \u00b7 24m focus"));
  guest.group->accept(*banner);

  // Bob follows: his file runs Ann's countdown, and Ann sees him in her group.
  ASSERT_TRUE(QTest::qWaitFor([&] { return guest.group->hostSeen() && guest.engine->running(); }, kLive))
      << guest.file().dump();
  EXPECT_EQ(guest.toasts.front(), "Synced with Ann.");
  EXPECT_EQ(guest.file()["running"], true);
  EXPECT_EQ(guest.file()["mode"], "study");
  EXPECT_NEAR(guest.file()["remaining"].get<qint64>(), 1400, 15);
  ASSERT_TRUE(QTest::qWaitFor([&] { return ann.service->acceptedGuests.value()->size() == 1; }, kLive));
  ASSERT_TRUE(QTest::qWaitFor([&] { return ann.peer(bob.id()) != nullptr; }, kLive));
  EXPECT_EQ(ann.peer(bob.id())->profileName, groupsync::kGuestProfileName);
  EXPECT_FALSE(ann.peer(bob.id())->allowJoinRequests);

  // Ann pauses: Bob's file shows the pause, and so does Bob's own announcement.
  ASSERT_TRUE(awaitVoid([&](auto d) { ann.service->broadcastSessionPause(d); }));
  ASSERT_TRUE(QTest::qWaitFor([&] { return guest.file()["running"] == false; }, kLive)) << guest.file().dump();
  const qint64 pausedAt = guest.file()["remaining"].get<qint64>();
  EXPECT_NEAR(pausedAt, 1400, 15);
  EXPECT_TRUE(guest.file()["deadline_at"].is_null());
  ASSERT_TRUE(QTest::qWaitFor([&] { return ann.peer(bob.id()) && ann.peer(bob.id())->pausedAt.has_value(); }, kLive));

  // Ann resumes with the time she had left: both count down again.
  const QDateTime resumed = QDateTime::currentDateTimeUtc().addSecs(-(1500 - pausedAt));
  ASSERT_TRUE(awaitVoid([&](auto d) { ann.service->broadcastSessionStart(true, 1500, "study", std::nullopt, resumed, d); }));
  ASSERT_TRUE(QTest::qWaitFor([&] { return guest.file()["running"] == true; }, kLive)) << guest.file().dump();
  EXPECT_NEAR(guest.file()["remaining"].get<qint64>(), pausedAt, 3);

  // Ann ends it for everyone: Bob is back on his own stopped study phase.
  ASSERT_TRUE(awaitVoid([&](auto d) { ann.service->broadcastSessionEnd(true, d); }));
  ASSERT_TRUE(awaitVoid([&](auto d) { ann.service->sweepAcceptedGuestInvites(d); }));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !guest.group->following(); }, kLive));
  EXPECT_EQ(guest.toasts.back(), QStringLiteral("Session ended \u2014 Ann."));
  EXPECT_EQ(guest.file()["running"], false);
  EXPECT_EQ(guest.file()["remaining"], 1500);
  ASSERT_TRUE(QTest::qWaitFor([&] { return ann.peer(bob.id()) == nullptr; }, kLive)) << "Bob's session ended too";
}

TEST(GroupEndToEnd, TheRequesterOfAnAcceptedJoinRequestFollowsTheHost) {
  Pair p;
  ASSERT_TRUE(p.env.complete()) << "QB_BACKEND_URL, QB_BACKEND_KEY or QB_BACKEND_OUTBOX not set (scripts/run-tests sets them)";
  ASSERT_NO_FATAL_FAILURE(p.befriend());
  ASSERT_NO_FATAL_FAILURE(p.studies());
  ASSERT_TRUE(QTest::qWaitFor([&] { return p.bob.peer(p.ann.id()) != nullptr; }, kLive));
  p.guest->group->askToJoin(*p.bob.friendEdge(p.ann.id()), *p.bob.peer(p.ann.id()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !p.bob.service->outgoingInvites.value()->isEmpty(); }, kLive));
  const QString request = p.bob.service->outgoingInvites.value()->front().id;
  const auto banner = p.banner(p.ann, request);
  ASSERT_TRUE(banner) << "the request never reached Ann";
  ASSERT_TRUE(awaitVoid([&](auto d) { p.ann.service->respondToInvite(request, true, d); }));

  ASSERT_TRUE(QTest::qWaitFor([&] { return p.guest->group->hostSeen() && p.guest->engine->running(); }, kLive))
      << p.guest->file().dump();
  EXPECT_EQ(p.guest->toasts.back(), "Synced with Ann.");
  EXPECT_NEAR(p.guest->file()["remaining"].get<qint64>(), 1400, 15);
  ASSERT_TRUE(QTest::qWaitFor([&] { return p.ann.peer(p.bob.id()) != nullptr; }, kLive)) << "Bob never showed as a guest";
  EXPECT_EQ(p.ann.peer(p.bob.id())->profileName, groupsync::kGuestProfileName);
  ASSERT_TRUE(awaitVoid([&](auto d) { p.ann.service->broadcastSessionEnd(true, d); }));
}

TEST(GroupEndToEnd, AnInviteWithdrawnWhileItsBannerShowsIsRefusedAndFollowsNothing) {
  Pair p;
  ASSERT_TRUE(p.env.complete()) << "QB_BACKEND_URL, QB_BACKEND_KEY or QB_BACKEND_OUTBOX not set (scripts/run-tests sets them)";
  ASSERT_NO_FATAL_FAILURE(p.befriend());
  ASSERT_NO_FATAL_FAILURE(p.studies());
  const auto banner = p.invite(1400);
  ASSERT_TRUE(banner);
  // Ann invites again, which withdraws the invite Bob still sees.
  auto second = awaitValue<std::expected<QStringList, QString>>(
      [&](auto d) { p.ann.service->sendSessionInvites(1390, {p.bob.id()}, true, std::nullopt, d); });
  ASSERT_TRUE(second && *second);
  p.guest->group->accept(*banner);
  const QString refused = QStringLiteral("Couldn't accept \u2014 the invite is no longer open.");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !p.guest->toasts.empty(); }, kLive));
  EXPECT_EQ(p.guest->toasts, std::vector<QString>{refused});
  EXPECT_FALSE(p.guest->group->following());
  EXPECT_EQ(p.guest->file()["remaining"], 1500);
  EXPECT_TRUE(p.ann.service->acceptedGuests.value()->isEmpty());
  ASSERT_TRUE(awaitVoid([&](auto d) { p.ann.service->broadcastSessionEnd(true, d); }));
}

// The lines the code under test logs, for waiting on what has no other trace.
QStringList logged;
void keepLog(QtMsgType, const QMessageLogContext&, const QString& line) {
  logged.append(line);
  fprintf(stderr, "%s\n", qPrintable(line));
}

TEST(GroupEndToEnd, AGuestWhoseNetworkStallsLongerThanThePresenceWindowKeepsFollowing) {
  // One clock for both users, moved on while Bob's network is down, so the outage lasts 150 s
  // without waiting for them; Ann's heartbeat follows it at once.
  qint64 offsetMs = 0;
  StudyWithMeOptions options;
  options.clock = [&offsetMs] { return QDateTime::currentDateTime().addMSecs(offsetMs); };
  StudyWithMeOptions annOptions = options;
  annOptions.heartbeatMs = 250;
  PausableProxy network(QUrl(qEnvironmentVariable("QB_BACKEND_URL")));
  Pair p(annOptions, network.url(), options);
  ASSERT_TRUE(p.env.complete()) << "QB_BACKEND_URL, QB_BACKEND_KEY or QB_BACKEND_OUTBOX not set (scripts/run-tests sets them)";
  ASSERT_NO_FATAL_FAILURE(p.befriend());
  ASSERT_NO_FATAL_FAILURE(p.studies());
  User &ann = p.ann, &bob = p.bob;
  GuestWindow& guest = *p.guest;
  const auto banner = p.invite(1400);
  ASSERT_TRUE(banner);
  guest.group->accept(*banner);
  ASSERT_TRUE(QTest::qWaitFor([&] { return guest.group->hostSeen() && guest.engine->running(); }, kLive));

  // Bob's traffic stops; 150 s pass, in which Ann's heartbeat goes on and she pauses.
  qInstallMessageHandler(keepLog);
  network.pause();
  offsetMs = 150000;
  const QDateTime outageEnd = options.clock();
  const QString beat = QStringLiteral("[swm] heartbeat written for ") + ann.id();
  const qsizetype before = logged.count(beat);
  ASSERT_TRUE(QTest::qWaitFor([&] { return logged.count(beat) >= before + 2; }, kLive)) << "Ann's heartbeat stopped";
  ASSERT_TRUE(awaitVoid([&](auto d) { ann.service->broadcastSessionPause(d); }));

  // The network is back: the first reload is of the sessions, with the friends as read before
  // the outage. Bob follows the pause and stays in the group.
  network.resume();
  ASSERT_TRUE(QTest::qWaitFor([&] {
    const FriendEdge* edge = bob.friendEdge(ann.id());
    return guest.file()["running"] == false && edge && edge->lastSeen >= outageEnd.addSecs(-1);
  }, kLive)) << guest.file().dump();
  qInstallMessageHandler(nullptr);
  EXPECT_TRUE(guest.group->following());
  EXPECT_EQ(guest.toasts.back(), "Synced with Ann.");
  EXPECT_EQ(guest.file()["running"], false);
  ASSERT_TRUE(awaitVoid([&](auto d) { ann.service->broadcastSessionEnd(true, d); }));
}

}  // namespace
