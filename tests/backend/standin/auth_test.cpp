// Sign-in codes, tokens and refresh rotation.

#include <gtest/gtest.h>

#include <libpq-fe.h>

#include <QDateTime>
#include <QTcpSocket>
#include <QThread>
#include <QUrl>
#include <thread>
#include <QMessageAuthenticationCode>
#include <QUuid>

#include "standin_fixture.h"

namespace {

// Fixture for the sign-in tests: each test owns one Standin, and SetUp's fatal assertion stops the
// test body when the backend address is missing from the environment.
class AuthTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(api.ok()) << "run through scripts/run-tests: QB_BACKEND_URL is not set"; }
  QByteArray freshEmail() {
    return "auth-" + QUuid::createUuid().toString(QUuid::Id128).left(12).toUtf8() + "@Example.org";
  }
  // Sends a refresh grant with the token in the JSON body and no bearer header, so a result
  // depends only on the refresh token itself.
  Reply refresh(const QByteArray& token) {
    return api.request("POST", "/auth/v1/token?grant_type=refresh_token",
                       QByteArray::fromStdString(Json({{"refresh_token", token.toStdString()}}).dump()));
  }
  Standin api;
};

// Adds one modulo 1000000 and pads to six digits, so the result is always a different six-digit
// code. For example "000123" gives 124, which becomes "000124", and "999999" wraps to 0, which
// becomes "000000".
QByteArray wrongCode(const QByteArray& code) {
  return QByteArray::number((code.toInt() + 1) % 1000000).rightJustified(6, '0');
}

TEST_F(AuthTest, ACodeSignsInOnceAndGivesASession) {
  const QByteArray email = freshEmail();
  ASSERT_EQ(api.requestCode(email).status, 200);
  const auto code = api.lastCode(email);
  ASSERT_TRUE(code);
  EXPECT_EQ(code->size(), 6);
  // The address is matched without regard to case and surrounding blanks.
  const Reply session = api.verify(" " + email.toUpper() + " ", *code);
  ASSERT_EQ(session.status, 200) << session.body.toStdString();
  for (const char* field : {"access_token", "refresh_token", "expires_in", "expires_at", "token_type", "user"})
    EXPECT_TRUE(session.json.contains(field)) << field;
  EXPECT_EQ(session.json["token_type"], "bearer");
  EXPECT_EQ(session.json["user"]["email"], email.toLower().toStdString());
  const qint64 now = QDateTime::currentSecsSinceEpoch();
  // The two expiry fields must agree: expires_at should be the current time plus expires_in,
  // within five seconds to cover the round trip.
  EXPECT_NEAR(double(session.json["expires_at"].get<qint64>()), double(now + session.json["expires_in"].get<qint64>()), 5);

  // A code is single use: the same code again is refused as expired, not as unknown.
  const Reply second = api.verify(email, *code);
  EXPECT_EQ(second.status, 403);
  EXPECT_EQ(second.json.value("error_code", ""), "otp_expired");

  // The access token from verify must reach /user and name the same user id as the session reply.
  const QByteArray token = QByteArray::fromStdString(session.json["access_token"]);
  const Reply user = api.request("GET", "/auth/v1/user", {}, token);
  ASSERT_EQ(user.status, 200);
  EXPECT_EQ(user.json["id"], session.json["user"]["id"]);
  // The profile row exists at once, with a share code made by the backend.
  const Reply profile = api.request("GET", "/rest/v1/profiles?select=share_code&id=eq." + QByteArray::fromStdString(user.json["id"]),
                                    {}, token);
  // The profile row is there straight after the first sign-in, with no separate create call from
  // the client.
  ASSERT_EQ(profile.json.size(), 1u);
  EXPECT_EQ(profile.json[0]["share_code"].get<std::string>().size(), 8u);
}

