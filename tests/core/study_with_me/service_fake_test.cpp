// The service's loads and operations against a scripted loopback backend.
#include <gtest/gtest.h>

#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include "core/study_with_me/study_with_me.h"
#include "fake_backend.h"
#include "signed_in_client.h"

namespace {
// Fixed instant handed to the service as its clock, so every timestamp the tests compare is
// measured against it: the heartbeat body is this value verbatim, and the week filter in the
// friends test starts six days before its day.
const QDateTime kNow = QDateTime::fromString(QStringLiteral("2026-03-10T12:00:00.000Z"), Qt::ISODateWithMs);

// Global because the installed message handler is a free function; each Rig clears it in its
// constructor, so one test never sees another's lines.
QStringList logLines;
void captureLog(QtMsgType, const QMessageLogContext&, const QString& m) { logLines.append(m); }
// Exact whole-line match, so an expected log string must equal the service's message character for
// character, dashes included.
bool logged(const QString& line) { return logLines.contains(line); }


// A signed-in service (user "u1") on the fake backend, not yet hydrated.
struct Rig {
  // Declared before session on purpose: members are initialised in declaration order and session's
  // initialiser reads backend.url().
  FakeBackend backend;
  SignedInClient session;
  std::unique_ptr<StudyWithMeService> service;

  // Options are set on the session before client() is fetched and the service attached, and the
  // clock defaults to kNow only when the caller left it empty.
  explicit Rig(bool signedIn = true, StudyWithMeService::Options options = {}) : session(backend.url(), signedIn) {
    logLines.clear();
    // Routes every Qt log message into logLines until the destructor puts the default handler
    // back.
    qInstallMessageHandler(captureLog);
    session.options.config.publishableKey = "test-key";
    session.options.requestTimeoutMs = 3000;
    session.options.storeWatchMs = 100;
    BackendClient* c = session.client();
    if (!options.clock) options.clock = [] { return kNow; };
    service = std::make_unique<StudyWithMeService>(options);
    service->attachClient(c);
  }
  ~Rig() { qInstallMessageHandler(nullptr); }

  // Spins the event loop for up to 5 s so the fake's replies get delivered while the service
  // hydrates; done is captured by reference and set by the service's callback.
  void markReady() {
    bool done = false;
    service->markReady([&] { done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
  }
  // Returns the requests the fake recorded with this method on /rest/v1/<table>, in the order they
  // arrived.
  QList<FakeRequest> rest(const char* method, const char* table) const {
    return backend.matching(method, QStringLiteral("/rest/v1/") + QLatin1String(table));
  }
  // Turns a callback-style operation into a plain result: start gets a completion that stores the
  // outcome. If nothing answers within 5 s the EXPECT records a failure and an error is returned,
  // so the caller's own ASSERT_TRUE fails too instead of reading an empty optional.
  std::expected<void, QString> wait(const std::function<void(SwmVoidDone)>& start) {
    std::optional<std::expected<void, QString>> r;
    start([&](auto v) { r = v; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return r.has_value(); }, 5000));
    return r.value_or(std::unexpected(QStringLiteral("no answer")));
  }
};

// A PATCH gets one row back so updates sent with return=representation count as changed (an empty
// reply yields "no row was changed"). Anything else gets a default response, which the service
// reads as no rows, as the missing-profile test shows.
FakeResponse emptyOrRow(const FakeRequest& r) {
  if (r.method == "PATCH") return {200, "[{\"id\":\"u1\"}]"};
  return {};
}
}  // namespace

// Start-up must load the profile, friendships and peer sessions before anything else, then write
// the heartbeat and load invites through the subscription, with no poll having run yet.
TEST(ServiceHydration, LoadsInOrderThenHeartbeatAndInvitesWithoutAPoll) {
  Rig rig;
  rig.backend.handler = [](const FakeRequest& r) -> FakeResponse {
    if (r.is("GET", "/rest/v1/profiles"))
      return {200, R"([{"id":"u1","display_name":"Ann","share_code":"ab12","presence":"online"}])"};
    return emptyOrRow(r);
  };
  rig.markReady();
  ASSERT_TRUE(rig.service->me.value());
  EXPECT_EQ(rig.service->me.value()->displayName, "Ann");
  // Profile, friends and peers are in before start-up goes on.
  QStringList order;
  for (const FakeRequest& r : rig.backend.requests)
    if (r.path.startsWith("/rest/")) order.append(QString::fromLatin1(r.method) + " " + r.path.mid(9));
  ASSERT_GE(order.size(), 3);
  // Only the first three REST calls are order-checked; the heartbeat and invite load may come
  // later in any order.
  EXPECT_EQ(order.mid(0, 3), (QStringList{"GET profiles", "GET friendships", "GET sessions"}));
  const FakeRequest profile = rig.rest("GET", "profiles").front();
  EXPECT_EQ(profile.param("id"), "eq.u1");
  EXPECT_EQ(profile.param("limit"), "1");
  // "access-1" is the token the signed-in session holds, and the apikey header carries the
  // publishableKey the Rig set.
  EXPECT_EQ(profile.headers.value("authorization"), "Bearer access-1");
  EXPECT_EQ(profile.headers.value("apikey"), "test-key");
  // A friendship row can name u1 on either side, so the filter matches user_a or user_b, with the
  // id in double quotes.
  EXPECT_EQ(rig.rest("GET", "friendships").front().param("or"), R"x((user_a.eq."u1",user_b.eq."u1"))x");
  // Peers are every active session except the user's own.
  EXPECT_EQ(rig.rest("GET", "sessions").front().param("user_id"), "neq.u1");

  // The heartbeat goes out at once; the invite load starts with the subscription.
  ASSERT_TRUE(QTest::qWaitFor([&] { return logged("[swm] heartbeat written for u1"); }, 3000));
  const FakeRequest beat = rig.rest("PATCH", "profiles").front();
  // The heartbeat body holds only last_seen, which is kNow in millisecond ISO form with a trailing
  // Z.
  EXPECT_EQ(beat.body, (Json{{"last_seen", "2026-03-10T12:00:00.000Z"}}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.rest("GET", "session_invites").isEmpty(); }, 3000));
  EXPECT_FALSE(logged("[swm] poll tick \u2014 refreshing friends/peers/invites"));
}

