// Load on a running stand-in: HTTP clients in a closed loop (each sends its next request as
// soon as the last is answered, over one kept-alive connection) and realtime subscribers on the
// app's four channels. Prints request latency percentiles and how long a change takes from its
// request to a subscriber.
//
// standin_load --url http://127.0.0.1:PORT --key KEY --outbox FILE
//              [--clients 200] [--subscribers 100] [--seconds 30] [--server-pid PID]

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <unistd.h>
#include <vector>

#include "bench_setup.h"

namespace {

using namespace standin_bench;

Json sessionRow(const User& u, int duration) {
  return {{"user_id", u.id.toStdString()}, {"started_at", "2026-12-15T10:00:00Z"}, {"duration_seconds", duration},
          {"mode", "study"}, {"status", "active"}, {"allow_join_requests", true}, {"guest_count", 0},
          {"updated_at", "2026-12-15T10:00:00Z"}};
}

// The clients' figures are kept on the main thread, the subscribers' on theirs (so that a
// burst of changes does not delay the clients' clocks).
struct Totals {
  std::vector<qint64> latencyUs;
  qint64 errors = 0;
  std::vector<qint64> changeDelayUs;
  qint64 changes = 0;
  std::atomic<int> joined{0};
  std::atomic<bool> recording{false};
};

// One HTTP client over one kept-alive connection: a read of friends' sessions or profiles,
// and every tenth request a write that makes a change (a profile heartbeat carrying its send
// time, or a session update).
class Client : public QObject {
 public:
  Client(const QUrl& url, QByteArray key, const User& user, int seed, Totals& totals)
      : _key(std::move(key)), _user(user), _step(seed), _totals(totals) {
    QByteArray list;
    for (const auto& f : user.friends) list += (list.isEmpty() ? "" : ",") + f;
    _friends = list;
    connect(&_socket, &QTcpSocket::connected, this, &Client::next);
    connect(&_socket, &QTcpSocket::readyRead, this, &Client::onReadyRead);
    connect(&_socket, &QTcpSocket::disconnected, this, [this] { _totals.errors++; });
    _socket.connectToHost(url.host(), quint16(url.port()));
  }
  void stop() { _stopped = true; }

 private:
  void next() {
    if (_stopped) return;
    ++_step;
    QByteArray method = "GET", path, body;
    if (_step % 20 == 0) {
      method = "PATCH";
      path = "/rest/v1/profiles?id=eq." + _user.id;
      body = QByteArray::fromStdString(Json({{"last_seen", "2026-12-15T10:00:00Z"}, {"status_text", std::to_string(nowUs())}}).dump());
    } else if (_step % 20 == 10) {
      method = "POST";
      path = "/rest/v1/sessions?on_conflict=user_id";
      body = QByteArray::fromStdString(sessionRow(_user, 1500 + _step % 7).dump());
    } else if (_step % 2) {
      path = "/rest/v1/sessions?select=user_id,started_at,duration_seconds,mode,status,guest_count&user_id=in.(" + _friends + ")";
    } else {
      path = "/rest/v1/profiles?select=id,display_name,presence,status_text,avatar_id,last_seen&id=in.(" + _friends + ")";
    }
    QByteArray out = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: " + _key +
                     "\r\nAuthorization: Bearer " + _user.token + "\r\nAccept: application/json\r\n";
    if (method == "POST") out += "Prefer: resolution=merge-duplicates\r\n";
    if (!body.isEmpty()) out += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    out += "\r\n" + body;
    _sentAt = nowUs();
    _socket.write(out);
  }

  void onReadyRead() {
    _in += _socket.readAll();
    const qsizetype end = _in.indexOf("\r\n\r\n");
    if (end < 0) return;
    qsizetype length = 0;
    for (const QByteArray& line : _in.left(end).split('\n'))
      if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
    if (_in.size() < end + 4 + length) return;
    const int status = _in.mid(9, 3).toInt();
    _in.remove(0, end + 4 + length);
    if (_totals.recording) {
      _totals.latencyUs.push_back(nowUs() - _sentAt);
      if (status >= 300) _totals.errors++;
    }
    next();
  }

