// Group study against the local stand-in: two users become friends, one invites, the other
// accepts and its timer follows the host's, through a pause and a resume, until the host ends;
// every other way out of the group leaves it on the server too, which the tests read with SQL.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "guest_window.h"
#include "pausable_proxy.h"
#include "qt_printers.h"
#include "standin_held.h"

using namespace standin;

namespace {

// Two friends; Bob's window is a guest's. Bob may reach the stand-in by another address (a
// relay) and both may run on a clock of the test's.
struct Pair {
  explicit Pair(StudyWithMeOptions annOptions = {}, std::optional<QUrl> bobUrl = {}, StudyWithMeOptions options = {})
      : clock(options.clock ? options.clock : [] { return QDateTime::currentDateTime(); }),
        ann(env, dirA.path(), 0, annOptions),
        bob(bobUrl ? env.via(*bobUrl) : env, dirB.path(), 0, options) {}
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
  std::optional<groupsync::BannerContent> banner(const standin::User& user, const QString& id) {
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
  standin::User ann, bob;
  std::unique_ptr<GuestWindow> guest;
};

TEST(GroupEndToEnd, AGuestFollowsTheHostsTimerThroughAPauseUntilTheSessionEnds) {
  Pair p;
  ASSERT_TRUE(p.env.complete()) << "QB_BACKEND_URL, QB_BACKEND_KEY or QB_BACKEND_OUTBOX not set (scripts/run-tests sets them)";
  ASSERT_NO_FATAL_FAILURE(p.befriend());
  standin::User &ann = p.ann, &bob = p.bob;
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
  standin::User &ann = p.ann, &bob = p.bob;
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

// Every way out of a group other than "Leave session" and closing the window: the user leaves
// it on the server, so nobody counts a guest who left or follows a host who left.
TEST(GroupEndToEnd, EveryDoorOutOfAGroupLeavesItOnTheServer) {
  struct Door {
    const char* name;
    // Ann's window hosts Bob's; the door may use a third user, Cat, who also hosts Bob.
    std::function<void(Pair&, GuestWindow& annWindow, standin::User& cat)> leave;
    QString annSession;       // the status of Ann's row after
    QString bobToast;         // the last toast of Bob's window
    std::optional<QString> bobFollows;  // "cat", or nobody
  };
  const Door doors[] = {
      {"the guest signs out",
       [](Pair& p, GuestWindow&, standin::User&) {
         ASSERT_TRUE(awaitVoid([&](auto d) { p.guest->screens->signOut(d); }));
         EXPECT_EQ(p.bob.me(), nullptr);
       },
       "active", QStringLiteral("You left \u2014 Ann."), std::nullopt},
      {"the host signs out",
       [](Pair& p, GuestWindow& annWindow, standin::User&) {
         ASSERT_TRUE(awaitVoid([&](auto d) { annWindow.screens->signOut(d); }));
         EXPECT_EQ(annWindow.toasts.empty() ? QString() : annWindow.toasts.back(), "Session ended.");
         EXPECT_FALSE(annWindow.engine->running());
         // Ann starts again, signed out: nothing reaches the server.
         annWindow.engine->toggle();
         EXPECT_TRUE(QTest::qWaitFor([&] { return !p.guest->group->following(); }, kLive));
       },
       "cancelled", QStringLiteral("Session ended \u2014 Ann."), std::nullopt},
      {"the guest takes another host's invite",
       [](Pair& p, GuestWindow&, standin::User& cat) {
         ASSERT_TRUE(awaitVoid([&](auto d) { cat.service->sendFriendRequest(p.bob.id(), d); }));
         p.bob.acceptFriend(cat.id());
         ASSERT_TRUE(cat.waitForFriend(p.bob.id()));
         ASSERT_TRUE(awaitVoid([&](auto d) {
           cat.service->broadcastSessionStart(true, 1500, "study", std::nullopt, QDateTime::currentDateTimeUtc(), d);
         }));
         auto sent = awaitValue<std::expected<QStringList, QString>>(
             [&](auto d) { cat.service->sendSessionInvites(1500, {p.bob.id()}, true, std::nullopt, d); });
         ASSERT_TRUE(sent && *sent && (*sent)->size() == 1);
         const auto banner = p.banner(p.bob, (*sent)->front());
         ASSERT_TRUE(banner) << "Cat's invite never reached Bob";
         p.guest->group->accept(*banner);
         ASSERT_TRUE(QTest::qWaitFor([&] { return p.guest->group->hostId() == cat.id() && p.guest->group->hostSeen(); },
                                     kLive));
       },
       "active", QStringLiteral("Synced with Cat."), "cat"},
      {"the guest's program is killed and started again",
       [](Pair& p, GuestWindow&, standin::User&) {
         // Gone without a word, as a killed process goes; its stored sign-in stays.
         p.guest.reset();
         p.bob.service.reset();
         p.bob.service = std::move(standin::User(p.env, p.dirB.path()).service);
         p.guest = std::make_unique<GuestWindow>(*p.bob.service, p.clock);
         ASSERT_TRUE(p.bob.me());
       },
       "active", {}, std::nullopt},
  };
  for (const Door& door : doors) {
    SCOPED_TRACE(door.name);
    Pair p;
    ASSERT_TRUE(p.env.complete()) << "QB_BACKEND_URL, QB_BACKEND_KEY or QB_BACKEND_OUTBOX not set (scripts/run-tests sets them)";
    ASSERT_NO_FATAL_FAILURE(p.befriend());
    QTemporaryDir catDir;
    standin::User cat(p.env, catDir.path());
    cat.signIn(p.env, uniqueEmail("cat"));
    ASSERT_TRUE(awaitVoid([&](auto d) { cat.service->updateDisplayName("Cat", d); }));
    Held held;
    const QString annId = p.ann.id(), bobId = p.bob.id(), catId = cat.id();

    // Ann studies in her window and invites Bob, who follows.
    GuestWindow annWindow(*p.ann.service, p.clock);
    annWindow.engine->toggle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.bob.peer(annId) != nullptr; }, kLive)) << "Ann's block was not announced";
    auto sent = awaitValue<std::expected<QStringList, QString>>(
        [&](auto d) { p.ann.service->sendSessionInvites(1500, {bobId}, true, std::nullopt, d); });
    ASSERT_TRUE(sent && *sent && (*sent)->size() == 1);
    const auto banner = p.banner(p.bob, (*sent)->front());
    ASSERT_TRUE(banner);
    p.guest->group->accept(*banner);
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.guest->group->hostSeen() && p.guest->engine->running(); }, kLive));
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.guestCount(annId) == "1"; }, kLive)) << held.guestCount(annId).toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.session(bobId) == "active"; }, kLive)) << "Bob was not announced";
    EXPECT_EQ(held.acceptedHosts(bobId), annId);

    ASSERT_NO_FATAL_FAILURE(door.leave(p, annWindow, cat));

    // Nobody holds Bob in Ann's group any more; Bob's row is his new group's, or ended.
    const QString bobAfter = door.bobFollows ? QStringLiteral("active") : QStringLiteral("cancelled");
    EXPECT_TRUE(QTest::qWaitFor([&] {
      return held.acceptedHosts(bobId) == (door.bobFollows ? catId : QString()) && held.session(bobId) == bobAfter;
    }, kLive)) << held.acceptedHosts(bobId).toStdString() << " " << held.session(bobId).toStdString();
    EXPECT_EQ(held.session(annId), door.annSession);
    if (door.annSession == "active") {
      EXPECT_TRUE(QTest::qWaitFor([&] { return p.ann.service->acceptedGuests.value()->isEmpty(); }, kLive));
      EXPECT_TRUE(QTest::qWaitFor([&] { return held.guestCount(annId) == "0"; }, kLive))
          << held.guestCount(annId).toStdString();
    } else {
      EXPECT_EQ(held.acceptedHosts(bobId), QString()) << "Ann's guests were swept";
    }
    EXPECT_EQ(p.guest->group->hostId(), door.bobFollows ? std::optional<QString>(catId) : std::nullopt);
    if (!door.bobToast.isEmpty()) EXPECT_EQ(p.guest->toasts.empty() ? QString() : p.guest->toasts.back(), door.bobToast);
    if (!door.bobFollows) EXPECT_FALSE(p.guest->engine->running());
    if (p.ann.me()) (void)awaitVoid([&](auto d) { p.ann.service->broadcastSessionEnd(true, d); });
    (void)awaitVoid([&](auto d) { cat.service->broadcastSessionEnd(true, d); });
  }
}