// With no profile row returned, the profile is read twice, one log line follows, and me stays
// empty, while markReady still completes.
TEST(ServiceHydration, MissingProfileRowIsAskedTwiceThenLogged) {
  Rig rig;
  rig.backend.handler = emptyOrRow;
  rig.markReady();
  EXPECT_EQ(rig.rest("GET", "profiles").size(), 2);
  EXPECT_TRUE(logged("[swm] profile row never appeared for u1"));
  EXPECT_FALSE(rig.service->me.value());
}

// pollMs of 100 lets a poll tick run within the wait. The expected counts follow from the fixture:
// friends=2 covers the accepted and the pending row, online=1 is f1, the only friend with a
// profile marked online seen a minute before kNow, and peers=1 because the session row with a null
// user_id is dropped.
TEST(ServiceHydration, PollLogsCountsAndSignOutClearsEverything) {
  StudyWithMeService::Options options;
  options.pollMs = 100;
  Rig rig(true, options);
  rig.backend.handler = [](const FakeRequest& r) -> FakeResponse {
    if (r.is("GET", "/rest/v1/profiles") && r.param("id") == "eq.u1") return {200, R"([{"id":"u1"}])"};
    if (r.is("GET", "/rest/v1/profiles"))
      return {200, R"([{"id":"f1","presence":"online","last_seen":"2026-03-10T11:59:00Z"}])"};
    if (r.is("GET", "/rest/v1/friendships"))
      return {200, R"([{"user_a":"f1","user_b":"u1","requested_by":"f1","accepted_at":"2026-03-01T00:00:00Z"},
                       {"user_a":"f2","user_b":"u1","requested_by":"u1"}])"};
    if (r.is("GET", "/rest/v1/sessions"))
      return {200, R"([{"user_id":"f1","started_at":"2026-03-10T11:50:00Z","duration_seconds":1500,"mode":"study"},
                       {"user_id":null}])"};
    return emptyOrRow(r);
  };
  rig.markReady();
  ASSERT_TRUE(QTest::qWaitFor([&] { return logged("[swm] poll done \u2014 friends=2 online=1 peers=1"); }, 3000));
  EXPECT_TRUE(logged("[swm] poll tick \u2014 refreshing friends/peers/invites"));

  const auto friendsBefore = rig.service->friends.value();
  // Sign-out must empty every published list and send exactly one logout request.
  ASSERT_TRUE(rig.wait([&](auto d) { rig.service->signOut(d); }));
  EXPECT_FALSE(rig.service->me.value());
  EXPECT_EQ(rig.service->friends.value(), qbEmptyList<FriendEdge>());
  EXPECT_EQ(rig.service->peerSessions.value(), qbEmptyList<PeerSession>());
  EXPECT_EQ(rig.service->incomingInvites.value(), qbEmptyList<SessionInvite>());
  EXPECT_EQ(rig.backend.matching("POST", "/auth/v1/logout").size(), 1);
  QTest::qWait(300);  // what was in flight ends and publishes nothing
  EXPECT_EQ(rig.service->friends.value(), qbEmptyList<FriendEdge>());
  EXPECT_EQ(rig.service->peerSessions.value(), qbEmptyList<PeerSession>());
  // From here on, any request the fake records is reported as a failure naming its method and
  // path.
  const qsizetype after = rig.backend.requests.size();
  QTest::qWait(300);  // no timer is left running
  for (qsizetype i = after; i < rig.backend.requests.size(); ++i)
    ADD_FAILURE() << rig.backend.requests[i].method.toStdString() << " " << rig.backend.requests[i].path.toStdString();
}

