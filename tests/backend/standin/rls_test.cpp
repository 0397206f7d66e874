// Row-level security over HTTP: every cross-user attempt is refused, and the same request
// made by the rightful user passes (so a refusal is not just a broken request).

#include <gtest/gtest.h>

#include <QDateTime>
#include <cmath>
#include <functional>

#include "standin_fixture.h"

namespace {

// nlohmann's get throws if the value is not a string.
QByteArray s(const Json& v) { return QByteArray::fromStdString(v.get<std::string>()); }

// Ann and Ben are friends and Cat is a stranger. Ann is named "Ann", has an active session, and
// has a daily focus row of 1500 seconds for the date from dayFromToday().
class RlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(api.ok()) << "run through scripts/run-tests: QB_BACKEND_URL is not set";
    ann = api.signIn("ann");
    ben = api.signIn("ben");
    cat = api.signIn("cat");
    api.makeFriends(ann, ben);
    // The later checks read "Ann" back, both as the display name and as the server-set author
    // name.
    ASSERT_EQ(api.patch("/rest/v1/profiles?id=eq." + ann.id, {{"display_name", "Ann"}}, ann).json.size(), 1u);
    // The same upsert the app sends. Its 201 is printed with the body on failure.
    const Reply session = api.post("/rest/v1/sessions?on_conflict=user_id", sessionRow(ann), ann,
                                   {{"Prefer", "resolution=merge-duplicates"}});
    ASSERT_EQ(session.status, 201) << session.body.toStdString();
    const Reply day = api.post("/rest/v1/daily_focus", {{"user_id", ann.id.toStdString()}, {"date", dayFromToday().toStdString()}, {"seconds", 1500}}, ann);
    ASSERT_EQ(day.status, 201) << day.body.toStdString();
  }

  // Fixed timestamps and status "active". Other tests rely on allow_join_requests being true.
  static Json sessionRow(const User& u) {
    return {{"user_id", u.id.toStdString()}, {"started_at", "2026-12-15T10:00:00.000Z"}, {"duration_seconds", 1500},
            {"mode", "study"}, {"status", "active"}, {"profile_name", nullptr}, {"allow_join_requests", true},
            {"guest_count", 0}, {"paused_at", nullptr}, {"updated_at", "2026-12-15T10:00:00.000Z"}};
  }

  // A pending invite from host to guest. With `isRequest` set it is a join request, which the
  // guest must send; see the request Ben sends in JoinRequestsNeedASessionThatTakesThem.
  Json invite(const User& host, const User& guest, bool isRequest) {
    return {{"host_id", host.id.toStdString()}, {"guest_id", guest.id.toStdString()}, {"status", "pending"},
            {"duration_seconds", 1500}, {"mode", "study"}, {"profile_name", nullptr}, {"is_request", isRequest}};
  }

  // The keys come from friendshipRow, so the filter matches the stored pair however that helper
  // orders the two users.
  QByteArray pairFilter(const User& x, const User& y) {
    const Json row = friendshipRow(x, y);
    return "user_a=eq." + s(row["user_a"]) + "&user_b=eq." + s(row["user_b"]);
  }

  Standin api;
  User ann, ben, cat;
};

// A label and a request that is only made when run is called in the loop below.
struct Attempt {
  const char* what;
  std::function<Reply()> run;
};

