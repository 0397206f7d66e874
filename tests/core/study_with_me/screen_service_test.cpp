// The screens' service: the live adapter against a scripted loopback backend, and the fake
// the screen tests drive.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <QTest>

#include "core/study_with_me/screen_service.h"
#include "core/study_with_me/study_with_me.h"
#include "fake_backend.h"
#include "pending_screen_service.h"
#include "signed_in_client.h"

namespace {
// A fixed clock shared by the service and the adapter, so now() can be compared exactly.
const QDateTime kNow = QDateTime::fromString(QStringLiteral("2026-03-10T12:00:00.000Z"), Qt::ISODateWithMs);

// User "u1" signed in and hydrated on the fake backend, seen through the adapter.
struct LiveRig {
  // backend must be declared before signedIn, whose initializer calls backend.url(). Members are
  // built in declaration order.
  FakeBackend backend;
  SignedInClient signedIn{backend.url()};
  std::unique_ptr<StudyWithMeService> service;
  std::unique_ptr<LiveScreenService> screens;

  LiveRig() {
    // Scripted answers: u1's profile, OTP verify, a share-code match, a 409 duplicate for
    // friendships, a created invite, one daily_focus row and any PATCH. Everything else gets the
    // default answer.
    backend.handler = [](const FakeRequest& r) -> FakeResponse {
      if (r.is("GET", "/rest/v1/profiles") && r.param("id") == "eq.u1")
        return {200, R"([{"id":"u1","display_name":"Ann","share_code":"ab12"}])"};
      if (r.is("POST", "/auth/v1/verify"))
        return {200, R"({"access_token":"access-2","refresh_token":"refresh-2","expires_in":3600,"user":{"id":"u1"}})"};
      if (r.is("POST", "/rest/v1/rpc/find_user_by_share_code")) return {200, R"([{"id":"u2","display_name":"Bo"}])"};
      if (r.is("POST", "/rest/v1/friendships"))
        return {409, R"({"code":"23505","message":"duplicate key value violates unique constraint"})"};
      if (r.is("POST", "/rest/v1/session_invites")) return {201, R"([{"id":"inv-1"}])"};
      // Only the first page (offset 0) holds a row.
      if (r.is("GET", "/rest/v1/daily_focus") && r.param("offset") == "0")
        return {200, R"([{"date":"2026-03-10","seconds":1500}])"};
      if (r.method == "PATCH") return {200, R"([{"id":"u1"}])"};
      return {};
    };
    signedIn.options.config.publishableKey = "test-key";
    signedIn.options.requestTimeoutMs = 3000;
    BackendClient* c = signedIn.client();
    StudyWithMeService::Options options;
    options.clock = [] { return kNow; };
    service = std::make_unique<StudyWithMeService>(options);
    service->attachClient(c);
    // The adapter is built after attachClient and reads the same fixed clock as the service.
    screens = std::make_unique<LiveScreenService>(*service, [] { return kNow; });
    bool ready = false;
    service->markReady([&] { ready = true; });
    // EXPECT rather than ASSERT, because a constructor cannot return early on failure.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ready; }, 5000));
  }
};

// A result of any kind reduced to success or its error.
template <class T>
SwmResult<T> asVoid(SwmVoidResult done) {
  // Turns a typed result callback into the plain success-or-error one, keeping only the error
  // text. This lets the table below share one callback type across operations.
  return [done](std::expected<T, QString> r) { done(r ? std::expected<void, QString>() : std::unexpected(r.error())); };
}
}  // namespace

TEST(LiveScreenService, PublishesTheServicesOwnValues) {
  LiveRig rig;
  SwmScreenService& s = *rig.screens;
  EXPECT_TRUE(s.ready());
  // Address equality shows the adapter hands out the service's own observable members, not copies.
  EXPECT_EQ(&s.me(), &rig.service->me);
  EXPECT_EQ(&s.friends(), &rig.service->friends);
  EXPECT_EQ(&s.peerSessions(), &rig.service->peerSessions);
  EXPECT_EQ(&s.incomingInvites(), &rig.service->incomingInvites);
  EXPECT_EQ(&s.outgoingInvites(), &rig.service->outgoingInvites);
  EXPECT_EQ(&s.acceptedGuests(), &rig.service->acceptedGuests);
  ASSERT_TRUE(s.me().value());
  EXPECT_EQ(s.me().value()->displayName, "Ann");
  EXPECT_EQ(s.now(), kNow);
}

