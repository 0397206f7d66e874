#pragma once
// What the stand-in's load programs share: signed-in users made through the stand-in's own
// requests, the server process's CPU and memory, percentiles.

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>
#include <QUuid>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <vector>

namespace standin_bench {

using Json = nlohmann::json;

// steady_clock, so differences are unaffected by wall-clock changes.
inline qint64 nowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

[[noreturn]] inline void fail(const QByteArray& what) {
  std::fprintf(stderr, "standin bench: %s\n", what.constData());
  std::exit(1);
}

// The sign-in code the stand-in last mailed to `email`, read from its outbox.
inline std::string outboxCode(const QString& outbox, const std::string& email) {
  QFile file(outbox);
  if (!file.open(QIODevice::ReadOnly)) fail("no outbox");
  std::string code;
  // Parsing without exceptions makes blank or broken lines discarded values, which is_object
  // skips. The last matching line wins, so the newest code for the address is returned, or an
  // empty string when there is none.
  for (const QByteArray& line : file.readAll().split('\n')) {
    const Json m = Json::parse(line.toStdString(), nullptr, false);
    if (m.is_object() && m.value("to", "") == email) code = m.value("code", "");
  }
  return code;
}

struct User {
  QByteArray id;
  QByteArray token;
  std::vector<QByteArray> friends;
};

// Blocking requests for the set-up.
class Setup {
 public:
  Setup(QString url, QByteArray key, QString outbox) : _url(std::move(url)), _key(std::move(key)), _outbox(std::move(outbox)) {}

  // A null body sends no body. Status is 0 when no HTTP answer came, and an unparsable body gives
  // a discarded JSON value.
  std::pair<int, Json> request(const QByteArray& method, const QByteArray& path, const Json& body, const QByteArray& token,
                               const QByteArray& prefer = {}) {
    QNetworkRequest req(QUrl::fromEncoded(_url.toUtf8() + path));
    req.setRawHeader("apikey", _key);
    req.setRawHeader("Content-Type", "application/json");
    if (!token.isEmpty()) req.setRawHeader("Authorization", "Bearer " + token);
    if (!prefer.isEmpty()) req.setRawHeader("Prefer", prefer);
    // The custom verb lets the same call send POST, PATCH or GET.
    QNetworkReply* reply = _manager.sendCustomRequest(req, method, body.is_null() ? QByteArray() : QByteArray::fromStdString(body.dump()));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const Json json = Json::parse(reply->readAll().toStdString(), nullptr, false);
    reply->deleteLater();
    return {status, json};
  }

  // The email joins `n` with eight characters of a fresh UUID, so repeated runs name new
  // addresses; `create_user` asks for the account to be made. The code is read only after the 200,
  // once the mail is in the outbox.
  User signIn(int n) {
    const std::string email = "load-" + std::to_string(n) + "-" +
                              QUuid::createUuid().toString(QUuid::Id128).left(8).toStdString() + "@example.org";
    if (request("POST", "/auth/v1/otp", {{"email", email}, {"create_user", true}}, {}).first != 200) fail("code request refused");
    const std::string code = outboxCode(_outbox, email);
    const auto [status, session] = request("POST", "/auth/v1/verify", {{"type", "email"}, {"email", email}, {"token", code}}, {});
    if (status != 200) fail("sign-in refused");
    // The new user starts with no friends.
    return {QByteArray::fromStdString(session["user"]["id"].get<std::string>()),
            QByteArray::fromStdString(session["access_token"].get<std::string>()), {}};
  }

  // The pair is stored with the smaller id as user_a. For ids "b…" and "a…", user_a is "a…". `a`
  // sends the request and expects 201; `b` accepts with a PATCH on that pair, and any status of
  // 300 or above fails.
  void befriend(const User& a, const User& b) {
    const bool first = a.id < b.id;
    const QByteArray userA = first ? a.id : b.id, userB = first ? b.id : a.id;
    if (request("POST", "/rest/v1/friendships",
                {{"user_a", userA.toStdString()}, {"user_b", userB.toStdString()}, {"requested_by", a.id.toStdString()}}, a.token)
            .first != 201)
      fail("friend request refused");
    if (request("PATCH", "/rest/v1/friendships?user_a=eq." + userA + "&user_b=eq." + userB,
                {{"accepted_at", "2026-01-01T00:00:00Z"}}, b.token)
            .first >= 300)
      fail("friend accept refused");
  }

 private:
  QString _url;
  QByteArray _key;
  QString _outbox;
  QNetworkAccessManager _manager;
};

// User and system time of a process in clock ticks, and its resident memory in kB.
inline std::pair<qint64, qint64> processUse(const QByteArray& pid) {
  // Returns {0, 0} when the process files cannot be opened.
  QFile stat("/proc/" + pid + "/stat"), status("/proc/" + pid + "/status");
  if (!stat.open(QIODevice::ReadOnly) || !status.open(QIODevice::ReadOnly)) return {0, 0};
  const QByteArray statText = stat.readAll();
  // Fields are taken after the last ')' because the command name may hold spaces or parentheses.
  // The first field left is the state, so indices 11 and 12 are utime and stime.
  const QList<QByteArray> fields = statText.mid(statText.lastIndexOf(')') + 2).split(' ');
  qint64 rss = 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) rss = line.mid(6).trimmed().split(' ')[0].toLongLong();
  return {fields.value(11).toLongLong() + fields.value(12).toLongLong(), rss};
}

// Takes microseconds and returns milliseconds.
inline double percentileMs(std::vector<qint64>& values, double p) {
  if (values.empty()) return 0;
  // The index is floor(p/100·n), clamped to n−1. With 10 values, p=50 gives index 5 and p=100
  // gives 9. nth_element reorders the caller's vector.
  const size_t index = std::min(values.size() - 1, size_t(p / 100.0 * double(values.size())));
  std::nth_element(values.begin(), values.begin() + qsizetype(index), values.end());
  return double(values[index]) / 1000.0;
}

}  // namespace standin_bench