TEST_F(RlsTest, CrossUserAttemptsAreRefused) {
  // Cat asks Ann for friendship; Ann has invited Ben; Ann has published a profile.
  ASSERT_EQ(api.post("/rest/v1/friendships", friendshipRow(cat, ann), cat).status, 201);
  // select=id makes the insert give back the new row, so its id can be read.
  const Reply sent = api.post("/rest/v1/session_invites?select=id", invite(ann, ben, false), ann);
  ASSERT_EQ(sent.status, 201) << sent.body.toStdString();
  const QByteArray inviteId = s(sent.json[0]["id"]);
  // The share code is built from the first six characters of Ann's id.
  const Reply published = api.post("/rest/v1/shared_profiles?select=share_code",
                                    {{"share_code", "prof-" + ann.id.left(6).toStdString()}, {"author_id", ann.id.toStdString()},
                                     {"author_display_name", "Ann"}, {"name", "Deep"}, {"study_minutes", 50},
                                     {"break_minutes", 10}, {"allowed_terms", {"notes"}}},
                                    ann);
  ASSERT_EQ(published.status, 201) << published.body.toStdString();
  const QByteArray code = s(published.json[0]["share_code"]);

  // Each attempt is a request a user must not be able to make. The rightful forms of several of
  // them follow the loop and must pass.
  const std::vector<Attempt> attempts = {
      {"a stranger reads a profile", [&] { return api.get("/rest/v1/profiles?select=id,display_name&id=eq." + ben.id, cat); }},
      {"a requester reads the asked user's profile",
       [&] { return api.get("/rest/v1/profiles?select=id,last_seen&id=eq." + ann.id, cat); }},
      {"a stranger renames a profile", [&] { return api.patch("/rest/v1/profiles?id=eq." + ann.id, {{"display_name", "x"}}, cat); }},
      {"a friend renames a profile", [&] { return api.patch("/rest/v1/profiles?id=eq." + ann.id, {{"display_name", "x"}}, ben); }},
      {"a user sets their own share code", [&] { return api.patch("/rest/v1/profiles?id=eq." + cat.id, {{"share_code", "mine"}}, cat); }},
      {"a request made in another's name",
       [&] { return api.post("/rest/v1/friendships", friendshipRow(ben, cat), cat); }},
      {"a request that comes accepted",
       [&] {
         // Cat's own request, but with accepted_at set by the requester.
         Json row = friendshipRow(cat, ben);
         row["accepted_at"] = "2026-01-01T00:00:00Z";
         return api.post("/rest/v1/friendships", row, cat);
       }},
      {"a request for a pair one is not in",
       [&] {
         // A valid request between Ann and Ben, sent by Cat, who is in neither role.
         Json row = friendshipRow(ann, ben);
         return api.post("/rest/v1/friendships", row, cat);
       }},
      {"the requester accepts their own request",
       [&] { return api.patch("/rest/v1/friendships?" + pairFilter(cat, ann), {{"accepted_at", "2026-01-01T00:00:00Z"}}, cat); }},
      {"an outsider reads a friendship", [&] { return api.get("/rest/v1/friendships?" + pairFilter(ann, ben), cat); }},
      {"an outsider deletes a friendship", [&] { return api.remove("/rest/v1/friendships?" + pairFilter(ann, ben), cat); }},
      {"a stranger reads a session", [&] { return api.get("/rest/v1/sessions?user_id=eq." + ann.id, cat); }},
      {"a stranger overwrites a session",
       [&] {
         // Cat sends Ann's full session row as an upsert, which would overwrite Ann's row on
         // conflict.
         return api.post("/rest/v1/sessions?on_conflict=user_id", sessionRow(ann), cat,
                         {{"Prefer", "resolution=merge-duplicates"}});
       }},
      {"a friend ends a session", [&] { return api.patch("/rest/v1/sessions?user_id=eq." + ann.id, {{"status", "done"}}, ben); }},
      {"an invite to a non-friend", [&] { return api.post("/rest/v1/session_invites", invite(ann, cat, false), ann); }},
      {"a join request made in another's name", [&] { return api.post("/rest/v1/session_invites", invite(ann, ben, true), ann); }},
      {"an invite that comes accepted",
       [&] {
         // An otherwise valid invite between friends, but already accepted.
         Json row = invite(ann, ben, false);
         row["status"] = "accepted";
         return api.post("/rest/v1/session_invites", row, ann);
       }},
      {"an invite with its own expiry",
       [&] {
         // The client may not set the expiry; expired invites are made by the owner in
         // AnExpiredOrUnfriendedInviteCannotBeAccepted.
         Json row = invite(ann, ben, false);
         row["expires_at"] = "2030-01-01T00:00:00Z";
         return api.post("/rest/v1/session_invites", row, ann);
       }},
      {"the sender accepts their own invite",
       [&] { return api.patch("/rest/v1/session_invites?id=eq." + inviteId, {{"status", "accepted"}}, ann); }},
      {"an outsider reads an invite", [&] { return api.get("/rest/v1/session_invites?id=eq." + inviteId, cat); }},
      {"an outsider declines an invite",
       [&] { return api.patch("/rest/v1/session_invites?id=eq." + inviteId, {{"status", "declined"}}, cat); }},
      {"the guest lengthens an invite",
       [&] { return api.patch("/rest/v1/session_invites?id=eq." + inviteId, {{"duration_seconds", 99999}}, ben); }},
      {"a stranger reads daily focus", [&] { return api.get("/rest/v1/daily_focus?user_id=eq." + ann.id, cat); }},
      {"a friend writes daily focus",
       [&] { return api.post("/rest/v1/daily_focus", {{"user_id", ann.id.toStdString()}, {"date", dayFromToday(1).toStdString()}, {"seconds", 1}}, ben); }},
      {"a friend changes daily focus",
       [&] { return api.patch("/rest/v1/daily_focus?user_id=eq." + ann.id, {{"seconds", 1}}, ben); }},
      {"another user reads a shared profile row", [&] { return api.get("/rest/v1/shared_profiles?share_code=eq." + code, ben); }},
      {"another user withdraws a shared profile", [&] { return api.remove("/rest/v1/shared_profiles?share_code=eq." + code, ben); }},
      {"a profile published in another's name",
       [&] {
         // Cat publishes under Ann's author id.
         return api.post("/rest/v1/shared_profiles",
                         {{"share_code", "prof-zzzzzz"}, {"author_id", ann.id.toStdString()}, {"author_display_name", "Ann"},
                          {"name", "Fake"}, {"study_minutes", 1}, {"break_minutes", 1}, {"allowed_terms", Json::array()}},
                         cat);
       }},
      {"signed out, a profile read", [&] { return api.request("GET", "/rest/v1/profiles?select=id"); }},
      {"signed out, a user looked up by share code", [&] { return api.rpc("find_user_by_share_code", {{"code", "x"}}, {}); }},
      {"a forged token", [&] { return api.request("GET", "/rest/v1/profiles?select=id", {}, ann.accessToken.chopped(2) + "xx"); }},
  };
  // Each reply must count as refused. The label, status and body are printed for any that passes.
  for (const auto& attempt : attempts) {
    const Reply reply = attempt.run();
    EXPECT_TRUE(reply.refused()) << attempt.what << ": " << reply.status << " " << reply.body.toStdString();
  }

  // Nothing changed, and the rightful users still see and do what the strangers could not.
  EXPECT_EQ(api.get("/rest/v1/profiles?select=display_name,share_code&id=eq." + ann.id, ben).json[0]["display_name"], "Ann");
  // Cat's pending request lets Ann see Cat's id, while Cat could not read Ann's last_seen.
  EXPECT_EQ(api.get("/rest/v1/profiles?select=id&id=eq." + cat.id, ann).json.size(), 1u) << "the asked user sees who asks";
  EXPECT_EQ(api.get("/rest/v1/friendships?" + pairFilter(ann, ben), ben).json.size(), 1u);
  // A null accepted_at shows that Cat's self-acceptance left no trace.
  EXPECT_EQ(api.get("/rest/v1/friendships?" + pairFilter(cat, ann), ann).json[0]["accepted_at"], nullptr);
  EXPECT_EQ(api.get("/rest/v1/sessions?select=status&user_id=eq." + ann.id, ben).json[0]["status"], "active");
  const Reply daily = api.get("/rest/v1/daily_focus?select=date,seconds&user_id=eq." + ann.id, ben);
  ASSERT_EQ(daily.json.size(), 1u);
  EXPECT_EQ(daily.json[0]["seconds"], 1500);
  // The code is sent upper-cased and padded with spaces, so the lookup must trim it and ignore
  // case. It is called with no token.
  const Reply found = api.rpc("find_shared_profile_by_code", {{"code", " " + code.toUpper().toStdString() + " "}}, {});
  ASSERT_EQ(found.status, 200) << found.body.toStdString();
  EXPECT_EQ(found.json[0]["name"], "Deep");
  EXPECT_EQ(found.json[0]["allowed_terms"], Json::array({"notes"}));
  EXPECT_EQ(found.json[0]["author_id"], ann.id.toStdString());
  const Reply inv = api.get("/rest/v1/session_invites?select=status,duration_seconds&id=eq." + inviteId, ben);
  EXPECT_EQ(inv.json[0]["status"], "pending");
  EXPECT_EQ(inv.json[0]["duration_seconds"], 1500);
  // The status=eq.pending filter makes the acceptance count only if the invite is still pending.
  const Reply accepted = api.patch("/rest/v1/session_invites?id=eq." + inviteId + "&status=eq.pending",
                                   {{"status", "accepted"}, {"responded_at", "2026-12-15T10:00:00Z"}}, ben);
  EXPECT_EQ(accepted.json.size(), 1u) << accepted.body.toStdString();
  // The asked user, Ann, may accept the request Cat could not.
  EXPECT_EQ(api.patch("/rest/v1/friendships?" + pairFilter(cat, ann), {{"accepted_at", "2026-01-01T00:00:00Z"}}, ann).json.size(), 1u);
}