// The friendship rows are joined with profiles and daily_focus rows. a9 was requested by u1 and
// never accepted, so it is outgoing. An "offline" profile maps to invisible, and avatar 75 is
// rejected. Its negative and null seconds add nothing, so its week is 600. The other id, which
// holds a quote and a comma, has no profile row, so it falls back to "Friend" and is never online.
TEST(ServiceFriends, JoinsProfilesAndWeekSecondsWithDefaultsForMissingUsers) {
  Rig rig;
  rig.backend.handler = [](const FakeRequest& r) -> FakeResponse {
    if (r.is("GET", "/rest/v1/friendships"))
      return {200, R"([{"user_a":"a9","user_b":"u1","requested_by":"u1"},
                       {"user_a":"u1","user_b":"z\"q,","requested_by":"z\"q,","accepted_at":"2026-03-01T00:00:00Z"}])"};
    if (r.is("GET", "/rest/v1/profiles"))
      return {200, R"([{"id":"a9","display_name":"Al","presence":"offline","status_text":"hi","avatar_id":75,
                        "last_seen":"2026-03-10T11:59:30Z","stats_private":true}])"};
    if (r.is("GET", "/rest/v1/daily_focus"))
      return {200, R"([{"user_id":"a9","seconds":600},{"user_id":"a9","seconds":-50},{"user_id":"a9","seconds":null},
                       {"user_id":"z\"q,","seconds":1e30}])"};
    return emptyOrRow(r);
  };
  rig.markReady();
  const auto& friends = *rig.service->friends.value();
  ASSERT_EQ(friends.size(), 2);
  EXPECT_EQ(friends[0].displayName, "Al");
  EXPECT_EQ(friends[0].presence, PresenceMode::invisible);
  EXPECT_EQ(friends[0].avatarId, std::nullopt);  // 75 is no avatar
  EXPECT_TRUE(friends[0].statsPrivate);
  EXPECT_EQ(friends[0].weekSeconds, 600);
  EXPECT_TRUE(friends[0].isOutgoing());
  EXPECT_EQ(friends[1].otherId(), "z\"q,");
  EXPECT_EQ(friends[1].displayName, "Friend");
  EXPECT_FALSE(friends[1].effectiveOnlineAt(kNow));
  const FakeRequest profiles = rig.rest("GET", "profiles").back();
  // Ids are double-quoted with the inner quote backslash-escaped, so the comma in the id does not
  // split the in-list.
  EXPECT_EQ(profiles.param("id"), R"x(in.("a9","z\"q,"))x");
  const FakeRequest days = rig.rest("GET", "daily_focus").front();
  // Six days before kNow's day, so the week spans seven days counting today.
  EXPECT_EQ(days.param("date"), "gte.2026-03-04");
}

// From the fixture: in1 is an invite to u1 and req is a request to join u1's session, so both are
// incoming. stale expires exactly at kNow and is dropped. acc1 is an older row for the same guest
// as acc2, and only acc2 is kept. accG was hosted by someone else. old was created just over two
// hours before kNow and is left out.
TEST(ServiceInvites, SortsRowsIntoTheThreeListsAndSyncsTheGuestCount) {
  Rig rig;
  rig.backend.handler = [](const FakeRequest& r) -> FakeResponse {
    if (r.is("GET", "/rest/v1/session_invites"))
      return {200, R"([
        {"id":"in1","host_id":"h","guest_id":"u1","status":"pending","duration_seconds":60,"created_at":"2026-03-10T11:59:00Z","expires_at":"2026-03-10T12:10:00Z"},
        {"id":"req","host_id":"u1","guest_id":"g1","status":"pending","is_request":true,"duration_seconds":60,"created_at":"2026-03-10T11:58:00Z","expires_at":"2026-03-10T12:10:00Z"},
        {"id":"out","host_id":"u1","guest_id":"g2","status":"pending","duration_seconds":60,"created_at":"2026-03-10T11:57:00Z","expires_at":"2026-03-10T12:10:00Z"},
        {"id":"stale","host_id":"h","guest_id":"u1","status":"pending","duration_seconds":60,"created_at":"2026-03-10T11:00:00Z","expires_at":"2026-03-10T12:00:00Z"},
        {"id":"acc2","host_id":"u1","guest_id":"g3","status":"accepted","duration_seconds":60,"created_at":"2026-03-10T11:30:00Z","expires_at":"2026-03-10T12:10:00Z"},
        {"id":"acc1","host_id":"u1","guest_id":"g3","status":"accepted","duration_seconds":60,"created_at":"2026-03-10T11:20:00Z","expires_at":"2026-03-10T12:10:00Z"},
        {"id":"accG","host_id":"h","guest_id":"u1","status":"accepted","duration_seconds":60,"created_at":"2026-03-10T11:20:00Z","expires_at":"2026-03-10T12:10:00Z"},
        {"id":"old","host_id":"u1","guest_id":"g4","status":"accepted","duration_seconds":60,"created_at":"2026-03-10T09:59:00Z","expires_at":"2026-03-10T12:10:00Z"}
      ])"};
    return emptyOrRow(r);
  };
  rig.markReady();
  // The lists are published after start-up, so the test waits for the accepted-guests list before
  // reading any of them.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.service->acceptedGuests.value()->isEmpty(); }, 3000));
  auto ids = [](const QBList<SessionInvite>& list) {
    QStringList out;
    for (const SessionInvite& i : *list) out.append(i.id);
    return out;
  };
  EXPECT_EQ(ids(rig.service->incomingInvites.value()), (QStringList{"in1", "req"}));
  EXPECT_EQ(ids(rig.service->outgoingInvites.value()), (QStringList{"out"}));
  EXPECT_EQ(ids(rig.service->acceptedGuests.value()), (QStringList{"acc2"}));
  const FakeRequest load = rig.rest("GET", "session_invites").front();
  EXPECT_EQ(load.param("order"), "created_at.desc.nullslast");
  EXPECT_EQ(load.param("limit"), "50");
  // The guest count sent to the active session row equals the size of acceptedGuests, here 1.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.rest("PATCH", "sessions").isEmpty(); }, 3000));
  const FakeRequest sync = rig.rest("PATCH", "sessions").front();
  EXPECT_EQ(sync.body["guest_count"], 1);
  EXPECT_EQ(sync.param("status"), "eq.active");

  // One unreadable row: the whole load fails and the lists stay.
  const auto before = rig.service->incomingInvites.value();
  // A created_at of "soon" cannot be parsed. The whole load is then rejected rather than dropping
  // that one row, yet the sweep still reports success.
  rig.backend.handler = [](const FakeRequest& r) -> FakeResponse {
    if (r.is("GET", "/rest/v1/session_invites"))
      return {200, R"([{"id":"x","host_id":"h","guest_id":"u1","duration_seconds":60,"created_at":"soon","expires_at":"2026-03-10T12:10:00Z"}])"};
    return emptyOrRow(r);
  };
  ASSERT_TRUE(rig.wait([&](auto d) { rig.service->sweepAcceptedGuestInvites(d); }));
  EXPECT_EQ(rig.service->incomingInvites.value(), before);
  EXPECT_TRUE(logged("[swm] _loadInvites failed: unreadable time in column created_at"));
}