  QTcpSocket _socket;
  QByteArray _key;
  const User& _user;
  QByteArray _friends;
  int _step;
  Totals& _totals;
  QByteArray _in;
  qint64 _sentAt = 0;
  bool _stopped = false;
};

// A realtime subscriber on the channels the app joins.
class Subscriber : public QObject {
 public:
  Subscriber(const QString& url, const QByteArray& key, const User& user, Totals& totals) : _user(user), _totals(totals) {
    connect(&_ws, &QWebSocket::connected, this, &Subscriber::join);
    connect(&_ws, &QWebSocket::textMessageReceived, this, &Subscriber::onMessage);
    QString ws = url;
    ws.replace("http://", "ws://");
    _ws.open(QUrl(ws + "/realtime/v1/websocket?apikey=" + QString::fromUtf8(key) + "&vsn=1.0.0"));
    connect(&_beat, &QTimer::timeout, this, [this] { send("phoenix", "heartbeat", Json::object()); });
    _beat.start(25000);
  }

 private:
  void send(const std::string& topic, const std::string& event, const Json& payload) {
    const std::string ref = std::to_string(++_ref);
    _ws.sendTextMessage(QString::fromStdString(
        Json({{"topic", topic}, {"event", event}, {"payload", payload}, {"ref", ref}, {"join_ref", ref}}).dump()));
  }
  void join() {
    const std::pair<const char*, const char*> plans[] = {
        {"sessions", "*"}, {"friendships", "*"}, {"profiles", "UPDATE"}, {"session_invites", "*"}};
    for (const auto& [table, event] : plans)
      send(std::string("realtime:public:") + table, "phx_join",
           {{"config", {{"postgres_changes", {{{"event", event}, {"schema", "public"}, {"table", table}}}}}},
            {"access_token", _user.token.toStdString()}});
  }
  void onMessage(const QString& text) {
    const Json m = Json::parse(text.toStdString(), nullptr, false);
    if (!m.is_object()) return;
    const std::string event = m.value("event", "");
    if (event == "phx_reply" && m["payload"].value("status", "") == "ok" && m.value("topic", "") != "phoenix") ++_totals.joined;
    if (event != "postgres_changes" || !_totals.recording) return;
    ++_totals.changes;
    const Json& record = m["payload"]["data"]["record"];
    if (m["payload"]["data"].value("table", "") == "profiles" && record.contains("status_text") && record["status_text"].is_string()) {
      const qint64 sent = QByteArray::fromStdString(record["status_text"].get<std::string>()).toLongLong();
      if (sent > 0) _totals.changeDelayUs.push_back(nowUs() - sent);
    }
  }

  QWebSocket _ws;
  QTimer _beat;
  const User& _user;
  Totals& _totals;
  int _ref = 0;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  const QCommandLineOption url("url", "Stand-in address.", "url");
  const QCommandLineOption key("key", "Publishable key.", "key");
  const QCommandLineOption outbox("outbox", "The stand-in's outbox (sign-in codes).", "file");
  const QCommandLineOption clients("clients", "HTTP clients.", "n", "200");
  const QCommandLineOption subscribers("subscribers", "Realtime subscribers (and users).", "n", "100");
  const QCommandLineOption seconds("seconds", "Measured time.", "s", "30");
  const QCommandLineOption serverPid("server-pid", "The stand-in's process, for its CPU and memory.", "pid");
  parser.addOptions({url, key, outbox, clients, subscribers, seconds, serverPid});
  parser.process(app);
  const QString base = parser.value(url);
  const QByteArray apikey = parser.value(key).toUtf8();
  const int clientCount = parser.value(clients).toInt();
  const int subscriberCount = parser.value(subscribers).toInt();
  const int userCount = std::max(subscriberCount, 10);