TEST_F(RlsTest, AnExpiredOrUnfriendedInviteCannotBeAccepted) {
  const Reply sent = api.post("/rest/v1/session_invites?select=id,expires_at,created_at", invite(ann, ben, false), ann);
  ASSERT_EQ(sent.status, 201) << sent.body.toStdString();
  const QByteArray id = s(sent.json[0]["id"]);
  // The owner moves the expiry one second into the past, which no client may do.
  ASSERT_TRUE(api.sqlAsOwner("update public.session_invites set expires_at = now() - interval '1 second' where id = $1::uuid", {id}));
  // Both accepting and declining an expired invite are refused.
  for (const char* answer : {"accepted", "declined"}) {
    const Reply r = api.patch("/rest/v1/session_invites?id=eq." + id, {{"status", answer}}, ben);
    EXPECT_TRUE(r.refused()) << answer << ": " << r.body.toStdString();
  }
  // The refused answers left the invite pending.
  EXPECT_EQ(api.get("/rest/v1/session_invites?select=status&id=eq." + id, ben).json[0]["status"], "pending");
  // The sender may still withdraw it.
  EXPECT_EQ(api.patch("/rest/v1/session_invites?id=eq." + id, {{"status", "cancelled"}}, ann).json.size(), 1u);

  // Nor can an invite be accepted once the two are no longer friends.
  const Reply later = api.post("/rest/v1/session_invites?select=id", invite(ann, ben, false), ann);
  ASSERT_EQ(later.status, 201);
  // Ann removes the friendship; a size of one shows that the delete took effect.
  ASSERT_EQ(api.remove("/rest/v1/friendships?" + pairFilter(ann, ben), ann).json.size(), 1u);
  const QByteArray laterId = s(later.json[0]["id"]);
  EXPECT_TRUE(api.patch("/rest/v1/session_invites?id=eq." + laterId, {{"status", "accepted"}}, ben).refused());
  // Declining stays open once the two are no longer friends; only accepting is refused.
  EXPECT_EQ(api.patch("/rest/v1/session_invites?id=eq." + laterId, {{"status", "declined"}}, ben).json.size(), 1u);
}