// Every PATCH here matches no row. setPresence reports "no row was changed", me keeps its old
// value, and the heartbeat logs the same failure.
TEST(ServiceWrites, AnUpdateThatMatchesNoRowIsAFailure) {
  Rig rig;
  rig.backend.handler = [](const FakeRequest& r) -> FakeResponse {
    if (r.is("GET", "/rest/v1/profiles")) return {200, R"([{"id":"u1","presence":"online"}])"};
    return {};  // every PATCH matches nothing
  };
  rig.markReady();
  const auto me = rig.service->me.value();
  auto result = rig.wait([&](auto d) { rig.service->setPresence(PresenceMode::invisible, d); });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "no row was changed");
  EXPECT_EQ(rig.service->me.value(), me);
  const FakeRequest patch = rig.rest("PATCH", "profiles").back();
  // return=representation makes the reply echo the changed rows, which is how an update that
  // changed nothing is detected.
  EXPECT_EQ(patch.headers.value("prefer"), "return=representation");
  EXPECT_EQ(patch.body["presence"], "invisible");
  EXPECT_TRUE(patch.body.contains("updated_at"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return logged("[swm] heartbeat failed: no row was changed"); }, 3000));
}

TEST(ServiceWrites, ProfileFieldsAreNormalisedBeforeTheWrite) {
  Rig rig;
  rig.backend.handler = [](const FakeRequest& r) -> FakeResponse {
    if (r.is("GET", "/rest/v1/profiles")) return {200, R"([{"id":"u1","avatar_id":4,"status_text":"x"}])"};
    return emptyOrRow(r);
  };
  rig.markReady();
  // Surrounding spaces are trimmed and the rest is cut to 80 UTF-16 units, so 100 'a's are stored
  // as 80.
  ASSERT_TRUE(rig.wait([&](auto d) { rig.service->updateStatusText("  " + QString(100, QLatin1Char('a')) + " ", d); }));
  EXPECT_EQ(rig.rest("PATCH", "profiles").back().body["status_text"], std::string(80, 'a'));
  // A character that would cross the limit goes whole: an emoji (two units), a letter with
  // combining marks, a family joined by ZWJ.
  const QString letters79(79, QLatin1Char('p'));
  struct Cut {
    QString typed, stored;
  };
  // Worked cases: 79 letters plus a two-unit emoji makes 81, so the emoji goes, while 78 plus 2 is
  // exactly 80 and stays. An e with two combining marks is 3 units: after 79 letters it goes
  // whole, after 77 it fits. The ZWJ family is 8 units, and 75 plus 8 exceeds 80.
  const Cut cuts[] = {
      {letters79 + QStringLiteral("\U0001F4DA"), letters79},
      {QString(78, QLatin1Char('p')) + QStringLiteral("\U0001F4DA"), QString(78, QLatin1Char('p')) + QStringLiteral("\U0001F4DA")},
      {letters79 + QStringLiteral("e\u0301\u0302"), letters79},
      {QString(77, QLatin1Char('p')) + QStringLiteral("e\u0301\u0302"), QString(77, QLatin1Char('p')) + QStringLiteral("e\u0301\u0302")},
      {QString(75, QLatin1Char('p')) + QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"),
       QString(75, QLatin1Char('p'))},
  };
  for (const Cut& c : cuts) {
    ASSERT_TRUE(rig.wait([&](auto d) { rig.service->updateStatusText(c.typed, d); }));
    EXPECT_EQ(toQString(rig.rest("PATCH", "profiles").back().body["status_text"].get<std::string>()), c.stored)
        << c.typed.toStdString();
    EXPECT_EQ(rig.service->me.value()->statusText, c.stored);
  }
  // Whitespace only is sent as null but kept locally as an empty string.
  ASSERT_TRUE(rig.wait([&](auto d) { rig.service->updateStatusText("   ", d); }));
  EXPECT_TRUE(rig.rest("PATCH", "profiles").back().body["status_text"].is_null());
  EXPECT_EQ(rig.service->me.value()->statusText, "");
  ASSERT_TRUE(rig.wait([&](auto d) { rig.service->updateAvatarId(std::nullopt, d); }));
  EXPECT_TRUE(rig.rest("PATCH", "profiles").back().body["avatar_id"].is_null());
  EXPECT_FALSE(rig.service->me.value()->avatarId);
  ASSERT_TRUE(rig.wait([&](auto d) { rig.service->sendFriendRequest("a9", d); }));
  const Json row = rig.rest("POST", "friendships").back().body;
  // The request comes from u1. a9 sits in user_a, and the other fixtures also put the lexically
  // smaller id there.
  EXPECT_EQ(row, (Json{{"user_a", "a9"}, {"user_b", "u1"}, {"requested_by", "u1"}}));
}