// Each operation reaches the backend with its arguments, and its outcome comes back.
TEST(LiveScreenService, ForwardsEachOperationWithItsArguments) {
  struct Case {
    const char* name;
    std::function<void(SwmScreenService&, SwmVoidResult)> start;
    const char* method;
    QString path;
    // Each listed field must match in the sent body. Other fields may be present.
    Json body;  // fields the request's body holds (the first row's, for a list)
    std::optional<QString> error;  // part of the error text, when the operation fails
  };
  // The sign-in email is sent trimmed. Passing false to sendSessionInvites sends mode "break". The
  // friend request fails with the 409 body's message.
  const Case cases[] = {
      {"sign-in code", [](auto& s, auto d) { s.requestSignInCode(" a@b.c ", d); }, "POST", "/auth/v1/otp",
       Json{{"email", "a@b.c"}}, std::nullopt},
      {"verify", [](auto& s, auto d) { s.verifyOtp("a@b.c", "123456", d); }, "POST", "/auth/v1/verify",
       Json{{"email", "a@b.c"}, {"token", "123456"}}, std::nullopt},
      {"name", [](auto& s, auto d) { s.updateDisplayName("Bea", d); }, "PATCH", "/rest/v1/profiles",
       Json{{"display_name", "Bea"}}, std::nullopt},
      {"presence", [](auto& s, auto d) { s.setPresence(PresenceMode::invisible, d); }, "PATCH", "/rest/v1/profiles",
       Json{{"presence", "invisible"}}, std::nullopt},
      {"avatar", [](auto& s, auto d) { s.updateAvatarId(7, d); }, "PATCH", "/rest/v1/profiles", Json{{"avatar_id", 7}},
       std::nullopt},
      {"avatar cleared", [](auto& s, auto d) { s.updateAvatarId(std::nullopt, d); }, "PATCH", "/rest/v1/profiles",
       Json{{"avatar_id", nullptr}}, std::nullopt},
      {"status", [](auto& s, auto d) { s.updateStatusText("Bio 101", d); }, "PATCH", "/rest/v1/profiles",
       Json{{"status_text", "Bio 101"}}, std::nullopt},
      {"privacy", [](auto& s, auto d) { s.setStatsPrivate(true, d); }, "PATCH", "/rest/v1/profiles",
       Json{{"stats_private", true}}, std::nullopt},
      {"share code", [](auto& s, auto d) { s.lookupShareCode("quorbi-xy", asVoid<std::optional<ShareCodeMatch>>(d)); },
       "POST", "/rest/v1/rpc/find_user_by_share_code", Json{{"code", "quorbi-xy"}}, std::nullopt},
      {"friend request", [](auto& s, auto d) { s.sendFriendRequest("u2", d); }, "POST", "/rest/v1/friendships",
       Json{{"user_a", "u1"}, {"user_b", "u2"}}, QStringLiteral("duplicate key")},
      {"invites",
       [](auto& s, auto d) { s.sendSessionInvites(900, {"u2"}, false, QStringLiteral("Deep"), asVoid<QStringList>(d)); },
       "POST", "/rest/v1/session_invites",
       Json{{"guest_id", "u2"}, {"duration_seconds", 900}, {"mode", "break"}, {"profile_name", "Deep"}, {"is_request", false}},
       std::nullopt},
      {"join request",
       [](auto& s, auto d) { s.sendJoinRequest(300, "u3", true, std::nullopt, asVoid<std::optional<QString>>(d)); },
       "POST", "/rest/v1/session_invites", Json{{"host_id", "u3"}, {"guest_id", "u1"}, {"is_request", true}},
       std::nullopt},
      {"respond", [](auto& s, auto d) { s.respondToInvite("inv-9", false, d); }, "PATCH", "/rest/v1/session_invites",
       Json{{"status", "declined"}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh rig per case keeps one case's requests and state out of the next.
    LiveRig rig;
    // Requests made while the rig hydrated are skipped by starting the search after them.
    const qsizetype before = rig.backend.requests.size();
    std::optional<std::expected<void, QString>> outcome;
    c.start(*rig.screens, [&](std::expected<void, QString> r) { outcome = r; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 5000));
    // The request of the operation: the heartbeat may write to the same table meanwhile.
    bool sent = false;
    QStringList seen;
    // Stops at the first request of this method and path whose body holds every expected field.
    for (qsizetype i = before; i < rig.backend.requests.size() && !sent; ++i) {
      const FakeRequest& r = rig.backend.requests[i];
      if (!r.is(c.method, c.path)) continue;
      // For a list body only the first row is compared.
      const Json& body = r.body.is_array() && !r.body.empty() ? r.body.front() : r.body;
      sent = std::ranges::all_of(c.body.items(), [&](const auto& kv) { return body.value(kv.key(), Json()) == kv.value(); });
      // Each body of the right method and path is kept for the failure message.
      seen.append(QString::fromStdString(r.body.dump()));
    }
    EXPECT_TRUE(sent) << c.method << " " << c.path.toStdString() << " with " << c.body.dump()
                      << "; sent: " << seen.join(" | ").toStdString();
    if (c.error) {
      ASSERT_FALSE(*outcome);
      EXPECT_TRUE(outcome->error().contains(*c.error)) << outcome->error().toStdString();
    } else {
      EXPECT_TRUE(*outcome) << (*outcome ? "" : outcome->error().toStdString());
    }
  }
}

TEST(LiveScreenService, HandsBackResultValues) {
  LiveRig rig;
  std::optional<std::expected<std::optional<ShareCodeMatch>, QString>> match;
  // Three operations run at once and are awaited together.
  rig.screens->lookupShareCode("ab", [&](auto r) { match = r; });
  std::optional<std::expected<QStringList, QString>> invites;
  rig.screens->sendSessionInvites(600, {"u2"}, true, std::nullopt, [&](auto r) { invites = r; });
  std::optional<FriendStats> stats;
  rig.screens->loadFriendStats("u2", [&](FriendStats s) { stats = s; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return match && invites && stats; }, 5000));
  ASSERT_TRUE(*match && match->value());
  EXPECT_EQ(match->value()->id, "u2");
  EXPECT_EQ(match->value()->displayName, "Bo");
  ASSERT_TRUE(*invites);
  // The ids come from the rows of the 201 answer.
  EXPECT_EQ(**invites, QStringList{"inv-1"});
  EXPECT_EQ(stats->today.seconds, 1500);
  // Stats are fetched for the friend passed in, filtered by user_id.
  EXPECT_EQ(rig.backend.matching("GET", "/rest/v1/daily_focus").front().param("user_id"), "eq.u2");
}

// ---- the fake

TEST(PendingScreenService, KeepsCallsPendingUntilSettledInOrder) {
  // Records every call and settles nothing until the test resolves or rejects it.
  PendingScreenService fake;
  QStringList outcomes;
  auto note = [&](const char* tag) {
    return [&outcomes, tag](std::expected<void, QString> r) {
      outcomes.append(QString::fromLatin1(tag) + (r ? QStringLiteral(":ok") : ":" + r.error()));
    };
  };
  fake.sendFriendRequest("u2", note("first"));
  fake.sendFriendRequest("u3", note("second"));
  fake.setPresence(PresenceMode::invisible, note("presence"));
  EXPECT_TRUE(outcomes.isEmpty());
  EXPECT_EQ(fake.ops(), (QStringList{"sendFriendRequest", "sendFriendRequest", "setPresence"}));
  // pending(name) gives the oldest unsettled call of that name.
  EXPECT_EQ(fake.pending("sendFriendRequest").args, QStringList{"u2"});

  // Rejecting the first call exposes the second as pending. Callbacks run in the order calls are
  // settled, not the order they were made.
  fake.pending("sendFriendRequest").reject("duplicate key value");
  EXPECT_EQ(fake.pending("sendFriendRequest").args, QStringList{"u3"});
  fake.pending("setPresence").resolve();
  fake.pending("sendFriendRequest").resolve();
  EXPECT_EQ(outcomes, (QStringList{"first:duplicate key value", "presence:ok", "second:ok"}));
  EXPECT_FALSE(fake.hasPending("sendFriendRequest"));
  EXPECT_EQ(fake.last("setPresence").args, QStringList{"invisible"});
  EXPECT_EQ(fake.last("setPresence").arg<PresenceMode>(0), PresenceMode::invisible);

  // Asking for a pending call when none remains is a non-fatal failure, not a crash.
  EXPECT_NONFATAL_FAILURE(fake.pending("sendFriendRequest"), "no pending sendFriendRequest");
  // calls() still lists settled calls. Settling one again fails with "settled twice", and its
  // callback does not run again, so outcomes stays at 3.
  PendingCall& again = const_cast<PendingCall&>(fake.calls().front());
  EXPECT_NONFATAL_FAILURE(again.resolve(), "settled twice");
  EXPECT_EQ(outcomes.size(), 3);
}

TEST(PendingScreenService, ResolvesWithValuesOfTheOperationsResultType) {
  PendingScreenService fake;
  std::optional<std::expected<std::optional<ShareCodeMatch>, QString>> first, second;
  fake.lookupShareCode("quorbi-a", [&](auto r) { first = r; });
  fake.lookupShareCode("quorbi-b", [&](auto r) { second = r; });
  fake.pending("lookupShareCode").resolve(ShareCodeMatch{"Ann", "u2"});
  // resolve() with no value gives the empty optional, meaning no match.
  fake.pending("lookupShareCode").resolve();  // no match
  ASSERT_TRUE(first && *first && first->value());
  EXPECT_EQ(first->value()->id, "u2");
  ASSERT_TRUE(second && *second);
  EXPECT_FALSE(second->value());

  std::optional<std::expected<std::optional<QString>, QString>> join;
  fake.sendJoinRequest(300, "u4", false, std::nullopt, [&](auto r) { join = r; });
  // Arguments are recorded as text: the number, the id, "false", and "none" for an empty optional.
  EXPECT_EQ(fake.last("sendJoinRequest").args, (QStringList{"300", "u4", "false", "none"}));
  fake.pending("sendJoinRequest").resolve("req-1");
  ASSERT_TRUE(join && *join);
  EXPECT_EQ(**join, "req-1");

  std::optional<FriendStats> stats;
  fake.loadFriendStats("u2", [&](FriendStats s) { stats = s; });
  FriendStats loaded;
  loaded.streak = 4;
  fake.pending("loadFriendStats").resolve(loaded);
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->streak, 4);

  std::optional<std::expected<QStringList, QString>> invites;
  fake.sendSessionInvites(60, {"u2"}, true, std::nullopt, [&](auto r) { invites = r; });
  // Resolving with a value of the wrong type is a non-fatal failure mentioning "another type".
  EXPECT_NONFATAL_FAILURE(fake.pending("sendSessionInvites").resolve(42), "another type");
  FriendEdge edge;
  edge.userA = "u1";
  edge.userB = "u9";
  edge.myId = "u1";
  fake.removeFriend(edge, {});
  // The recorded argument is the friend's id: with myId u1, the other side is u9.
  EXPECT_EQ(fake.last("removeFriend").args, QStringList{"u9"});
  fake.pending("removeFriend").resolve();  // without a callback: nothing to run
}