TEST_F(RlsTest, PrivateStatisticsAreHiddenFromFriends) {
  // Ben, Ann's friend, can read this path until Ann makes her statistics private.
  const QByteArray path = "/rest/v1/daily_focus?select=seconds&user_id=eq." + ann.id;
  ASSERT_EQ(api.get(path, ben).json.size(), 1u);
  ASSERT_EQ(api.patch("/rest/v1/profiles?id=eq." + ann.id, {{"stats_private", true}}, ann).json.size(), 1u);
  EXPECT_TRUE(api.get(path, ben).refused());
  // The owner still reads her own private statistics.
  EXPECT_EQ(api.get(path, ann).json.size(), 1u);
  ASSERT_EQ(api.patch("/rest/v1/profiles?id=eq." + ann.id, {{"stats_private", false}}, ann).json.size(), 1u);
  EXPECT_EQ(api.get(path, ben).json.size(), 1u);
}

// No count tells of rows the caller cannot read, however it is asked for: a planner's
// estimate comes from the statistics of the whole table.
TEST_F(RlsTest, CountsTellNothingOfHiddenRows) {
  // Ann's rows become hidden from everyone but Ann.
  ASSERT_EQ(api.patch("/rest/v1/profiles?id=eq." + ann.id, {{"stats_private", true}}, ann).json.size(), 1u);
  // 300 old dates are added as owner, so Ann holds 301 rows with the fixture's one.
  ASSERT_TRUE(api.sqlAsOwner("insert into public.daily_focus (user_id, date, seconds) "
                             "select $1::uuid, date '2000-01-01' + i, 60 from generate_series(1, 300) i",
                             {ann.id}));
  // ANALYZE brings the table statistics up to date, so a planned or estimated count would include
  // Ann's rows.
  ASSERT_TRUE(api.sqlAsOwner("analyze public.daily_focus"));
  for (const char* prefer : {"count=planned", "count=estimated", "count=exact"}) {
    // Ann has many rows and Ben none, so a count of zero says the same in both cases.
    for (const User* owner : {&ann, &ben}) {  // many private rows, and none
      for (const User* asker : {&ben, &cat}) {
        const Reply r = api.request("GET", "/rest/v1/daily_focus?select=date&user_id=eq." + owner->id, {},
                                    asker->accessToken, {{"Prefer", prefer}});
        EXPECT_EQ(r.header("Content-Range"), QByteArray("*/0")) << prefer << " of " << owner->email.toStdString() << " by "
                                                    << asker->email.toStdString();
      }
    }
    // With limit=1 Ann gets one row of all her own.
    const Reply own = api.request("GET", "/rest/v1/daily_focus?select=date&limit=1&user_id=eq." + ann.id, {},
                                  ann.accessToken, {{"Prefer", prefer}});
    // 206 is the partial-content answer when one of the 301 rows is returned.
    EXPECT_EQ(own.status, 206) << prefer;
    // "0-0/301" is the first row of 301. Every mode gives Ann the exact total, not an estimate.
    EXPECT_EQ(own.header("Content-Range"), QByteArray("0-0/301")) << prefer;
  }
}