// Three identical start announcements all succeed, yet only one upsert is sent. A pause in between
// makes the same announcement go out again.
TEST(ServiceSessions, IdenticalAnnouncementIsSentOnce) {
  Rig rig;
  rig.backend.handler = emptyOrRow;
  rig.markReady();
  const QDateTime start = kNow.addSecs(-30);
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(rig.wait([&](auto d) {
      rig.service->broadcastSessionStart(false, 1500, "study", QStringLiteral("in a study group"), start, d);
    }));
  // The upsert is keyed on user_id with merge-duplicates, so it replaces the user's single session
  // row.
  ASSERT_EQ(rig.rest("POST", "sessions").size(), 1);
  const FakeRequest upsert = rig.rest("POST", "sessions").front();
  EXPECT_EQ(upsert.param("on_conflict"), "user_id");
  EXPECT_EQ(upsert.headers.value("prefer"), "resolution=merge-duplicates,return=minimal");
  // kNow minus 30 seconds, in millisecond ISO form.
  EXPECT_EQ(upsert.body["started_at"], "2026-03-10T11:59:30.000Z");
  EXPECT_EQ(upsert.body["status"], "active");
  EXPECT_EQ(upsert.body["guest_count"], 0);
  EXPECT_TRUE(upsert.body["paused_at"].is_null());
  // A different start, or the same after a pause, goes out again.
  ASSERT_TRUE(rig.wait([&](auto d) { rig.service->broadcastSessionPause(d); }));
  ASSERT_TRUE(rig.wait([&](auto d) {
    rig.service->broadcastSessionStart(false, 1500, "study", QStringLiteral("in a study group"), start, d);
  }));
  EXPECT_EQ(rig.rest("POST", "sessions").size(), 2);
}

// The start's upsert clears paused_at and sets the row active: a pause or an end sent while it
// is still on its way must wait for it, or the host would show as running.
TEST(ServiceSessions, PauseAndEndWaitForTheStartTheyFollow) {
  // Each case names the later call and the body field that marks its PATCH, so one check serves
  // both pause and end.
  struct Case {
    const char* name;
    std::function<void(StudyWithMeService&, SwmVoidDone)> after;
    const char* field;  // set in the later write's body
  };
  const Case cases[] = {
      {"pause", [](StudyWithMeService& s, SwmVoidDone d) { s.broadcastSessionPause(d); }, "paused_at"},
      {"end", [](StudyWithMeService& s, SwmVoidDone d) { s.broadcastSessionEnd(true, d); }, "status"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.backend.handler = emptyOrRow;
    rig.markReady();
    // Holding every sessions POST keeps the start unanswered until releaseHeld.
    rig.backend.hold = [](const FakeRequest& r) { return r.is("POST", "/rest/v1/sessions"); };
    // An empty completion: the test only tracks the later call's result.
    rig.service->broadcastSessionStart(true, 1500, "study", std::nullopt, kNow, {});
    bool done = false;
    c.after(*rig.service, [&](auto) { done = true; });
    // Confirms the start really is in flight before checking that the later write held back.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.backend.heldCount() == 1; }, 3000));
    auto later = [&] {
      for (const FakeRequest& r : rig.rest("PATCH", "sessions"))
        if (r.body.contains(c.field)) return true;
      return false;
    };
    QTest::qWait(300);  // a change sent before the start's answer would have gone out by now
    EXPECT_FALSE(later()) << "sent while the start was unanswered";
    rig.backend.releaseHeld();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 3000));
    EXPECT_TRUE(later());
  }
}