TEST_F(AuthTest, WrongCodesSpendTheCodeAfterTheAttemptLimit) {
  const QByteArray email = freshEmail();
  ASSERT_EQ(api.requestCode(email).status, 200);
  const QByteArray code = *api.lastCode(email);
  // Four wrong tries stay under the limit, so the right code must still pass afterwards.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(api.verify(email, wrongCode(code)).status, 403);
  // Four wrong tries leave the code usable.
  ASSERT_EQ(api.verify(email, code).status, 200);

  // allowNextCode lets the next requestCode through. Without it, a second request this soon
  // answers 429, as the next test shows.
  api.allowNextCode(email);
  ASSERT_EQ(api.requestCode(email).status, 200);
  const QByteArray next = *api.lastCode(email);
  // Five wrong tries reach the limit; after them even the correct code is refused.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(api.verify(email, wrongCode(next)).status, 403);
  EXPECT_EQ(api.verify(email, next).status, 403) << "the fifth wrong try spends the code";

  // A new request gives a new code; an expired one fails.
  api.allowNextCode(email);
  ASSERT_EQ(api.requestCode(email).status, 200);
  const QByteArray late = *api.lastCode(email);
  // The owner backdates the code's expiry by one second. The address is lower-cased because that
  // is the stored form.
  ASSERT_TRUE(api.sqlAsOwner("update standin.otp_codes set expires_at = now() - interval '1 second' where email = $1",
                             {email.toLower()}));
  EXPECT_EQ(api.verify(email, late).status, 403);
}

// A guesser gets neither fresh codes on demand nor a fresh budget of tries with each one.
TEST_F(AuthTest, CodeRequestsAreSpacedAndReSendsKeepTheBudget) {
  const QByteArray email = freshEmail();
  ASSERT_EQ(api.requestCode(email).status, 200);
  const QByteArray first = *api.lastCode(email);
  const Reply again = api.requestCode(email);
  // A second request straight after the first is refused with 429, and the message must say when
  // to try again.
  EXPECT_EQ(again.status, 429);
  EXPECT_EQ(again.json.value("error_code", ""), "over_email_send_rate_limit");
  EXPECT_NE(again.json.value("msg", "").find("after"), std::string::npos) << again.body.toStdString();
  // Three wrong tries are spent on the first code before a new one is issued.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(api.verify(email, wrongCode(first)).status, 403);

  api.allowNextCode(email);
  ASSERT_EQ(api.requestCode(email).status, 200);
  const QByteArray second = *api.lastCode(email);
  // The budget belongs to the address, not to the code: 3 wrong tries earlier plus 2 here make 5,
  // so the second code is spent.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(api.verify(email, wrongCode(second)).status, 403);
  EXPECT_EQ(api.verify(email, second).status, 403) << "five wrong tries over two codes spend the second";
  // Even with the second code spent, another request inside the interval still gets 429.
  EXPECT_EQ(api.requestCode(email).status, 429) << "a spent code does not lift the interval";

  // Once the interval has passed after a spent code, a new code has the whole budget.
  api.allowNextCode(email);
  ASSERT_EQ(api.requestCode(email).status, 200);
  const QByteArray third = *api.lastCode(email);
  // The third code comes after a spent code and the interval, so the count starts again: four
  // misses and then a hit succeeds.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(api.verify(email, wrongCode(third)).status, 403);
  EXPECT_EQ(api.verify(email, third).status, 200);
}