  // Users in a ring, each a friend of the four before and the four after it, each with a session.
  Setup setup(base, apikey, parser.value(outbox));
  std::vector<User> users;
  for (int i = 0; i < userCount; ++i) users.push_back(setup.signIn(i));
  for (int i = 0; i < userCount; ++i)
    for (int d = 1; d <= 4; ++d) setup.befriend(users[size_t(i)], users[size_t((i + d) % userCount)]);
  for (int i = 0; i < userCount; ++i)
    for (int d = 1; d <= 4; ++d) {
      users[size_t(i)].friends.push_back(users[size_t((i + d) % userCount)].id);
      users[size_t(i)].friends.push_back(users[size_t((i + userCount - d) % userCount)].id);
    }
  for (const User& u : users)
    if (setup.request("POST", "/rest/v1/sessions?on_conflict=user_id", sessionRow(u, 1500), u.token,
                      "resolution=merge-duplicates").first != 201)
      fail("session refused");

  Totals totals;
  QThread realtimeThread;
  realtimeThread.start();
  QObject anchor;
  anchor.moveToThread(&realtimeThread);
  std::vector<Subscriber*> subs;
  QMetaObject::invokeMethod(&anchor, [&] {
    for (int i = 0; i < subscriberCount; ++i) subs.push_back(new Subscriber(base, apikey, users[size_t(i)], totals));
  }, Qt::BlockingQueuedConnection);
  QEventLoop wait;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &wait, [&] {
    if (totals.joined >= 4 * subscriberCount) wait.quit();
  });
  poll.start(50);
  QTimer::singleShot(20000, &wait, &QEventLoop::quit);
  wait.exec();
  poll.stop();

  std::vector<std::unique_ptr<Client>> running;
  const QUrl target(base);
  for (int i = 0; i < clientCount; ++i)
    running.push_back(std::make_unique<Client>(target, apikey, users[size_t(i % userCount)], i, totals));
  // One second to connect and settle, then the measured time.
  std::pair<qint64, qint64> useBefore;
  QTimer::singleShot(1000, [&] {
    totals.recording = true;
    useBefore = processUse(parser.value(serverPid).toUtf8());
  });
  const int measured = parser.value(seconds).toInt();
  QTimer::singleShot(1000 + measured * 1000, &app, [&] {
    totals.recording = false;
    const auto useAfter = processUse(parser.value(serverPid).toUtf8());
    if (parser.isSet(serverPid))
      std::printf("stand-in: %.0f %% of a core, %.1f MB resident\n",
                  100.0 * double(useAfter.first - useBefore.first) / double(sysconf(_SC_CLK_TCK)) / measured,
                  double(useAfter.second) / 1024.0);
    for (auto& c : running) c->stop();
    app.quit();
  });
  app.exec();
  QMetaObject::invokeMethod(&anchor, [&] { qDeleteAll(subs); }, Qt::BlockingQueuedConnection);
  realtimeThread.quit();
  realtimeThread.wait();

  const size_t count = totals.latencyUs.size();
  std::printf("clients %d, subscribers %d, %d s\n", clientCount, subscriberCount, measured);
  std::printf("requests %zu (%.0f/s), errors %lld\n", count, double(count) / measured, qint64(totals.errors));
  std::printf("latency ms: p50 %.1f  p90 %.1f  p99 %.1f  max %.1f\n", percentileMs(totals.latencyUs, 50),
              percentileMs(totals.latencyUs, 90), percentileMs(totals.latencyUs, 99), percentileMs(totals.latencyUs, 100));
  std::printf("realtime: %lld changes delivered (%.0f/s); heartbeat change delay ms: p50 %.1f  p99 %.1f (%zu)\n",
              qint64(totals.changes), double(totals.changes) / measured, percentileMs(totals.changeDelayUs, 50),
              percentileMs(totals.changeDelayUs, 99), totals.changeDelayUs.size());
  return 0;
}