// Sending first cancels u1's pending invites to the same guests, then inserts one row per guest
// and returns the ids from the insert's reply.
TEST(ServiceInvites, SendingCancelsEarlierPendingRowsWithThoseGuests) {
  Rig rig;
  rig.backend.handler = [](const FakeRequest& r) -> FakeResponse {
    if (r.is("POST", "/rest/v1/session_invites")) return {201, R"([{"id":"n1"},{"id":"n2"}])"};
    return emptyOrRow(r);
  };
  rig.markReady();
  std::optional<std::expected<QStringList, QString>> ids;
  rig.service->sendSessionInvites(900, {"A", "B"}, false, std::nullopt, [&](auto r) { ids = r; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return ids.has_value(); }, 3000));
  ASSERT_TRUE(*ids);
  EXPECT_EQ(**ids, (QStringList{"n1", "n2"}));
  const FakeRequest cancel = rig.rest("PATCH", "session_invites").front();
  EXPECT_EQ(cancel.param("guest_id"), R"(in.("A","B"))");
  EXPECT_EQ(cancel.param("status"), "eq.pending");
  EXPECT_EQ(cancel.param("host_id"), "eq.u1");
  EXPECT_EQ(cancel.body["status"], "cancelled");
  const FakeRequest insert = rig.rest("POST", "session_invites").front();
  ASSERT_EQ(insert.body.size(), 2u);
  EXPECT_EQ(insert.body[1]["guest_id"], "B");
  // The third argument is false and the rows are marked "break".
  EXPECT_EQ(insert.body[1]["mode"], "break");
  EXPECT_EQ(insert.param("select"), "id");

  // The id is put into the eq filter unquoted. The or filter lets u1 answer either as the guest of
  // an invite or as the host of a request.
  rig.service->respondToInvite("n\"1", true, {});
  ASSERT_TRUE(QTest::qWaitFor([&] { return rig.rest("PATCH", "session_invites").size() == 2; }, 3000));
  EXPECT_EQ(rig.rest("PATCH", "session_invites").back().param("or"),
            R"x((and(is_request.is.false,guest_id.eq."u1"),and(is_request.is.true,host_id.eq."u1")))x");
  EXPECT_EQ(rig.rest("PATCH", "session_invites").back().param("id"), "eq.n\"1");
}

// The full read asks for study_blocks. The 400 with code 42703 for a missing column triggers a
// seconds-only retry, which adds 1500 to the stored 100 and upserts 1600 without study_blocks.
TEST(ServiceDailyFocus, FallsBackToSecondsOnlyAndAddsToTheExistingRow) {
  Rig rig;
  rig.backend.handler = [](const FakeRequest& r) -> FakeResponse {
    if (r.is("GET", "/rest/v1/daily_focus") && r.param("select").contains("study_blocks"))
      return {400, R"({"code":"42703","message":"column daily_focus.study_blocks does not exist"})"};
    if (r.is("GET", "/rest/v1/daily_focus")) return {200, R"([{"seconds":100}])"};
    return emptyOrRow(r);
  };
  rig.markReady();
  FocusCounts counts;
  counts.seconds = 1500;
  counts.studyBlocks = 1;
  ASSERT_TRUE(rig.wait([&](auto d) { rig.service->addDayCounts(counts, d); }));
  EXPECT_TRUE(logged("[swm] addDayCounts full upsert failed, retrying legacy (seconds-only): "
                     "column daily_focus.study_blocks does not exist"));
  const FakeRequest upsert = rig.rest("POST", "daily_focus").back();
  EXPECT_EQ(upsert.param("on_conflict"), "user_id,date");
  EXPECT_EQ(upsert.body["seconds"], 1600);
  // The date key comes from kNow's local date, not its UTC one.
  EXPECT_EQ(upsert.body["date"], toStdString(dayKey(kNow.toLocalTime().date())));
  EXPECT_FALSE(upsert.body.contains("study_blocks"));

  const qsizetype before = rig.backend.requests.size();
  // Counts of only -1 breaks produce no request and still report success.
  ASSERT_TRUE(rig.wait([&](auto d) { rig.service->addDayCounts({.breaks = -1}, d); }));
  EXPECT_EQ(rig.backend.requests.size(), before);
}