// An address with a control character in it is no address: it neither gets a mail nor signs
// in as the account whose address it starts with.
TEST_F(AuthTest, ControlCharactersInAddressesAreRefused) {
  // Lower-cased up front so that the odd variants below are built from the stored spelling of the
  // address.
  const QByteArray bob = freshEmail().toLower();
  ASSERT_EQ(api.requestCode(bob).status, 200);
  const QByteArray code = *api.lastCode(bob);
  const std::string base = bob.toStdString();
  // Inserts the given bytes after the third character. For "auth-..." this gives "aut" + c +
  // "h-...".
  auto within = [&](const std::string& c) { return std::string(base).insert(3, c); };
  // The explicit length 18 keeps the leading NUL and the text after it. Built from a plain C
  // string, the value would stop at the NUL and become bob's address again.
  const std::string odd[] = {base + std::string("\0.attacker.example", 18), within(std::string(1, '\0')), within("\n"),
                             within("\x7f"), within("\xc2\x85"), std::string("\x1b") + base,
                             // look-alikes: zero-width space, right-to-left override, line separator
                             within("\xe2\x80\x8b"), within("\xe2\x80\xae"), within("\xe2\x80\xa8"),
                             // the same at either end, where a trim would take them away
                             base + "\xe2\x80\xa8", "\xe2\x80\xa9" + base, "\xe3\x80\x80" + base, base + "\xc2\xa0",
                             // fillers, a grapheme joiner and a variation selector show nothing either
                             within("\xe3\x85\xa4"), within("\xe1\x85\x9f"), within("\xcd\x8f"), within("\xef\xb8\x8f")};
  // Each variant must get 400 from both endpoints, so it is rejected as malformed before any
  // lookup. A 403 here would mean it was matched to an account.
  for (const std::string& address : odd) {
    const Reply sent = api.request("POST", "/auth/v1/otp", QByteArray::fromStdString(Json({{"email", address}}).dump()));
    EXPECT_EQ(sent.status, 400) << Json(address).dump() << ": " << sent.body.toStdString();
    const Reply signedIn = api.request("POST", "/auth/v1/verify",
                                       QByteArray::fromStdString(Json({{"type", "email"}, {"email", address}, {"token", code.toStdString()}}).dump()));
    EXPECT_EQ(signedIn.status, 400) << Json(address).dump() << ": " << signedIn.body.toStdString();
  }
  // Bob's code was not spent by them, and no mail went anywhere else.
  EXPECT_EQ(api.lastCode(bob), code);
  // The code still works, so the variants' verify calls did not count against bob's attempt
  // budget.
  EXPECT_EQ(api.verify(bob, code).status, 200);
  // A NUL in any other value is refused too instead of cutting it short.
  const User user = api.signIn("nul");
  // The %00 puts a NUL inside a filter value; the request must be refused with the given code
  // instead of being matched on the shortened id.
  const Reply filtered = api.get("/rest/v1/profiles?select=id&id=eq." + user.id + "%00x", user);
  EXPECT_EQ(filtered.status, 400) << filtered.body.toStdString();
  EXPECT_EQ(filtered.json.value("code", ""), "22021");
}

