#include "standin_fixture.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QUuid>

// Names match case-insensitively and the first matching pair wins; an absent header gives an empty
// array, the same as a header sent with an empty value.
QByteArray Reply::header(const QByteArray& name) const {
  for (const auto& [k, v] : headers)
    if (k.toLower() == name.toLower()) return v;
  return {};
}

// Unset variables leave empty members; ok() looks only at the URL.
Standin::Standin()
    : _url(qEnvironmentVariable("QB_BACKEND_URL")),
      _key(qgetenv("QB_BACKEND_KEY")),
      _outbox(qEnvironmentVariable("QB_BACKEND_OUTBOX")) {}

Reply Standin::request(const QByteArray& method, const QByteArray& path, const QByteArray& body,
                       const QByteArray& token, const QList<Header>& headers) {
  // Shared by every Standin and every call, and created on first use.
  static QNetworkAccessManager manager;
  // `path` is appended raw, so it must start with a slash and carry already-encoded filter values,
  // as enc produces.
  QNetworkRequest req(QUrl::fromEncoded(_url.toUtf8() + path));
  req.setRawHeader("apikey", _key);
  req.setRawHeader("Content-Type", "application/json");
  if (!token.isEmpty()) req.setRawHeader("Authorization", "Bearer " + token);
  // Caller headers are set after the defaults and setRawHeader replaces on a repeated name, so a
  // caller's Content-Type wins over the JSON one.
  for (const auto& h : headers) req.setRawHeader(h.name, h.value);
  // A stalled transfer is aborted after 10 s, which still emits finished; with no HTTP response
  // the status attribute reads as 0.
  req.setTransferTimeout(10000);
  QNetworkReply* reply = manager.sendCustomRequest(req, method, body);
  // Blocks the caller until finished fires, while other queued Qt events keep running.
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  loop.exec();
  Reply out;
  out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  out.body = reply->readAll();
  for (const auto& pair : reply->rawHeaderPairs()) out.headers.append(pair);
  // Parsing without exceptions: a non-JSON or empty body yields a discarded value, replaced by
  // null so `json` is never left discarded.
  out.json = Json::parse(out.body.toStdString(), nullptr, false);
  if (out.json.is_discarded()) out.json = nullptr;
  reply->deleteLater();
  return out;
}

Reply Standin::patch(const QByteArray& path, const Json& body, const User& as) {
  return request("PATCH", path, QByteArray::fromStdString(body.dump()), as.accessToken,
                 {{"Prefer", "return=representation"}});
}

Reply Standin::post(const QByteArray& path, const Json& body, const User& as, const QList<Header>& headers) {
  // One Prefer header: a second one with the same name would replace the first.
  QList<Header> all;
  // Caller Prefer values are joined onto this one, e.g. a caller's "resolution=merge-duplicates"
  // gives "return=representation, resolution=merge-duplicates"; the match on the name ignores
  // case.
  QByteArray prefer = "return=representation";
  for (const auto& h : headers) {
    if (h.name.toLower() == "prefer")
      prefer += ", " + h.value;
    else
      all.append(h);
  }
  all.append(Header{"Prefer", prefer});
  return request("POST", path, QByteArray::fromStdString(body.dump()), as.accessToken, all);
}

Reply Standin::remove(const QByteArray& path, const User& as) {
  return request("DELETE", path, {}, as.accessToken, {{"Prefer", "return=representation"}});
}

Reply Standin::rpc(const QByteArray& name, const Json& body, const QByteArray& token) {
  // The token is passed as given, so an empty token sends only the apikey.
  return request("POST", "/rest/v1/rpc/" + name, QByteArray::fromStdString(body.dump()), token);
}

Reply Standin::requestCode(const QByteArray& email) {
  // Asks for a code that also creates the user when absent; the challenge and its method are fixed
  // values.
  Json body = {{"email", email.toStdString()}, {"create_user", true}, {"data", Json::object()},
               {"code_challenge", "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"}, {"code_challenge_method", "s256"}};
  return request("POST", "/auth/v1/otp", QByteArray::fromStdString(body.dump()));
}

// Keeps the code of the last outbox line addressed to the lowercased email; lines that are not
// JSON objects are skipped, a missing file or no match gives nullopt, and a match without a code
// gives an empty array.
std::optional<QByteArray> Standin::lastCode(const QByteArray& email) const {
  QFile file(_outbox);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  std::optional<QByteArray> code;
  for (const QByteArray& line : file.readAll().split('\n')) {
    const Json message = Json::parse(line.toStdString(), nullptr, false);
    if (message.is_object() && message.value("to", "") == email.toLower().toStdString())
      code = QByteArray::fromStdString(message.value("code", ""));
  }
  return code;
}

Reply Standin::verify(const QByteArray& email, const QByteArray& code) {
  Json body = {{"type", "email"}, {"email", email.toStdString()}, {"token", code.toStdString()}};
  return request("POST", "/auth/v1/verify", QByteArray::fromStdString(body.dump()));
}