// No answer (a connection refused or dropped) is no older backend's refusal: the day's row waits
// and goes again once the backend answers anything, as first built, so a write that did land is
// not counted twice; a later phase's counts follow it.
TEST(ServiceDailyFocus, AWriteWithoutAnAnswerGoesAgainOnceTheBackendAnswers) {
  struct Case {
    const char* name;
    bool readUnanswered, writeUnanswered;
  };
  // The first case loses the read of today's row. The second loses the reply to a write the fake
  // did store, since stored is updated before returning no answer.
  const Case cases[] = {{"the read of the row", true, false}, {"the write, which landed", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    bool down = false;
    // The server row the fake keeps: it is read by GET and overwritten by each POST body.
    qint64 stored = 100, blocks = 1;  // today's row on the server
    rig.backend.handler = [&](const FakeRequest& r) -> FakeResponse {
      if (r.is("GET", "/rest/v1/daily_focus")) {
        // A status of 0 is how the fake sends no answer at all.
        if (down && c.readUnanswered) return {0};
        return {200, QByteArray(R"([{"seconds":)") + QByteArray::number(stored) + R"(,"study_blocks":)" +
                         QByteArray::number(blocks) + "}]"};
      }
      if (r.is("POST", "/rest/v1/daily_focus")) {
        stored = r.body.value("seconds", stored);
        blocks = r.body.value("study_blocks", blocks);
        if (down && c.writeUnanswered) return {0};
        return {201, ""};
      }
      return emptyOrRow(r);
    };
    rig.markReady();
    // Two blocks of 1500 s each. Applied once each onto 100 s and 1 block, they give 3100 and 3.
    // If the landed write were re-read and added again, the total would reach 4600.
    const FocusCounts block{.seconds = 1500, .studyBlocks = 1};
    down = true;
    ASSERT_TRUE(rig.wait([&](auto d) { rig.service->addDayCounts(block, d); }));
    EXPECT_EQ(logLines.filter("[swm] addDayCounts got no answer, sending again once the backend answers: ").size(), 1)
        << logLines.join("\n").toStdString();
    // The next block ends while the first still waits.
    rig.service->addDayCounts(block);

    down = false;
    // Any answered request is the trigger that releases the queued day writes, so a plain profiles
    // select is enough.
    rig.service->client()->select("profiles", PgQuery(), [](BackendResult) {});
    EXPECT_TRUE(QTest::qWaitFor([&] { return stored == 3100; }, 5000)) << stored;
    QTest::qWait(200);
    EXPECT_EQ(stored, 3100) << "each block once";
    EXPECT_EQ(blocks, 3);
    // No answer is not a missing-column refusal, so the seconds-only fallback must never run here.
    EXPECT_TRUE(logLines.filter("legacy").isEmpty()) << logLines.join("\n").toStdString();
  }
}

// On a day with no row yet, a single break writes every counter, with zero for those it does not
// touch.
TEST(ServiceDailyFocus, BreakOnANewDayWritesEveryCounter) {
  Rig rig;
  rig.backend.handler = emptyOrRow;
  rig.markReady();
  FocusCounts counts;
  counts.breaks = 1;
  ASSERT_TRUE(rig.wait([&](auto d) { rig.service->addDayCounts(counts, d); }));
  const Json body = rig.rest("POST", "daily_focus").back().body;
  EXPECT_EQ(body["seconds"], 0);
  EXPECT_EQ(body["study_blocks"], 0);
  EXPECT_EQ(body["breaks"], 1);
  EXPECT_EQ(body["warnings"], 0);
  EXPECT_EQ(body["recoveries"], 0);
}

// 1500 daily rows come back at 400 per page: 400, 400, 400 and 300. Every page is shorter than the
// limit the client asked for, so paging must continue by offset until the rows run out. At 10 s
// per row, that is 15000 s in all.
TEST(ServiceFriendStats, ReadsEveryPageInDateOrder) {
  Rig rig;
  // A server that caps pages at 400 rows, below what the client asks for.
  rig.backend.handler = [](const FakeRequest& r) -> FakeResponse {
    if (!r.is("GET", "/rest/v1/daily_focus")) return emptyOrRow(r);
    const int offset = r.param("offset").toInt();
    QByteArray out = "[";
    const QDate first(2022, 1, 1);
    for (int i = offset; i < std::min(offset + 400, 1500); ++i) {
      if (i > offset) out += ",";
      out += "{\"date\":\"" + dayKey(first.addDays(i)).toLatin1() + "\",\"seconds\":10}";
    }
    return {200, out + "]"};
  };
  rig.markReady();
  std::optional<FriendStats> stats;
  rig.service->loadFriendStats("f1", [&](FriendStats s) { stats = s; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return stats.has_value(); }, 5000));
  EXPECT_EQ(stats->daily.size(), 1500);
  EXPECT_EQ(stats->allTime.seconds, 15000);
  const auto pages = rig.rest("GET", "daily_focus");
  EXPECT_EQ(pages.front().param("order"), "date.asc.nullslast");
  EXPECT_EQ(pages.front().param("user_id"), "eq.f1");
}

TEST(ServiceProfiles, PublishSendsTheGeneratedCodeAndLookupReadsTheRow) {
  StudyWithMeService::Options options;
  // A fixed microsecond clock makes the generated share code repeatable, so the POST body can be
  // compared with the code the fake returns.
  options.microsClock = [] { return qint64(1700000000000000); };
  Rig rig(true, options);
  rig.backend.handler = [](const FakeRequest& r) -> FakeResponse {
    if (r.is("POST", "/rest/v1/shared_profiles")) return {201, R"([{"share_code":"prof-x58fwf"}])"};
    if (r.is("POST", "/rest/v1/rpc/find_shared_profile_by_code"))
      return {200, R"([{"id":"1","share_code":"prof-x58fwf","author_id":"u1","author_display_name":"Ann","name":"Bio",
                        "study_minutes":40,"break_minutes":8,"allowed_terms":["cells"]}])"};
    return emptyOrRow(r);
  };
  rig.markReady();
  FocusProfile profile;
  profile.name = "Bio";
  profile.allowedTerms = {"cells"};
  std::optional<std::expected<QString, QString>> code;
  rig.service->publishProfile("Ann", profile, [&](auto r) { code = r; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return code.has_value(); }, 3000));
  ASSERT_TRUE(*code);
  EXPECT_EQ(**code, "prof-x58fwf");
  EXPECT_EQ(rig.rest("POST", "shared_profiles").front().body["share_code"], "prof-x58fwf");
  std::optional<std::optional<SharedProfilePreview>> preview;
  // The code is trimmed before it is sent as the RPC's code argument.
  rig.service->lookupProfileByCode("  prof-x58fwf ", [&](auto p) { preview = p; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return preview.has_value(); }, 3000));
  ASSERT_TRUE(*preview);
  EXPECT_EQ((*preview)->studyMinutes, 40);
  EXPECT_EQ(rig.backend.matching("POST", "/rest/v1/rpc/find_shared_profile_by_code").front().body,
            (Json{{"code", "prof-x58fwf"}}));
}

