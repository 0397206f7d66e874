// Group study against the local stand-in: two users become friends, one invites, the other
// accepts and its timer follows the host's, through a pause and a resume, until the host ends.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "guest_window.h"

using namespace standin;

namespace {

TEST(GroupEndToEnd, AGuestFollowsTheHostsTimerThroughAPauseUntilTheSessionEnds) {
  const Env env;
  ASSERT_TRUE(env.complete()) << "QB_BACKEND_URL, QB_BACKEND_KEY or QB_BACKEND_OUTBOX not set (scripts/run-tests sets them)";
  QTemporaryDir dirA, dirB;
  User ann(env, dirA.path()), bob(env, dirB.path());
  ann.signIn(env, uniqueEmail("ann"));
  bob.signIn(env, uniqueEmail("bob"));
  ASSERT_TRUE(awaitVoid([&](auto d) { ann.service->updateDisplayName("Ann", d); }));
  ASSERT_TRUE(awaitVoid([&](auto d) { bob.service->sendFriendRequest(ann.id(), d); }));
  ann.acceptFriend(bob.id());
  ASSERT_TRUE(bob.waitForFriend(ann.id()));

  GuestWindow guest(*bob.service);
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

}  // namespace
