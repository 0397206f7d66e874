// Group study: the banner's choice, the invite dialog's offer and list, and a guest following a
// host's announced session through the engine, against the screens' fake service.
#include <gtest/gtest.h>

#include "group_rig.h"

using namespace groupsync;
using namespace grouprig;

namespace {

// Each case passes bannerContent a list of incoming invites and the friend list, then checks which
// invite wins, its eyebrow, its line and its avatar id. Minutes in the line round up, so 901 s
// reads 16m, 61 s reads 2m and 60 s reads 1m. A friend with an empty name reads "A friend". A
// sender outside the friend list also reads "A friend" but gets no avatar id.
TEST(GroupSyncBanner, ShowsTheNewestFreshInviteWithItsSender) {
  struct Case {
    const char* name;
    QList<SessionInvite> incoming;
    QList<FriendEdge> friends;
    // All four optionals are empty together when no banner is expected. The loop relies on this
    // before it dereferences them.
    std::optional<QString> id, eyebrow, line;
    std::optional<int> avatar;
  };
  const QList<FriendEdge> friends{friendEdge("ann", "Ann"), friendEdge("bob", "Bob"), friendEdge("nil", "")};
  // This invite, with 700 in its last slot, is the one expected to be dropped as expired. With 5
  // or 60 in that slot an invite still shows, and 5 wins over 60 as the newer.
  SessionInvite stale = invite("old", "ann", 900, true, 700);
  const Case cases[] = {
      {"an invite of 901 s in study", {invite("i1", "ann", 901, true, 5)}, friends, "i1", "FOCUS INVITE",
       QStringLiteral("Ann \u00b7 16m focus"), 7},
      {"a join request of 300 s in break", {invite("r1", "bob", 300, false, 5, true)}, friends, "r1", "JOIN REQUEST",
       QStringLiteral("Bob wants to join \u2014 5m break"), 7},
      {"a friend without a name", {invite("i2", "nil", 60, true, 5)}, friends, "i2", "FOCUS INVITE",
       QStringLiteral("A friend \u00b7 1m focus"), 7},
      {"a sender who is no friend", {invite("i3", "zed", 61, true, 5)}, friends, "i3", "FOCUS INVITE",
       QStringLiteral("A friend \u00b7 2m focus"), std::nullopt},
      {"the newer of two", {invite("older", "ann", 600, true, 60), invite("newer", "bob", 600, true, 5)}, friends,
       "newer", "FOCUS INVITE", QStringLiteral("Bob \u00b7 10m focus"), 7},
      {"an expired one is skipped", {stale}, friends, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"nothing", {}, friends, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto banner = bannerContent(c.incoming, c.friends, kNow);
    // An ASSERT returns from the whole test on a mismatch, so the dereferences below only run when
    // the banner and the expectation agree.
    ASSERT_EQ(banner.has_value(), c.id.has_value());
    if (!banner) continue;
    EXPECT_EQ(banner->invite.id, *c.id);
    EXPECT_EQ(banner->eyebrow, *c.eyebrow);
    EXPECT_EQ(banner->line, *c.line);
    EXPECT_EQ(banner->avatarId, c.avatar);
  }
}

// A stopped timer offers the whole configured phase: 5 × 60 = 300 s of break even with 120 s left,
// and 25 × 60 = 1500 s of study. A running timer offers exactly what is left, and 1122 s shows as
// 19m because 18.7 minutes rounds up.
TEST(GroupSyncInviteDialog, OffersTheTimeLeftOrTheWholePhase) {
  FocusConfig config;
  config.studyMinutes = 25;
  config.breakMinutes = 5;
  struct Case {
    const char* name;
    TimerMode mode;
    bool running;
    qint64 remaining;
    qint64 seconds;
    QString explanation;
  };
  const Case cases[] = {
      {"stopped in a 5-minute break", TimerMode::focusBreak, false, 120, 300,
       "They'll start a 5m break session with you when you hit Start."},
      {"stopped in study", TimerMode::study, false, 1500, 1500,
       "They'll start a 25m focus session with you when you hit Start."},
      {"running study with 1122 s left", TimerMode::study, true, 1122, 1122,
       QStringLiteral("They'll join your focus session with 19m on the clock \u2014 your pause/resume/end drives "
                      "their timer too.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // isStudy is checked against the mode alone, whether or not the timer runs and whatever is
    // left.
    const InviteOffer offer = inviteOffer(c.mode, c.running, c.remaining, config);
    EXPECT_EQ(offer.durationSeconds, c.seconds);
    EXPECT_EQ(offer.isStudy, c.mode == TimerMode::study);
    EXPECT_EQ(offer.explanation(), c.explanation);
  }
}

// Pending, whose fourth argument is false, is left out as not accepted. Zoe is left out because
// the invite passed below makes her a guest already. The online Bea comes first, then the offline
// anna and carl in name order.
TEST(GroupSyncInviteDialog, ListsAcceptedFriendsNotYetGuestsOnlineFirstThenByName) {
  const QList<FriendEdge> friends{friendEdge("c", "carl", false), friendEdge("b", "Bea", true),
                                  friendEdge("p", "Pending", true, false), friendEdge("a", "anna", false),
                                  friendEdge("z", "Zoe", true)};
  const auto list = invitees(friends, {invite("g", "z", 60, true, 5, true)}, kNow);
  ASSERT_TRUE(list);
  QStringList names;
  for (const FriendEdge& f : *list) names << f.displayName;
  EXPECT_EQ(names, (QStringList{"Bea", "anna", "carl"}));

  // An empty list and a list of only unaccepted friends share one error. A list whose every
  // accepted friend is already a guest gets its own error.
  EXPECT_EQ(invitees({}, {}, kNow).error(), "Add a friend first.");
  EXPECT_EQ(invitees({friendEdge("p", "Pending", true, false)}, {}, kNow).error(), "Add a friend first.");
  EXPECT_EQ(invitees({friendEdge("z", "Zoe")}, {invite("g", "z", 60, true, 5, true)}, kNow).error(),
            "Everyone you can invite is already in your session.");
}

// Singular and plural follow the count, and zero has its own wording. A failed call carries the
// backend's message. An empty list of created ids counts as a failure, not as "sent to 0 friends".
TEST(GroupSyncInviteDialog, FooterAndResultTexts) {
  EXPECT_EQ(selectionText(0), "Nobody selected");
  EXPECT_EQ(selectionText(1), "1 friend selected");
  EXPECT_EQ(selectionText(3), "3 friends selected");
  EXPECT_EQ(inviteResultText(std::unexpected(QStringLiteral("permission denied"))), "Invite failed: permission denied");
  EXPECT_EQ(inviteResultText(QStringList{}), QStringLiteral("Couldn't send invites \u2014 try again."));
  EXPECT_EQ(inviteResultText(QStringList{"i1"}), "Invite sent to 1 friend.");
  EXPECT_EQ(inviteResultText(QStringList{"i1", "i2"}), "Invite sent to 2 friends.");
}

// hostGroup keeps the guests in invite order. It drops zed, who is not a friend, and ann, whose
// row began 700 s ago on a 600 s block and has no time left. With no guests the result is empty
// even though live rows exist.
TEST(GroupSyncHeader, TheHostsLiveGuestsAndTheGuestsFellowGuests) {
  const QList<FriendEdge> friends{friendEdge("ann", "Ann"), friendEdge("bob", "Bob"), friendEdge("cy", "Cy")};
  auto names = [](const QList<swmui::GroupSyncEntry>& entries) {
    QStringList out;
    for (const auto& e : entries) out << e.displayName;
    return out;
  };
  // Rows built here carry the guest profile name padded with spaces. The test expects cy's row of
  // this kind to be kept while the plain bob row is left out.
  auto guestSession = [](const QString& user, qint64 ago) {
    PeerSession s = session(user, ago, 600);
    s.profileName = QStringLiteral("  in a study group ");
    return s;
  };
  // Host: accepted guests in their order, live and friends only.
  const QList<SessionInvite> guests{invite("g1", "cy", 600, true, 5, true), invite("g2", "zed", 600, true, 5, true),
                                    invite("g3", "bob", 600, true, 5, true), invite("g4", "ann", 600, true, 5, true)};
  const QList<PeerSession> live{session("ann", 700, 600), session("bob", 10, 600), session("cy", 10, 600),
                                session("zed", 10, 600)};
  EXPECT_EQ(names(hostGroup(guests, live, friends, kNow)), (QStringList{"Cy", "Bob"}));
  EXPECT_TRUE(hostGroup({}, live, friends, kNow).isEmpty());
  // Guest: the host first, then the other guests with at least a second left.
  const QList<PeerSession> group{guestSession("cy", 10), session("bob", 10, 600), guestSession("zed", 10),
                                 session("ann", 10, 600), guestSession("bob", 600)};
  // The host ann leads and cy is a fellow guest. zed is no friend, the plain bob row is no guest
  // row, and bob's guest row began 600 s ago on a 600 s block, so it has less than the one second
  // required.
  EXPECT_EQ(names(*guestGroup("ann", group, friends, kNow)), (QStringList{"Ann", "Cy"}));
  // nullopt, rather than an empty list, is the answer when the host is not in the friend list at
  // all.
  EXPECT_EQ(guestGroup("zed", group, friends, kNow), std::nullopt) << "a host who is no friend";
}

TEST(GroupSyncGuest, WaitsThenFollowsTheHostThroughPauseAndResumeUntilTheSessionEnds) {
  GroupRig rig;
  // The engine starts with an own block, paused; accepting drops its Anki start.
  rig.engine->toggle();
  rig.engine->toggle();
  // The friend list comes from the fake service, so the banner is built the same way the screen
  // would build it.
  rig.sync->accept(*bannerContent({invite("i1", "ann", 901, true, 5)}, *rig.service.friends().value(), kNow));
  EXPECT_EQ(rig.service.last("respondToInvite").args, (QStringList{"i1", "true"}));
  EXPECT_FALSE(rig.sync->following()) << "nothing changes before the answer";
  // Resolving the pending respondToInvite call is what turns the acceptance into following.
  rig.service.pending("respondToInvite").resolve();

  // Waiting: the timer stopped at the offered length, announced as a guest.
  EXPECT_EQ(rig.sync->hostId(), "ann");
  EXPECT_FALSE(rig.sync->hostSeen());
  // The guest waits at the offered 901 s rather than its own 1500 s phase. While stopped, it
  // announces that length with a first argument of false.
  EXPECT_EQ(rig.engine->remaining(), 901);
  EXPECT_FALSE(rig.engine->running());
  EXPECT_EQ(rig.engine->ankiSessionStartMs(), std::nullopt);
  EXPECT_EQ(rig.toasts.back(), "Synced with Ann.");
  EXPECT_EQ(rig.service.last("broadcastSessionStart").args,
            (QStringList{"false", "901", "study", "in a study group", "2026-03-10T12:00:00.000Z"}));
  // The state file is checked by substring, so only the order and spelling of these keys matter
  // here.
  EXPECT_TRUE(rig.file().contains(R"("mode":"study","remaining":901,"running":false)"));

  // The host announces: the guest runs the host's time left, and the file carries the deadline.
  rig.service.setPeerSessions({session("ann", 60, 1500)});
  EXPECT_TRUE(rig.sync->hostSeen());
  EXPECT_TRUE(rig.engine->running());
  EXPECT_EQ(rig.engine->remaining(), 1440);
  EXPECT_EQ(rig.sync->sessionSeconds(), 1500);
  EXPECT_NEAR(rig.engine->timerTick().progress, 0.04, 1e-9);
  EXPECT_TRUE(rig.file().contains(R"("remaining":1440,"running":true,"deadline_at":")"));
  EXPECT_EQ(rig.service.last("broadcastSessionStart").args,
            (QStringList{"false", "1500", "study", "in a study group", "2026-03-10T11:59:00.000Z"}));

  // The host pauses: the guest stops at the host's time left and announces itself paused.
  const qsizetype starts = rig.service.count("broadcastSessionStart");
  // This is the paused form of the row, with 0 in the fifth slot. It is 100 s in, so 1500 − 100 =
  // 1400 is left.
  rig.service.setPeerSessions({session("ann", 100, 1500, "study", 0)});
  EXPECT_FALSE(rig.engine->running());
  EXPECT_EQ(rig.engine->remaining(), 1400);
  EXPECT_TRUE(rig.file().contains(R"("remaining":1400,"running":false,"deadline_at":null)"));
  EXPECT_EQ(rig.service.count("broadcastSessionPause"), 1);
  EXPECT_EQ(rig.service.ops().last(), "broadcastSessionPause") << "the pause follows its start";
  // The same lists again (the guest's own row reloads them): no announcement, so no echo loop.
  rig.service.setPeerSessions({session("ann", 100, 1500, "study", 0)});
  rig.service.setFriends({friendEdge("ann", "Ann")});
  EXPECT_EQ(rig.service.count("broadcastSessionStart"), starts + 1);
  EXPECT_EQ(rig.service.count("broadcastSessionPause"), 1);

  // The host resumes: both count down again.
  rig.service.setPeerSessions({session("ann", 40, 1400)});
  EXPECT_TRUE(rig.engine->running());
  EXPECT_EQ(rig.engine->remaining(), 1360);

  // The host's session is gone: back to an own stopped study phase.
  rig.service.setPeerSessions({});
  EXPECT_FALSE(rig.sync->following());
  EXPECT_EQ(rig.toasts.back(), QStringLiteral("Session ended \u2014 Ann."));
  EXPECT_FALSE(rig.engine->running());
  EXPECT_EQ(rig.engine->mode(), TimerMode::study);
  // The own phase returns at the full 1500 s, not at what was left of the host's block.
  EXPECT_EQ(rig.engine->remaining(), 1500);
  EXPECT_EQ(rig.service.last("broadcastSessionEnd").args, QStringList{"true"});
  EXPECT_EQ(rig.service.count("leaveAcceptedInvitesAsGuest"), 2) << "at the start, and now";
  // The next own start is an ordinary block with its own Anki start.
  rig.advance(1000);
  rig.engine->toggle();
  EXPECT_TRUE(rig.engine->running());
  EXPECT_EQ(rig.engine->ankiSessionStartMs(), kNow.toMSecsSinceEpoch() + 1000);
}

// Each case starts a fresh rig that accepts ann's invite and then acts once. An empty toast means
// the guest must still be following. Otherwise the leave must show that toast, stop at a full 1500
// s phase and start no own session.
TEST(GroupSyncGuest, LeavesForEachReasonAndKeepsWaitingForAHostNotYetSeen) {
  struct Case {
    const char* name;
    std::function<void(GroupRig&)> act;
    std::optional<QString> toast;  // none: still following
  };
  const Case cases[] = {
      {"the row vanishes before it was seen", [](GroupRig& r) { r.service.setPeerSessions({}); }, std::nullopt},
      {"the host goes offline",
       [](GroupRig& r) {
         r.service.setPeerSessions({session("ann", 60, 1500)});
         // After her row was seen, ann's entry turns offline through its third argument, and that
         // alone ends the follow.
         r.service.setFriends({friendEdge("ann", "Ann", false)});
       },
       QStringLiteral("Host went offline \u2014 Ann.")},
      {"a host who is no friend is never offline",
       [](GroupRig& r) {
         r.service.setPeerSessions({session("ann", 60, 1500)});
         // With ann dropped from the friends there is no presence to read, so the later row keeps
         // the guest following.
         r.service.setFriends({});
         r.service.setPeerSessions({session("ann", 61, 1500)});
       },
       std::nullopt},
      {"presence read before an outage of 150 s says nothing of the host",
       [](GroupRig& r) {
         // The presence stays stamped at kNow while 150 s pass, and the test expects that older
         // presence not to end the follow.
         r.service.setPeerSessions({session("ann", 60, 1500)});
         FriendEdge ann = friendEdge("ann", "Ann");
         ann.loadedAt = kNow;
         r.service.setFriends({ann});
         r.advance(150000);
         r.service.setPeerSessions({session("ann", 210, 1500)});
       },
       std::nullopt},
      {"presence read after the outage shows the host gone",
       [](GroupRig& r) {
         // Here the presence is stamped 150 s after kNow, after the gap, and the same online entry
         // is expected to count as the host being gone.
         r.service.setPeerSessions({session("ann", 60, 1500)});
         r.advance(150000);
         FriendEdge ann = friendEdge("ann", "Ann");
         ann.loadedAt = kNow.addSecs(150);
         r.service.setFriends({ann});
       },
       QStringLiteral("Host went offline \u2014 Ann.")},
      {"Start while waiting", [](GroupRig& r) { r.engine->toggle(); }, QStringLiteral("You left \u2014 Ann.")},
      {"Pause while following",
       [](GroupRig& r) {
         r.service.setPeerSessions({session("ann", 60, 1500)});
         r.engine->toggle();
       },
       QStringLiteral("You left \u2014 Ann.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own rig, so no state from one case carries into the next.
    GroupRig rig;
    rig.acceptFromAnn();
    c.act(rig);
    EXPECT_EQ(rig.sync->following(), !c.toast);
    if (!c.toast) continue;
    EXPECT_EQ(rig.toasts.back(), *c.toast);
    EXPECT_FALSE(rig.engine->running());
    EXPECT_EQ(rig.engine->remaining(), 1500);
    EXPECT_TRUE(rig.engineService.starts.empty()) << "leaving starts no own session";
  }
}

// An invite and a join request take the same path when the backend rejects the answer. The
// rejection text goes into one toast and nothing else changes.
TEST(GroupSyncGuest, AnAnswerTheBackendRefusesIsToldAndFollowsNothing) {
  for (const bool request : {false, true}) {
    SCOPED_TRACE(request ? "a join request" : "an invite");
    GroupRig rig;
    rig.service.setFriends({friendEdge("ann", "Ann")});
    rig.sync->accept(*bannerContent({invite("i1", "ann", 901, true, 5, request)}, *rig.service.friends().value(), kNow));
    rig.service.pending("respondToInvite").reject("the invite has expired");
    // The whole toast list is compared, so no "Synced" toast may appear before the failure.
    EXPECT_EQ(rig.toasts, std::vector<QString>{QStringLiteral("Couldn't accept \u2014 the invite has expired.")});
    EXPECT_FALSE(rig.sync->following());
    EXPECT_EQ(rig.service.count("broadcastSessionStart"), 0);
    EXPECT_EQ(rig.engine->remaining(), 1500);
  }
}

TEST(GroupSyncGuest, FollowsTheHostWhoAcceptsItsJoinRequest) {
  GroupRig rig;
  auto accepted = [](const QString& id) {
    SessionInvite r = invite(id, "ann", 1200, true, 5);
    r.isRequest = true;
    r.status = InviteStatus::accepted;
    return r;
  };
  // An acceptance of a request this window did not send (an older run's) is not followed.
  rig.service.setAcceptedRequests({accepted("old")});
  EXPECT_FALSE(rig.sync->following());
  rig.sync->askToJoin(friendEdge("ann", "Ann"), session("ann", 300, 1500));
  // The returned id, r1, is what later lets the window recognise the host's acceptance.
  rig.service.pending("sendJoinRequest").resolve(QStringLiteral("r1"));
  EXPECT_FALSE(rig.sync->following()) << "nothing before the host answers";
  // The list still carries the old acceptance, but only r1 is followed. The announcement takes its
  // 1200 s length.
  rig.service.setAcceptedRequests({accepted("r1"), accepted("old")});
  EXPECT_EQ(rig.sync->hostId(), "ann");
  EXPECT_EQ(rig.toasts.back(), "Synced with Ann.");
  EXPECT_EQ(rig.service.last("broadcastSessionStart").args.mid(0, 4),
            (QStringList{"false", "1200", "study", "in a study group"}));
  // 310 s into the host's 1500 s block leaves 1500 − 310 = 1190.
  rig.service.setPeerSessions({session("ann", 310, 1500)});
  EXPECT_TRUE(rig.engine->running());
  EXPECT_EQ(rig.engine->remaining(), 1190);
  // Leaving and the same list again: the request is spent.
  rig.engine->toggle();
  // Once used, r1 does not bring the window back into the group, even though it is still listed.
  rig.service.setAcceptedRequests({accepted("r1")});
  EXPECT_FALSE(rig.sync->following());
}

// The window clears what an earlier run left once per signed-in id. A rename of the same id
// triggers nothing, while switching to another id repeats both calls. None of this broadcasts an
// end.
TEST(GroupSyncLife, EndsAStaleSessionOncePerUserAndItsOwnOnClosing) {
  GroupRig rig;
  // A window that starts follows nobody: what an ended run (a crash) left of the user, its
  // announcement and its place in a group, goes.
  EXPECT_EQ(rig.service.ops(), (QStringList{"endStaleSession", "leaveAcceptedInvitesAsGuest"}))
      << "the user signed in at the start";
  rig.service.setMe(MyProfile{.id = "me", .displayName = "Renamed"});
  EXPECT_EQ(rig.service.count("endStaleSession"), 1);
  rig.service.setMe(std::nullopt);
  rig.service.setMe(MyProfile{.id = "other"});
  EXPECT_EQ(rig.service.count("endStaleSession"), 2) << "another user signed in";
  EXPECT_EQ(rig.service.count("leaveAcceptedInvitesAsGuest"), 2);
  EXPECT_EQ(rig.service.count("broadcastSessionEnd"), 0);
  while (rig.service.hasPending("leaveAcceptedInvitesAsGuest")) rig.service.pending("leaveAcceptedInvitesAsGuest").resolve();

  // Closing as a host ends the announced session through the engine.
  bool closed = false;
  // Here the callback has run by the time windowClosing returns, and the engine is asked to end
  // with true.
  rig.sync->windowClosing([&] { closed = true; });
  EXPECT_TRUE(closed);
  EXPECT_EQ(rig.engineService.ends, std::vector<bool>{true});

  // Closing as a guest ends the guest's own announcement and leaves the group, quietly.
  rig.acceptFromAnn();
  rig.service.setPeerSessions({session("ann", 60, 1500)});
  // The toasts are copied so the comparison below shows that closing as a guest adds none.
  const auto toasts = rig.toasts;
  closed = false;
  rig.sync->windowClosing([&] { closed = true; });
  EXPECT_FALSE(rig.sync->following());
  rig.service.pending("broadcastSessionEnd").resolve();
  EXPECT_FALSE(closed) << "both answers are awaited";
  // A rejected leave still lets the closing finish. The callback fires only after both calls are
  // answered.
  rig.service.pending("leaveAcceptedInvitesAsGuest").reject("offline");
  EXPECT_TRUE(closed);
  EXPECT_EQ(rig.toasts, toasts);
  EXPECT_EQ(rig.engineService.ends, std::vector<bool>{true}) << "the guest has no session of its own to end";
}

// Every way out of a group, other than "Leave session" and closing: what this window holds of
// the group goes on the backend before the door goes through (the sign-out, or the answer to
// another host's invite), so nobody counts a user who left.
TEST(GroupSyncLife, EveryDoorOutOfAGroupLeavesItFirst) {
  // Each door puts the rig in a group and leaves by one route. It then answers settledFirst in
  // order and checks that the op in `after` is asked only once all of those are answered.
  struct Door {
    const char* name;
    std::function<void(GroupRig&)> inGroup, leave;
    QStringList settledFirst;  // answered in this order before `after` is asked
    QString after;
    QString toast;
    bool runningAfter;
    std::optional<QString> hostAfter;
  };
  auto guestOfAnn = [](GroupRig& rig) {
    rig.acceptFromAnn();
    rig.service.setPeerSessions({session("ann", 60, 1500)});
    ASSERT_TRUE(rig.engine->running());
  };
  auto signOut = [](GroupRig& rig) { rig.service.signOut({}); };
  const Door doors[] = {
      {"a guest signs out", guestOfAnn, signOut, {"broadcastSessionEnd", "leaveAcceptedInvitesAsGuest"}, "signOut",
       QStringLiteral("You left \u2014 Ann."), false, std::nullopt},
      {"a host signs out",
       [](GroupRig& rig) {
         rig.service.setAcceptedGuests({invite("g1", "bob", 1500, true, 5, true)});
         rig.engine->toggle();
       },
       signOut, {"broadcastSessionEnd", "sweepAcceptedGuestInvites"}, "signOut", "Session ended.", false, std::nullopt},
      {"someone studying alone signs out", [](GroupRig& rig) { rig.engine->toggle(); }, signOut, {}, "signOut", {},
       true, std::nullopt},
      {"a guest takes another host's invite", guestOfAnn,
       [](GroupRig& rig) {
         rig.sync->accept(*bannerContent({invite("i2", "cat", 600, true, 5)}, *rig.service.friends().value(), kNow));
       },
       {"broadcastSessionEnd", "leaveAcceptedInvitesAsGuest"}, "respondToInvite", "Synced with Cat.", false, "cat"},
  };
  for (const Door& d : doors) {
    SCOPED_TRACE(d.name);
    GroupRig rig;
    // The start-up clean-up calls are answered first so their pending entries don't mix with the
    // door's own.
    for (const char* op : {"endStaleSession", "leaveAcceptedInvitesAsGuest"}) rig.service.pending(op).resolve();
    rig.service.setFriends({friendEdge("ann", "Ann"), friendEdge("cat", "Cat")});
    ASSERT_NO_FATAL_FAILURE(d.inGroup(rig));
    // These counts, taken before leaving, let the loop find only the calls the door made.
    const qsizetype calls = rig.service.calls().size(), afterBefore = rig.service.count(d.after);
    const qsizetype ends = qsizetype(rig.engineService.ends.size());
    d.leave(rig);
    for (const QString& op : d.settledFirst) {
      EXPECT_EQ(rig.service.count(d.after), afterBefore) << "asked before " << op.toStdString() << " was answered";
      rig.service.pending(op).resolve();
    }
    EXPECT_EQ(rig.service.count(d.after), afterBefore + 1);
    // The case stops here when `after` was not asked. Otherwise the lines below would ask the fake
    // for a pending call it does not hold.
    if (rig.service.count(d.after) != afterBefore + 1) continue;
    // The answer to cat's invite is resolved so the window goes on to follow cat.
    if (d.after == "respondToInvite") rig.service.pending(d.after).resolve();
    for (auto c = rig.service.calls().begin() + calls; c != rig.service.calls().end(); ++c)
      if (c->op == "broadcastSessionEnd") EXPECT_EQ(c->args, QStringList{"true"});
    // Someone studying alone has nothing on the backend to settle, so the own announcement ends
    // through the engine instead.
    if (d.settledFirst.isEmpty()) EXPECT_EQ(qsizetype(rig.engineService.ends.size()), ends + 1) << "its announcement ends";
    // An empty expected toast skips this check, as the solo sign-out expects none.
    if (!d.toast.isEmpty()) EXPECT_EQ(rig.toasts.empty() ? QString() : rig.toasts.back(), d.toast);
    EXPECT_EQ(rig.engine->running(), d.runningAfter);
    EXPECT_EQ(rig.sync->hostId(), d.hostAfter);
  }
}

// ann's row has 10 s left, and advancing 10.2 s passes it. The guest shows one dialog and waits
// instead of starting its own next phase.
TEST(GroupSyncGuest, APhaseEndWaitsForTheHostsNextBlock) {
  GroupRig rig;
  rig.acceptFromAnn();
  rig.service.setPeerSessions({session("ann", 1490, 1500)});
  rig.advance(10200);
  EXPECT_EQ(rig.host.guestDialogs, 1);
  EXPECT_FALSE(rig.sync->waitingOver());
  rig.service.setPeerSessions({session("ann", 1600, 1500)});  // the host's block is over too
  EXPECT_FALSE(rig.sync->waitingOver());
  // A new 300 s break row, 0 s in, ends the wait, and the guest runs the break with the host.
  rig.service.setPeerSessions({session("ann", 0, 300, "break")});
  EXPECT_TRUE(rig.sync->waitingOver());
  EXPECT_EQ(rig.engine->mode(), TimerMode::focusBreak);
  EXPECT_TRUE(rig.engine->running());
  rig.sync->unhook("You left");
  EXPECT_TRUE(rig.sync->waitingOver()) << "a window that no longer follows stops waiting";
}

// Accepting a join request makes the window bob's host. Its own timer stays at 1500 s and nothing
// is announced.
TEST(GroupSyncHost, AcceptingAJoinRequestKeepsTheTimer) {
  GroupRig rig;
  rig.service.setFriends({friendEdge("bob", "Bob")});
  rig.sync->accept(*bannerContent({invite("r1", "bob", 300, false, 5, true)}, *rig.service.friends().value(), kNow));
  rig.service.pending("respondToInvite").resolve();
  EXPECT_EQ(rig.toasts, std::vector<QString>{"Bob joined your session."});
  EXPECT_FALSE(rig.sync->following());
  EXPECT_EQ(rig.engine->remaining(), 1500);
  EXPECT_EQ(rig.service.count("broadcastSessionStart"), 0);
}

// Each case sends one offer to ann and bob and settles the sendSessionInvites call in its own way.
// The text handed back matches what inviteResultText gives for that outcome.
TEST(GroupSyncHost, SendsInvitesWithTheOfferAndToastsTheResult) {
  struct Case {
    const char* name;
    bool running;
    std::function<void(PendingCall&)> settle;
    QString toast;
  };
  const Case cases[] = {
      {"sent while stopped", false, [](PendingCall& c) { c.resolve(QStringList{"n1", "n2"}); },
       "Invite sent to 2 friends."},
      {"sent while running", true, [](PendingCall& c) { c.resolve(QStringList{"n1"}); }, "Invite sent to 1 friend."},
      {"refused", false, [](PendingCall& c) { c.reject("permission denied"); }, "Invite failed: permission denied"},
      {"nothing made", false, [](PendingCall& c) { c.resolve(QStringList{}); },
       QStringLiteral("Couldn't send invites \u2014 try again.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GroupRig rig;
    if (c.running) rig.engine->toggle();
    const InviteOffer offer =
        inviteOffer(rig.engine->mode(), rig.engine->running(), rig.engine->remaining(), rig.engine->config());
    std::optional<QString> result;
    // The third argument false closes the group to join requests, and allowJoinRequests reports
    // that at once.
    rig.sync->sendInvites(offer, {"ann", "bob"}, false, [&](const QString& t) { result = t; });
    EXPECT_FALSE(rig.sync->allowJoinRequests());
    if (c.running) {
      EXPECT_FALSE(rig.service.hasPending("sendSessionInvites")) << "the open choice goes first";
      EXPECT_EQ(rig.service.last("setAllowJoinRequests").args, QStringList{"false"});
      // A rejected setAllowJoinRequests still lets the invites go out.
      rig.service.pending("setAllowJoinRequests").reject("no active session");
    }
    // Both states offer 1500 s, because no time passes between Start and building the offer. The
    // names go out joined by commas.
    EXPECT_EQ(rig.service.last("sendSessionInvites").args, (QStringList{"1500", "ann,bob", "true", "Profile 1"}));
    c.settle(rig.service.pending("sendSessionInvites"));
    EXPECT_EQ(result, c.toast);
  }
}

TEST(GroupSyncHost, EndingForEveryoneStopsAtAFullStudyPhaseAfterTheSweep) {
  GroupRig rig;
  rig.service.setAcceptedGuests({invite("g1", "bob", 1500, true, 5, true)});
  rig.engine->toggle();
  ASSERT_TRUE(rig.engine->ankiSessionStartMs());
  rig.sync->endHostSession();
  rig.sync->endHostSession();  // a double click ends once
  EXPECT_EQ(rig.service.count("broadcastSessionEnd"), 1);
  EXPECT_EQ(rig.service.last("broadcastSessionEnd").args, QStringList{"true"});
  EXPECT_FALSE(rig.service.hasPending("sweepAcceptedGuestInvites")) << "the sweep waits for the end";
  // Resolving the end releases the sweep. Only the sweep's answer stops the timer, resets it to
  // 1500 s and clears the Anki start.
  rig.service.pending("broadcastSessionEnd").resolve();
  EXPECT_TRUE(rig.engine->running()) << "the timer waits for the sweep";
  rig.service.pending("sweepAcceptedGuestInvites").resolve();
  EXPECT_FALSE(rig.engine->running());
  EXPECT_EQ(rig.engine->remaining(), 1500);
  EXPECT_EQ(rig.engine->ankiSessionStartMs(), std::nullopt);
  EXPECT_EQ(rig.toasts.back(), "Session ended.");
  rig.sync->endHostSession();  // once ended, it can end again
  EXPECT_EQ(rig.service.count("broadcastSessionEnd"), 2);
}

// askToJoin offers what is left of the friend's row: 1500 − 300 = 1200 s.
TEST(GroupSyncHost, AsksAFriendToJoinUnlessFollowingSomeone) {
  GroupRig rig;
  const FriendEdge ann = friendEdge("ann", "Ann");
  rig.sync->askToJoin(ann, session("ann", 300, 1500));
  EXPECT_EQ(rig.service.last("sendJoinRequest").args, (QStringList{"1200", "ann", "true", "Deep work"}));
  rig.service.pending("sendJoinRequest").resolve(QStringLiteral("r1"));
  EXPECT_EQ(rig.toasts.back(), "Asked Ann to join.");
  rig.sync->askToJoin(ann, session("ann", 300, 1500));
  // A resolve that carries no id counts as a failed request.
  rig.service.pending("sendJoinRequest").resolve();
  EXPECT_EQ(rig.toasts.back(), QStringLiteral("Couldn't send request \u2014 try again."));

  // Once the window follows ann, a new request is refused on the spot with a toast and no backend
  // call.
  rig.acceptFromAnn();
  const qsizetype requests = rig.service.count("sendJoinRequest");
  rig.sync->askToJoin(ann, session("ann", 300, 1500));
  EXPECT_EQ(rig.toasts.back(), "Leave your current sync first.");
  EXPECT_EQ(rig.service.count("sendJoinRequest"), requests);
}

// Answers that arrive after the group (the home view) is gone touch nothing.
TEST(GroupSyncGuarded, LateAnswersAfterTheViewIsGoneDoNothing) {
  // Four calls are left pending and the engine is started. Then the sync object goes away before
  // any answer arrives.
  GroupRig rig;
  rig.sync->accept(*bannerContent({invite("i1", "ann", 901, true, 5)}, *rig.service.friends().value(), kNow));
  rig.sync->askToJoin(friendEdge("ann", "Ann"), session("ann", 300, 1500));
  rig.sync->endHostSession();
  std::optional<QString> sent;
  rig.sync->sendInvites({}, {"ann"}, true, [&](const QString& t) { sent = t; });
  rig.engine->toggle();
  rig.host.sync = nullptr;
  rig.engine->detachHost();
  rig.sync.reset();
  // None of the late answers may toast, call back, stop the engine started above or start the
  // sweep that a live endHostSession would.
  rig.service.pending("respondToInvite").resolve();
  rig.service.pending("sendJoinRequest").resolve(QStringLiteral("r1"));
  rig.service.pending("broadcastSessionEnd").resolve();
  rig.service.pending("sendSessionInvites").resolve(QStringList{"n1"});
  EXPECT_TRUE(rig.toasts.empty());
  EXPECT_FALSE(sent);
  EXPECT_TRUE(rig.engine->running());
  EXPECT_FALSE(rig.service.hasPending("sweepAcceptedGuestInvites"));
}

}  // namespace