TEST_F(AuthTest, BadRequestsAreRefused) {
  EXPECT_EQ(api.request("POST", "/auth/v1/otp", R"({"email":"not an address"})").status, 400);
  // The md5 challenge method is refused; the address is valid, so the refusal comes from the
  // challenge fields.
  EXPECT_EQ(api.request("POST", "/auth/v1/otp", R"({"email":"a@b.org","code_challenge":"x","code_challenge_method":"md5"})").status, 400);
  const QByteArray stranger = freshEmail();
  EXPECT_EQ(api.request("POST", "/auth/v1/otp", QByteArray(R"({"email":")") + stranger + R"(","create_user":false})").status, 422);
  EXPECT_FALSE(api.lastCode(stranger).has_value());
  // Verify for an address that never asked for a code answers 403, the same status as a wrong
  // code.
  EXPECT_EQ(api.request("POST", "/auth/v1/verify", R"({"type":"email","email":"nobody@example.org","token":"123456"})").status, 403);
  // No token at all gives 401; a token shaped like a JWT but not valid gives 403.
  EXPECT_EQ(api.request("GET", "/auth/v1/user").status, 401);
  EXPECT_EQ(api.request("GET", "/auth/v1/user", {}, "abc.def.ghi").status, 403);
}

TEST_F(AuthTest, RefreshTokensRotateAndLogoutEndsTheSession) {
  const User user = api.signIn("rotate");
  const Reply first = refresh(user.refreshToken);
  ASSERT_EQ(first.status, 200) << first.body.toStdString();
  const QByteArray next = QByteArray::fromStdString(first.json["refresh_token"]);
  // Each refresh issues a new refresh token, different from the one it used.
  EXPECT_NE(next, user.refreshToken);
  EXPECT_EQ(first.json["user"]["id"], user.id.toStdString());

  // The token already used in the first refresh is refused as already used, while an unknown
  // string gets refresh_token_not_found.
  const Reply reused = refresh(user.refreshToken);
  EXPECT_EQ(reused.status, 400);
  EXPECT_EQ(reused.json.value("error_code", ""), "refresh_token_already_used");
  EXPECT_EQ(refresh("made-up").json.value("error_code", ""), "refresh_token_not_found");

  // The rotated token still works: a refused reuse does not sign the session out.
  const Reply second = refresh(next);
  ASSERT_EQ(second.status, 200);
  const QByteArray latest = QByteArray::fromStdString(second.json["refresh_token"]);
  const QByteArray access = QByteArray::fromStdString(second.json["access_token"]);

  // A local sign-out with the newest access token must also make the newest refresh token fail.
  EXPECT_EQ(api.request("POST", "/auth/v1/logout?scope=local", {}, access).status, 204);
  EXPECT_EQ(refresh(latest).status, 400);
}

// A spent refresh token that comes back after the reuse window was copied: the session ends.
TEST_F(AuthTest, AReplayedSpentRefreshTokenEndsTheSession) {
  const User user = api.signIn("replay");
  const Reply rotated = refresh(user.refreshToken);
  ASSERT_EQ(rotated.status, 200);
  const QByteArray next = QByteArray::fromStdString(rotated.json["refresh_token"]);
  const QByteArray access = QByteArray::fromStdString(rotated.json["access_token"]);
  // Backdates the old token's revocation by one minute, putting the replay outside the reuse
  // window. The row is found by the hex SHA-256 of the token's UTF-8 text, so the table stores
  // hashes, not tokens.
  ASSERT_TRUE(api.sqlAsOwner("update standin.refresh_tokens set revoked_at = now() - interval '1 minute' "
                             "where token_hash = encode(sha256(convert_to($1, 'UTF8')), 'hex')",
                             {user.refreshToken}));
  const Reply replayed = refresh(user.refreshToken);
  EXPECT_EQ(replayed.status, 400);
  EXPECT_EQ(replayed.json.value("error_code", ""), "refresh_token_already_used");
  // The replay ends the whole session: the rotated token fails too, and the access token issued
  // with it gets session_not_found.
  EXPECT_EQ(refresh(next).status, 400) << "the newer token went with the session";
  const Reply me = api.request("GET", "/auth/v1/user", {}, access);
  EXPECT_EQ(me.status, 403);
  EXPECT_EQ(me.json.value("error_code", ""), "session_not_found");
}

// After sign-out an access token still verifies, but its session is gone.
TEST_F(AuthTest, SignedOutSessionsNoLongerGetTheirUser) {
  // Two sessions for one user: the one from signIn and a second one from a new code, which needs
  // allowNextCode to get past the request interval.
  const User first = api.signIn("signout");
  api.allowNextCode(first.email);
  ASSERT_EQ(api.requestCode(first.email).status, 200);
  const Reply second = api.verify(first.email, *api.lastCode(first.email));
  ASSERT_EQ(second.status, 200);
  const QByteArray other = QByteArray::fromStdString(second.json["access_token"]);
  // Returns the status and error_code of a /user call. error_code is read only when the body is a
  // JSON object, since value() needs an object.
  auto userStatus = [&](const QByteArray& token) {
    const Reply r = api.request("GET", "/auth/v1/user", {}, token);
    return std::make_pair(r.status, r.json.is_object() ? r.json.value("error_code", "") : std::string());
  };
  ASSERT_EQ(userStatus(first.accessToken).first, 200);
  // A local sign-out ends only the session of the token that sent it.
  ASSERT_EQ(api.request("POST", "/auth/v1/logout?scope=local", {}, first.accessToken).status, 204);
  EXPECT_EQ(userStatus(first.accessToken), std::make_pair(403, std::string("session_not_found")));
  EXPECT_EQ(userStatus(other).first, 200) << "a local sign-out leaves the other session";
  // A global sign-out from the other session ends the last remaining session as well.
  ASSERT_EQ(api.request("POST", "/auth/v1/logout?scope=global", {}, other).status, 204);
  EXPECT_EQ(userStatus(other), std::make_pair(403, std::string("session_not_found")));
}

// Tokens signed with the stand-in's own secret: only well-formed, unexpired, known roles pass.
TEST_F(AuthTest, TokensAreCheckedForSignatureExpiryAndRole) {
  const QByteArray secret = api.jwtSecret();
  ASSERT_FALSE(secret.isEmpty());
  const User user = api.signIn("tokens");
  // Builds a compact HS256 token: base64url header and claims without padding, joined by a dot,
  // then an HMAC-SHA256 of that text under the given key.
  auto sign = [](const Json& claims, const QByteArray& key) {
    auto b64 = [](const QByteArray& b) { return b.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals); };
    const QByteArray input = b64(R"({"alg":"HS256","typ":"JWT"})") + "." + b64(QByteArray::fromStdString(claims.dump()));
    return input + "." + b64(QMessageAuthenticationCode::hash(input, key, QCryptographicHash::Sha256));
  };
  const qint64 now = QDateTime::currentSecsSinceEpoch();
  const Json good = {{"sub", user.id.toStdString()}, {"role", "authenticated"}, {"exp", now + 60}};
  const QByteArray path = "/rest/v1/profiles?select=id&id=eq." + user.id;
  // A token signed with the server's secret and a known role reads the user's own profile row.
  EXPECT_EQ(api.request("GET", path, {}, sign(good, secret)).json.size(), 1u);

  Json expired = good;
  expired["exp"] = now - 1;
  // An exp one second in the past is refused with 401 and code PGRST303.
  const Reply late = api.request("GET", path, {}, sign(expired, secret));
  EXPECT_EQ(late.status, 401);
  EXPECT_EQ(late.json.value("code", ""), "PGRST303");
  Json admin = good;
  admin["role"] = "postgres";
  // A correctly signed token whose role claim is not one the server accepts gets 401.
  EXPECT_EQ(api.request("GET", path, {}, sign(admin, secret)).status, 401);
  // A 35-character key different from the server's secret gives a signature that does not verify.
  EXPECT_EQ(api.request("GET", path, {}, sign(good, "another secret of thirty-two chars!")).status, 401);
  // A token has one spelling: padding or other bytes appended make it another, refused.
  for (const QByteArray& tail : {QByteArray("="), QByteArray("=="), QByteArray("%3D")})
    EXPECT_EQ(api.request("GET", path, {}, sign(good, secret) + QByteArray::fromPercentEncoding(tail)).status, 401)
        << tail.constData();
  // The api key is required and checked.
  EXPECT_EQ(api.request("GET", path, {}, user.accessToken, {{"apikey", "wrong"}}).status, 401);
}