TEST(PendingScreenService, PublishesWhatTheTestSets) {
  PendingScreenService fake;
  int meChanges = 0, friendChanges = 0;
  fake.me().addListener([&] { ++meChanges; });
  fake.friends().addListener([&] { ++friendChanges; });
  EXPECT_FALSE(fake.me().value());
  MyProfile me;
  me.id = "u1";
  fake.setMe(me);
  fake.setFriends({FriendEdge{}});
  EXPECT_EQ(fake.me().value()->id, "u1");
  EXPECT_EQ(fake.friends().value()->size(), 1);
  fake.setMe(std::nullopt);
  EXPECT_FALSE(fake.me().value());
  // me changed twice (set, then cleared) and friends once. Each setter notifies its own listeners
  // only.
  EXPECT_EQ(meChanges, 2);
  EXPECT_EQ(friendChanges, 1);
}

TEST(SwmGuarded, DropsAnAnswerOnceItsViewIsGone) {
  PendingScreenService fake;
  int ran = 0;
  auto view = std::make_unique<QObject>();
  // swmGuarded runs the callback only while the view exists. Two signOut calls are left pending.
  fake.signOut(swmGuarded(view.get(), [&](std::expected<void, QString>) { ++ran; }));
  fake.signOut(swmGuarded(view.get(), [&](std::expected<void, QString>) { ++ran; }));
  fake.pending("signOut").resolve();
  view.reset();
  // Resolving after the view is destroyed does not run the callback, so only the first call
  // counted.
  fake.pending("signOut").resolve();
  EXPECT_EQ(ran, 1);
}