void Standin::allowNextCode(const QByteArray& email) {
  // Ages every stored code for the address by one day, matched after trimming and lowercasing; on
  // failure ASSERT_TRUE returns from this function only.
  ASSERT_TRUE(sqlAsOwner("update standin.otp_codes set created_at = now() - interval '1 day' where email = $1",
                         {email.trimmed().toLower()}));
}

User Standin::signIn(const QByteArray& label) {
  User user;
  // A 12-hex-digit random suffix keeps each signed-in address distinct across tests and runs.
  user.email = label + "-" + QUuid::createUuid().toString(QUuid::Id128).left(12).toUtf8() + "@example.org";
  const Reply sent = requestCode(user.email);
  // EXPECT rather than ASSERT, so a failed step still returns a User, with empty tokens and id
  // when no code or no session object came back.
  EXPECT_EQ(sent.status, 200) << sent.body.toStdString();
  const auto code = lastCode(user.email);
  EXPECT_TRUE(code.has_value());
  if (!code) return user;
  const Reply session = verify(user.email, *code);
  EXPECT_EQ(session.status, 200) << session.body.toStdString();
  if (!session.json.is_object()) return user;
  user.accessToken = QByteArray::fromStdString(session.json.value("access_token", ""));
  user.refreshToken = QByteArray::fromStdString(session.json.value("refresh_token", ""));
  user.id = QByteArray::fromStdString(session.json["user"].value("id", ""));
  return user;
}

Json friendshipRow(const User& requester, const User& other) {
  // Ids are compared bytewise so user_a always holds the lesser id whoever asks, e.g. requester
  // "b1" and other "a9" give user_a "a9", user_b "b1", requested_by "b1".
  const bool first = requester.id < other.id;
  return {{"user_a", (first ? requester.id : other.id).toStdString()},
          {"user_b", (first ? other.id : requester.id).toStdString()},
          {"requested_by", requester.id.toStdString()}};
}

void Standin::makeFriends(const User& a, const User& b) {
  const Json row = friendshipRow(a, b);
  // `a` inserts the pending row, then `b` sets accepted_at on the row picked by both ids, which
  // must update exactly one row.
  const Reply asked = post("/rest/v1/friendships", row, a);
  ASSERT_EQ(asked.status, 201) << asked.body.toStdString();
  const Reply accepted = patch("/rest/v1/friendships?user_a=eq." + enc(QByteArray::fromStdString(row["user_a"])) +
                                   "&user_b=eq." + enc(QByteArray::fromStdString(row["user_b"])),
                               {{"accepted_at", "2026-01-01T00:00:00.000Z"}}, b);
  ASSERT_EQ(accepted.status, 200) << accepted.body.toStdString();
  ASSERT_EQ(accepted.json.size(), 1u);
}

// Returns the first column of the first row as text, an empty array for a command or a query with
// no rows (a SQL NULL also reads as empty), and nullopt after recording a test failure when
// connecting or running fails.
std::optional<QByteArray> Standin::sqlAsOwner(const QByteArray& sql, const QList<QByteArray>& params) {
  const QByteArray host = qgetenv("QB_PG_HOST"), port = qgetenv("QB_PG_PORT"), db = qgetenv("QB_PG_DB"),
                   user = qgetenv("QB_PG_USER");
  const char* keys[] = {"host", "port", "dbname", "user", nullptr};
  const char* values[] = {host.constData(), port.constData(), db.constData(), user.constData(), nullptr};
  PGconn* conn = PQconnectdbParams(keys, values, 0);
  std::optional<QByteArray> out;
  if (PQstatus(conn) == CONNECTION_OK) {
    std::vector<const char*> raw;
    for (const auto& p : params) raw.push_back(p.constData());
    // Parameters go as text, bound to $1, $2… in list order, with types left for the server to
    // infer.
    PGresult* res = PQexecParams(conn, sql.constData(), int(raw.size()), nullptr, raw.data(), nullptr, nullptr, 0);
    const auto status = PQresultStatus(res);
    if (status == PGRES_TUPLES_OK && PQntuples(res) > 0)
      out = QByteArray(PQgetvalue(res, 0, 0));
    else if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
      out = QByteArray();
    else
      ADD_FAILURE() << PQresultErrorMessage(res);
    PQclear(res);
  } else {
    ADD_FAILURE() << PQerrorMessage(conn);
  }
  PQfinish(conn);
  return out;
}

QByteArray Standin::jwtSecret() const {
  // The secret file sits in the outbox's directory; if it cannot be opened the result is empty.
  QFile file(QFileInfo(_outbox).dir().filePath("jwt_secret"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll().trimmed();
}

// Unreserved characters such as '.' and '-' stay as they are; others become %XX, e.g. '+' gives
// "%2B".
QByteArray enc(const QByteArray& value) { return value.toPercentEncoding(); }

QByteArray dayFromToday(int days) {
  // UTC keeps the date independent of the machine's time zone; negative `days` go back.
  return QDateTime::currentDateTimeUtc().date().addDays(days).toString(Qt::ISODate).toUtf8();
}