// A POST over a plain socket on this thread: the status of its answer, and the answer.
std::pair<int, Json> rawPost(const Standin& api, const QByteArray& path, const QByteArray& body, const QByteArray& token) {
  // The socket is created, used and destroyed inside this call, so each worker thread of the race
  // test has its own.
  QTcpSocket socket;
  const QUrl url(api.url());
  socket.connectToHost(url.host(), quint16(url.port()));
  // Status 0 with a null body means no connection within five seconds.
  if (!socket.waitForConnected(5000)) return {0, nullptr};
  // Connection: close lets the read loop end when the server closes; otherwise the loop ends after
  // 20 seconds with no data.
  socket.write("POST " + path + " HTTP/1.1\r\nHost: x\r\napikey: " + api.key() + "\r\nContent-Type: application/json\r\n" +
               (token.isEmpty() ? QByteArray() : "Authorization: Bearer " + token + "\r\n") +
               "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  QByteArray in;
  while (socket.waitForReadyRead(20000)) in += socket.readAll();
  in += socket.readAll();
  // Without a blank line after the headers, no answer arrived; this also returns status 0.
  const qsizetype end = in.indexOf("\r\n\r\n");
  if (end < 0) return {0, nullptr};
  // Parsed with exceptions off; a body that is not JSON becomes null.
  const Json json = Json::parse(in.mid(end + 4).toStdString(), nullptr, false);
  // The status is taken from bytes 9 to 11 of the status line. For example "HTTP/1.1 204 No
  // Content" gives "204".
  return {in.mid(9, 3).toInt(), json.is_discarded() ? Json(nullptr) : json};
}

// Sign-out everywhere while a refresh of the same session is under way: the test holds the
// session's row so that both wait for it, the refresh first. No token may outlive the sign-out.
TEST_F(AuthTest, SignOutDuringARefreshLeavesNoWorkingToken) {
  const User user = api.signIn("race");
  // Connection settings come from the environment, and the holder connects as the owner on its own
  // connection, separate from the server's.
  const QByteArray host = qgetenv("QB_PG_HOST"), port = qgetenv("QB_PG_PORT"), db = qgetenv("QB_PG_DB"),
                   owner = qgetenv("QB_PG_USER");
  const char* keys[] = {"host", "port", "dbname", "user", nullptr};
  const char* values[] = {host.constData(), port.constData(), db.constData(), owner.constData(), nullptr};
  // The key and value arrays end with a null entry, as the libpq call requires. Passing 0 makes
  // libpq read dbname as a plain name.
  PGconn* holder = PQconnectdbParams(keys, values, 0);
  ASSERT_EQ(PQstatus(holder), CONNECTION_OK) << PQerrorMessage(holder);
  // Runs one statement on the holder connection and treats both command and row results as
  // success.
  const auto run = [&](const QByteArray& sql) {
    PGresult* r = PQexec(holder, sql.constData());
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
    PQclear(r);
    return ok;
  };
  ASSERT_TRUE(run("begin"));
  // Inside the open transaction, FOR UPDATE locks every session row of the user until rollback, so
  // any server query that needs those rows waits.
  ASSERT_TRUE(run("select 1 from standin.auth_sessions where user_id = '" + user.id + "'::uuid for update"));

  std::pair<int, Json> refreshed, signedOut;
  std::thread refresher([&] {
    refreshed = rawPost(api, "/auth/v1/token?grant_type=refresh_token",
                        QByteArray::fromStdString(Json({{"refresh_token", user.refreshToken.toStdString()}}).dump()), {});
  });
  // Polls up to 100 times at 50 ms, about five seconds, until at least `count` backends are
  // waiting on a lock with a query that mentions auth_sessions.
  const auto waiting = [&](int count) {
    for (int i = 0; i < 100; ++i) {
      const auto n = api.sqlAsOwner("select count(*) from pg_stat_activity where wait_event_type = 'Lock' and "
                                    "query like '%standin.auth_sessions%'");
      if (n && n->toInt() >= count) return true;
      QThread::msleep(50);
    }
    return false;
  };
  // The sign-out starts only after the refresh is seen waiting, so the refresh is ahead of it in
  // the lock queue.
  const bool refreshWaited = waiting(1);
  std::thread signer([&] { signedOut = rawPost(api, "/auth/v1/logout?scope=global", {}, user.accessToken); });
  const bool bothWaited = waiting(2);
  // The rollback must come before the joins: while the lock is held, both threads stay blocked in
  // their requests.
  run("rollback");
  PQfinish(holder);
  refresher.join();
  signer.join();
  // Checked after the joins so that both threads are finished before any result is read.
  EXPECT_TRUE(refreshWaited) << "the refresh did not wait for the session's row";
  EXPECT_TRUE(bothWaited) << "the sign-out did not wait for the session's row";
  EXPECT_EQ(signedOut.first, 204);
  // When the refresh won, the later global sign-out must also have revoked the tokens it issued.
  // Otherwise it ran after the sign-out and must be refused with 400.
  if (refreshed.first == 200) {
    // It went first; the sign-out then ended what it made as well.
    const QByteArray next = QByteArray::fromStdString(refreshed.second.value("refresh_token", ""));
    EXPECT_EQ(refresh(next).status, 400);
    EXPECT_EQ(api.request("GET", "/auth/v1/user", {},
                          QByteArray::fromStdString(refreshed.second.value("access_token", ""))).status, 403);
  } else {
    EXPECT_EQ(refreshed.first, 400);
  }
}

}  // namespace