// The app writes the day it is; a user cannot fill the calendar.
TEST_F(RlsTest, DailyFocusTakesOnlyDatesNearToday) {
  // The upsert target, so writing today's row again merges with the fixture's row.
  const QByteArray daily = "/rest/v1/daily_focus?on_conflict=user_id,date";
  const QList<Header> merge = {{"Prefer", "resolution=merge-duplicates"}};
  const auto row = [&](const QByteArray& date) {
    return Json{{"user_id", ann.id.toStdString()}, {"date", date.toStdString()}, {"seconds", 60}};
  };
  // Today and three days either side are accepted. Day 0 merges into the fixture's row.
  for (const int days : {0, 3, -3})
    EXPECT_EQ(api.post(daily, row(dayFromToday(days)), ann, merge).status, 201) << days;
  // Four days out or any far date is refused with 400.
  for (const QByteArray& date : {dayFromToday(4), dayFromToday(-4), QByteArray("1900-01-01"), QByteArray("2500-06-01")}) {
    const Reply r = api.post(daily, row(date), ann, merge);
    EXPECT_EQ(r.status, 400) << date.toStdString() << ": " << r.body.toStdString();
    // 23514 is PostgreSQL's check_violation code, so the refusal comes from a check on the date.
    EXPECT_EQ(r.json.value("code", ""), "23514") << date.toStdString();
  }
  // 2000 dates 30 days apart, starting in 1800, sent as one bulk insert, which is refused as a
  // whole.
  Json centuries = Json::array();
  for (int i = 0; i < 2000; ++i)
    centuries.push_back(row(QDate(1800, 1, 1).addDays(i * 30).toString(Qt::ISODate).toUtf8()));
  EXPECT_EQ(api.request("POST", "/rest/v1/daily_focus", QByteArray::fromStdString(centuries.dump()), ann.accessToken).status,
            400);
  // A row cannot be moved away from today either; the days already kept stay writable.
  EXPECT_EQ(api.patch("/rest/v1/daily_focus?user_id=eq." + ann.id + "&date=eq." + dayFromToday(), {{"date", "1999-01-01"}},
                      ann).status,
            400);
  // The owner adds an old row that the check would refuse from Ann.
  ASSERT_TRUE(api.sqlAsOwner("insert into public.daily_focus (user_id, date) values ($1::uuid, '2001-01-01')", {ann.id}));
  // Old rows stay writable as long as their date is not changed.
  EXPECT_EQ(api.patch("/rest/v1/daily_focus?user_id=eq." + ann.id + "&date=eq.2001-01-01", {{"seconds", 5}}, ann).json.size(),
            1u);
  // Today, three days ahead, three days back and the owner's 2001 row. The refused bulk insert
  // added nothing.
  EXPECT_EQ(api.get("/rest/v1/daily_focus?select=date&user_id=eq." + ann.id, ben).json.size(), 4u)
      << "three days near today and the one kept";
}