// Two clients on one session folder refresh every 150 ms. The fake accepts a refresh token only if
// it is unspent and the latest issued, so a client that reused an old token would show up in
// reused or signedOut.
TEST(BackendClientRefresh, TwoClientsSharingAStoreNeverReuseARotatedToken) {
  FakeBackend backend;
  QTemporaryDir dir;
  int issued = 1;
  QSet<QString> spent;
  int reused = 0;
  backend.handler = [&](const FakeRequest& r) -> FakeResponse {
    if (!r.is("POST", "/auth/v1/token")) return {200, R"([{"id":"u1"}])"};
    const QString token = toQString(r.body.value("refresh_token", ""));
    // Once issued is 3, only "r3" passes; "r1", "r2" and any older token are refused.
    if (spent.contains(token) || token != QStringLiteral("r%1").arg(issued)) {
      ++reused;
      return {400, R"({"error":"invalid_grant","error_description":"Invalid Refresh Token: Already Used"})"};
    }
    spent.insert(token);
    // issued is bumped before the reply is formatted, so spending r1 returns a2 and r2.
    ++issued;
    return {200, QStringLiteral(R"({"access_token":"a%1","refresh_token":"r%1","expires_in":3600,"user":{"id":"u1"}})")
                     .arg(issued).toUtf8()};
  };
  auto storeA = std::make_shared<FileSessionStore>(dir.path());
  AuthSession first;
  first.accessToken = "a1";
  first.refreshToken = "r1";
  first.expiresAt = QDateTime::currentSecsSinceEpoch() + 3600;
  first.expiresIn = 3600;
  first.userId = "u1";
  storeA->save(first, [](auto) {});
  std::vector<std::unique_ptr<BackendClient>> clients;
  int signedOut = 0;
  for (int i = 0; i < 2; ++i) {
    BackendClient::Options o;
    o.config.baseUrl = backend.url();
    o.store = std::make_shared<FileSessionStore>(dir.path());
    // Adoption has to come from the refresh path itself.
    o.storeWatchMs = 5000;
    // A long watch interval with folder watching off leaves the store watcher out, so only the
    // refresh path can pick up the other client's rotated token.
    o.watchStoreFolder = false;
    o.refreshAfterMsForTests = 150;
    clients.push_back(std::make_unique<BackendClient>(o));
    QObject::connect(clients.back().get(), &BackendClient::authStateChanged, [&](AuthEvent e) {
      if (e == AuthEvent::signedOut) ++signedOut;
    });
    clients.back()->initialize([](auto) {});
  }
  // Several rounds of refreshes by both, each client's every 150 ms.
  EXPECT_TRUE(QTest::qWaitFor([&] { return issued > 8 || reused || signedOut; }, 10000));
  EXPECT_EQ(reused, 0);
  EXPECT_EQ(signedOut, 0);
  EXPECT_GT(issued, 4);
  for (const auto& c : clients) ASSERT_TRUE(c->currentSession());
  // Both end up on the newest session, which the backend still accepts.
  ASSERT_TRUE(QTest::qWaitFor([&] {
    // A refresh may be mid-flight when this is checked, so tokens one number apart are also
    // accepted.
    return clients[0]->currentSession()->refreshToken == clients[1]->currentSession()->refreshToken ||
           std::abs(clients[0]->currentSession()->refreshToken.mid(1).toInt() -
                    clients[1]->currentSession()->refreshToken.mid(1).toInt()) <= 1;
  }, 1000));
}

// A second store on the same folder saves a session for u2. The service must drop u1's data before
// loading u2, so listeners see an empty me first.
TEST(ServiceHydration, AnotherUserSignedInElsewhereReplacesEverything) {
  Rig rig;
  rig.backend.handler = [](const FakeRequest& r) -> FakeResponse {
    if (r.is("GET", "/rest/v1/profiles") && r.param("id") == "eq.u1") return {200, R"([{"id":"u1","display_name":"One"}])"};
    if (r.is("GET", "/rest/v1/profiles") && r.param("id") == "eq.u2") return {200, R"([{"id":"u2","display_name":"Two"}])"};
    if (r.is("GET", "/rest/v1/friendships") && r.param("or").contains("u1"))
      return {200, R"([{"user_a":"f1","user_b":"u1","requested_by":"f1"}])"};
    return emptyOrRow(r);
  };
  rig.markReady();
  ASSERT_EQ(rig.service->friends.value()->size(), 1);
  QStringList seen;
  rig.service->me.addListener([&] { seen.append(rig.service->me.value() ? rig.service->me.value()->id : "none"); });

  FileSessionStore other(rig.session.dir.path());
  // The helper's session carries the access token "access-u2", which the last check expects in the
  // authorization header.
  other.save(hourLongSession("u2", "u2"), [](auto) {});
  ASSERT_TRUE(QTest::qWaitFor([&] { return rig.service->me.value() && rig.service->me.value()->id == "u2"; }, 3000));
  EXPECT_EQ(seen, (QStringList{"none", "u2"}));  // never one user's rows under the other's name
  // The fake returns friendships only for filters naming u1, so an empty list shows u1's friends
  // were cleared.
  EXPECT_TRUE(rig.service->friends.value()->isEmpty());
  EXPECT_EQ(rig.rest("GET", "profiles").back().headers.value("authorization"), "Bearer access-u2");
}