// The stand-in down from before a block's end until after it: the day's counts reach the server
// once it answers again, once.
TEST(GroupEndToEnd, ABlocksCountsReachTheServerAfterItWasDownAcrossTheBlocksEnd) {
  const Env env;
  ASSERT_TRUE(env.complete()) << "QB_BACKEND_URL, QB_BACKEND_KEY or QB_BACKEND_OUTBOX not set (scripts/run-tests sets them)";
  PausableProxy standinLink{QUrl(env.url)};
  StudyWithMeOptions options;
  options.pollMs = 500;  // the first answer after the outage comes soon
  QTemporaryDir dir;
  standin::User ann(env.via(standinLink.url()), dir.path(), 0, options);
  ann.signIn(env, uniqueEmail("ann"));
  Held held;
  const FocusCounts block{.seconds = 60, .studyBlocks = 1};

  standinLink.stop();
  ASSERT_TRUE(awaitVoid([&](auto d) { ann.service->addDayCounts(block, d); }));
  EXPECT_EQ(held.dayCounts(ann.id()), "none");
  ASSERT_TRUE(standinLink.start());
  EXPECT_TRUE(QTest::qWaitFor([&] { return held.dayCounts(ann.id()) == "60/1"; }, kLive))
      << held.dayCounts(ann.id()).toStdString();
  // The next block adds to it.
  ASSERT_TRUE(awaitVoid([&](auto d) { ann.service->addDayCounts(block, d); }));
  EXPECT_EQ(held.dayCounts(ann.id()), "120/2");
}

}  // namespace