TEST_F(RlsTest, AnInvisibleUsersSessionAndLastSeenAreHidden) {
  const QByteArray sessionPath = "/rest/v1/sessions?select=user_id&user_id=eq." + ann.id;
  const QByteArray seenPath = "/rest/v1/profiles?select=presence,last_seen&id=eq." + ann.id;
  // A known last_seen is set first, so hiding it is visible below.
  ASSERT_EQ(api.patch("/rest/v1/profiles?id=eq." + ann.id, {{"last_seen", "2026-12-15T10:00:00.000Z"}}, ann).json.size(), 1u);
  ASSERT_EQ(api.get(sessionPath, ben).json.size(), 1u);
  ASSERT_NE(api.get(seenPath, ben).json[0]["last_seen"], nullptr);

  ASSERT_EQ(api.patch("/rest/v1/profiles?id=eq." + ann.id, {{"presence", "invisible"}}, ann).json.size(), 1u);
  // The heartbeat goes on while invisible; its last_seen is dropped, so the write changes nothing.
  const Reply beat = api.patch("/rest/v1/profiles?id=eq." + ann.id, {{"last_seen", "2026-12-15T10:01:00.000Z"}}, ann);
  // 200 with no rows returned: the write went through but changed no row.
  ASSERT_EQ(beat.status, 200) << beat.body.toStdString();
  EXPECT_TRUE(beat.json.empty());
  // While Ann is invisible, her friend can no longer read her session.
  EXPECT_TRUE(api.get(sessionPath, ben).refused());
  const Reply seen = api.get(seenPath, ben);
  EXPECT_EQ(seen.json[0]["presence"], "invisible");
  // Her presence stays readable, but her last_seen reads as null.
  EXPECT_EQ(seen.json[0]["last_seen"], nullptr);
  EXPECT_EQ(api.get(sessionPath, ann).json.size(), 1u);

  // Back online, Ben reads Ann's session and last_seen again. last_seen keeps the earlier value,
  // since the invisible write changed nothing.
  ASSERT_EQ(api.patch("/rest/v1/profiles?id=eq." + ann.id, {{"presence", "online"}}, ann).json.size(), 1u);
  EXPECT_EQ(api.get(sessionPath, ben).json.size(), 1u);
  EXPECT_NE(api.get(seenPath, ben).json[0]["last_seen"], nullptr);
}

}  // namespace

namespace {

// A join request reaches only a visible host whose active session takes them.
TEST_F(RlsTest, JoinRequestsNeedASessionThatTakesThem) {
  struct Case {
    const char* what;
    Json sessionPatch;  // applied to Ann's session; null: the session is deleted
    const char* presence;
    bool sent;
  };
  // Only the first case may send. Each other case takes away one condition.
  const Case cases[] = {
      {"requests on", {{"allow_join_requests", true}}, "online", true},
      {"requests turned off", {{"allow_join_requests", false}}, "online", false},
      {"the session ended", {{"status", "done"}}, "online", false},
      {"no session", nullptr, "online", false},
      {"an invisible host", {{"allow_join_requests", true}}, "invisible", false},
  };
  for (const Case& c : cases) {
    // Each case starts from the full session row. The upsert recreates the row after "no session"
    // and resets allow_join_requests and status.
    const Reply restored = api.post("/rest/v1/sessions?on_conflict=user_id", sessionRow(ann), ann,
                                    {{"Prefer", "resolution=merge-duplicates"}});
    ASSERT_EQ(restored.status, 201) << restored.body.toStdString();
    // A null patch deletes the session instead.
    if (c.sessionPatch.is_null())
      ASSERT_EQ(api.remove("/rest/v1/sessions?user_id=eq." + ann.id, ann).json.size(), 1u);
    else
      ASSERT_EQ(api.patch("/rest/v1/sessions?user_id=eq." + ann.id, c.sessionPatch, ann).json.size(), 1u);
    if (std::string(c.presence) != "online")  // the last case: no need to turn it back
      ASSERT_EQ(api.patch("/rest/v1/profiles?id=eq." + ann.id, {{"presence", c.presence}}, ann).json.size(), 1u);
    // Ben is the guest and sends the join request himself, as is_request needs.
    const Reply request = api.post("/rest/v1/session_invites?select=id", invite(ann, ben, true), ben);
    // "Not refused" must equal the expected `sent`. The case name, status and body are printed
    // otherwise.
    EXPECT_EQ(!request.refused(), c.sent) << c.what << ": " << request.status << " " << request.body.toStdString();
  }
}

// Times and names the other side relies on come from the server, whatever the client sends.
TEST_F(RlsTest, TheServerSetsAnswerTimesAndAuthorNames) {
  // A stamp counts as the server's if it parses with milliseconds and lies within 120 seconds of
  // now. A value that is not a string never does.
  auto recent = [](const Json& stamp) {
    const QDateTime t = QDateTime::fromString(QString::fromStdString(stamp.is_string() ? stamp.get<std::string>() : ""), Qt::ISODateWithMs);
    return t.isValid() && std::abs(t.secsTo(QDateTime::currentDateTimeUtc())) < 120;
  };
  ASSERT_EQ(api.post("/rest/v1/friendships", friendshipRow(cat, ann), cat).status, 201);
  // Ann accepts with a time from 2001, which the server replaces with now.
  const Reply accepted = api.patch("/rest/v1/friendships?" + pairFilter(cat, ann), {{"accepted_at", "2001-01-01T00:00:00Z"}}, ann);
  ASSERT_EQ(accepted.json.size(), 1u) << accepted.body.toStdString();
  EXPECT_TRUE(recent(accepted.json[0]["accepted_at"])) << accepted.json.dump();
  // A second patch with another time leaves the first stamp unchanged.
  const Reply moved = api.patch("/rest/v1/friendships?" + pairFilter(cat, ann), {{"accepted_at", "2030-01-01T00:00:00Z"}}, ann);
  ASSERT_EQ(moved.json.size(), 1u);
  EXPECT_EQ(moved.json[0]["accepted_at"], accepted.json[0]["accepted_at"]) << "accepted once, stamped once";

  const Reply sent = api.post("/rest/v1/session_invites?select=id", invite(ann, ben, false), ann);
  ASSERT_EQ(sent.status, 201) << sent.body.toStdString();
  const QByteArray path = "/rest/v1/session_invites?id=eq." + s(sent.json[0]["id"]);
  // Setting responded_at without an answer leaves it null.
  const Reply early = api.patch(path, {{"responded_at", "2001-01-01T00:00:00Z"}}, ben);
  ASSERT_EQ(early.json.size(), 1u) << early.body.toStdString();
  EXPECT_EQ(early.json[0]["responded_at"], nullptr) << "no answer, no answer time";
  // With an answer the server stamps the time, ignoring the one sent.
  const Reply answered = api.patch(path, {{"status", "accepted"}, {"responded_at", "2001-01-01T00:00:00Z"}}, ben);
  ASSERT_EQ(answered.json.size(), 1u) << answered.body.toStdString();
  EXPECT_TRUE(recent(answered.json[0]["responded_at"])) << answered.json.dump();

  // The author name sent is replaced with Ann's display name from her profile.
  const Reply published = api.post("/rest/v1/shared_profiles?select=share_code,author_display_name",
                                    {{"share_code", "prof-" + ann.id.left(6).toStdString()}, {"author_id", ann.id.toStdString()},
                                     {"author_display_name", "Someone Famous"}, {"name", "Deep"}, {"study_minutes", 50},
                                     {"break_minutes", 10}, {"allowed_terms", Json::array()}},
                                    ann);
  ASSERT_EQ(published.status, 201) << published.body.toStdString();
  EXPECT_EQ(published.json[0]["author_display_name"], "Ann");
  // The lookup by code, made with no token, shows the same server-set name.
  const Reply found = api.rpc("find_shared_profile_by_code", {{"code", published.json[0]["share_code"]}}, {});
  ASSERT_EQ(found.json.size(), 1u) << found.body.toStdString();
  EXPECT_EQ(found.json[0]["author_display_name"], "Ann");
}

}  // namespace
