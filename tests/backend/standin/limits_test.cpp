// What a client can hold of the stand-in, tried as a hostile one would: idle and slow
// connections, answers it never reads, websockets that never read, many channels, large
// realtime messages, slow statements. Each runs against a stand-in of its own with small
// limits and short timeouts (so the shared one keeps serving the other tests), from another
// loopback address than the ordinary client, whose answers must keep coming; the server's
// memory is read from /proc before, during and after.

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>
#include <QtEndian>
#include <atomic>
#include <thread>

#include "raw_client.h"
#include "standin_fixture.h"

namespace {

// A stand-in started by the test over the shared database.
class OwnStandin {
 public:
  explicit OwnStandin(const QStringList& extra) {
    const QString bin = qEnvironmentVariable("QB_BACKEND_BIN");
    if (bin.isEmpty() || !_dir.isValid()) return;
    QStringList args = {"--db-host", qEnvironmentVariable("QB_PG_HOST"), "--db-port", qEnvironmentVariable("QB_PG_PORT"),
                        "--db-name", qEnvironmentVariable("QB_PG_DB"), "--data", _dir.path(), "--port", "0",
                        "--port-file", _dir.filePath("port")};
    _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    _process.start(bin, args + extra);
    for (int i = 0; i < 100 && _port == 0; ++i) {
      QThread::msleep(50);
      QFile file(_dir.filePath("port"));
      if (file.open(QIODevice::ReadOnly)) _port = quint16(file.readAll().trimmed().toUInt());
    }
    // The fixture's client talks to this one from here on.
    qputenv("QB_BACKEND_URL", "http://127.0.0.1:" + QByteArray::number(_port));
    qputenv("QB_BACKEND_OUTBOX", _dir.filePath("outbox.jsonl").toUtf8());
  }
  ~OwnStandin() {
    _process.terminate();
    _process.waitForFinished(5000);
  }
  quint16 port() const { return _port; }
  // Resident memory in MiB.
  double rssMiB() const {
    QFile status("/proc/" + QString::number(_process.processId()) + "/status");
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
      if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
  }
  // Whether the memory held after an attack is back near `rest`. A sanitized build keeps freed
  // memory in quarantine, so there it cannot be told and counts as near.
  bool backNear(double rest, double slackMiB) const {
#ifdef __SANITIZE_ADDRESS__
    (void)rest, (void)slackMiB;
    return true;
#else
    return rssMiB() < rest + slackMiB;
#endif
  }
  bool running() const { return _process.state() == QProcess::Running; }

 private:
  QTemporaryDir _dir;
  QProcess _process;
  quint16 _port = 0;
};


// What the server has sent so far, without waiting.
QByteArray readNow(int fd) {
  char buffer[4096];
  const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
  return n > 0 ? QByteArray(buffer, n) : QByteArray();
}

// What the server sends within `ms` or until it closes; `closed` tells which.
QByteArray readFor(int fd, int ms, bool* closed = nullptr) {
  QByteArray in;
  QElapsedTimer clock;
  clock.start();
  if (closed) *closed = false;
  while (clock.elapsed() < ms) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, int(std::max<qint64>(1, ms - clock.elapsed()))) <= 0) break;
    char buffer[65536];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) {
      if (closed) *closed = true;
      break;
    }
    in.append(buffer, n);
  }
  return in;
}

// An answer's head as soon as it is whole, or what came within `ms`.
QByteArray headWithin(int fd, int ms) {
  QByteArray in;
  QElapsedTimer clock;
  clock.start();
  while (!in.contains("\r\n\r\n") && clock.elapsed() < ms) {
    bool closed = false;
    in += readFor(fd, 10, &closed);
    if (closed) break;
  }
  return in;
}

// Sends what the kernel takes within `ms` without ever reading; the bytes sent.
qint64 pushFor(int fd, const QByteArray& unit, int ms) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  qint64 sent = 0;
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) {
    const qsizetype at = qsizetype(sent % unit.size());  // a unit cut short goes on where it stopped
    const ssize_t n = ::send(fd, unit.constData() + at, size_t(unit.size() - at), MSG_NOSIGNAL);
    if (n > 0) {
      sent += n;
      continue;
    }
    if (n < 0 && errno != EAGAIN) break;
    pollfd p{fd, POLLOUT, 0};
    ::poll(&p, 1, 20);
  }
  return sent;
}




// A join of `subscriptions` subscriptions to `table` (each with `filter` when given).
QByteArray joinFrame(const std::string& topic, const QByteArray& token, int subscriptions, const std::string& table = "sessions",
                     const std::string& filter = {}) {
  Json changes = Json::array();
  for (int i = 0; i < subscriptions; ++i) {
    Json change = {{"event", "*"}, {"schema", "public"}, {"table", table}};
    if (!filter.empty()) change["filter"] = filter;
    changes.push_back(change);
  }
  Json payload = {{"config", {{"postgres_changes", changes}}}};
  if (!token.isEmpty()) payload["access_token"] = token.toStdString();
  return message(topic, "phx_join", payload, topic);
}

// Reads until `bytes` holds `count` times `what`, or 5 s pass; the bytes read.
QByteArray readUntil(int fd, const QByteArray& what, qsizetype count = 1) {
  QByteArray in;
  QElapsedTimer clock;
  clock.start();
  bool closed = false;
  while (in.count(what) < count && !closed && clock.elapsed() < 5000) in += readFor(fd, 100, &closed);
  return in;
}

class LimitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(qEnvironmentVariable("QB_BACKEND_BIN").isEmpty()) << "run through scripts/run-tests";
  }
  // The ordinary client's request, with how long it took.
  std::pair<int, qint64> ordinaryGet(Standin& api, const User& user) {
    QElapsedTimer clock;
    clock.start();
    const Reply r = api.get("/rest/v1/profiles?select=id&id=eq." + user.id, user);
    return {r.status, clock.elapsed()};
  }
};

TEST_F(LimitsTest, IdleConnectionsAreCappedPerPeerAndInAllAndTimeOut) {
  OwnStandin server({"--max-connections", "100", "--max-connections-per-peer", "60", "--idle-timeout", "2",
                     "--head-timeout", "1"});
  ASSERT_NE(server.port(), 0);
  Standin api;
  const User ann = api.signIn("limits-idle");
  const double rest = server.rssMiB();
  // A request begun and never finished gets 408 after the head's time.
  const int partial = connectFrom("127.0.0.4", server.port());
  sendAll(partial, "GET / HTTP/1.1\r\nHost: x\r\n");

  // One address takes its share and no more; the rest are told so at once. `open` returns the
  // connections with what each was told, once `told` of them were told something.
  const auto open = [&](const char* source, int count, int told) {
    std::vector<std::pair<int, QByteArray>> fds;
    for (int i = 0; i < count; ++i) fds.push_back({connectFrom(source, server.port()), {}});
    QElapsedTimer waited;
    waited.start();
    for (int answered = 0; answered < told && waited.elapsed() < 5000;) {
      answered = 0;
      for (auto& [fd, said] : fds) {
        if (said.isEmpty() && fd >= 0) said = readNow(fd);
        if (!said.isEmpty()) ++answered;
      }
      if (answered < told) QThread::msleep(10);
    }
    return fds;
  };
  std::vector<int> held;
  int tooMany = 0;
  for (const auto& [fd, said] : open("127.0.0.2", 80, 20)) {
    ASSERT_GE(fd, 0);
    if (said.startsWith("HTTP/1.1 429"))
      ++tooMany;
    else
      held.push_back(fd);
  }
  EXPECT_EQ(tooMany, 20);
  EXPECT_EQ(ordinaryGet(api, ann).first, 200);
  // Another address fills what is left in all: 503 past it.
  int full = 0;
  for (const auto& [fd, said] : open("127.0.0.3", 45, 5)) {
    ASSERT_GE(fd, 0);
    if (said.startsWith("HTTP/1.1 503")) ++full;
    held.push_back(fd);
  }
  EXPECT_GE(full, 5);
  const QByteArray late = readFor(partial, 3000);
  EXPECT_TRUE(late.startsWith("HTTP/1.1 408")) << late.toStdString();
  ::close(partial);

  // Connections that send nothing are closed after the idle time.
  int closed = 0;
  for (const int fd : held) {
    bool ended = false;
    readFor(fd, 3000, &ended);
    if (ended) ++closed;
    ::close(fd);
  }
  EXPECT_EQ(closed, int(held.size()));
  EXPECT_EQ(ordinaryGet(api, ann).first, 200);
  EXPECT_TRUE(server.backNear(rest, 20)) << server.rssMiB() << " MiB, resting at " << rest << " MiB";
}

TEST_F(LimitsTest, BodiesThatNeverEndTimeOutAndTheirMemoryIsGivenBack) {
  OwnStandin server({"--max-connections-per-peer", "40", "--body-timeout", "1.5", "--body-memory-per-peer", "40"});
  ASSERT_NE(server.port(), 0);
  Standin api;
  const User ann = api.signIn("limits-body");
  const double rest = server.rssMiB();
  const QByteArray body(1024 * 1024 - 1, 'x');
  std::vector<int> slow;
  for (int i = 0; i < 30; ++i) {
    const int fd = connectFrom("127.0.0.2", server.port());
    ASSERT_GE(fd, 0);
    sendAll(fd, "POST /rest/v1/rpc/x HTTP/1.1\r\nHost: x\r\nContent-Length: 1048576\r\n\r\n" + body);
    slow.push_back(fd);
  }
  const auto [status, ms] = ordinaryGet(api, ann);
  EXPECT_EQ(status, 200);
  EXPECT_LT(ms, 2000);
  int timedOut = 0;
  for (const int fd : slow) {
    if (readFor(fd, 4000).startsWith("HTTP/1.1 408")) ++timedOut;
    ::close(fd);
  }
  EXPECT_EQ(timedOut, 30);
  // The bodies' buffers are given back once the connections are gone.
  QElapsedTimer freed;
  freed.start();
  while (!server.backNear(rest, 15) && freed.elapsed() < 5000) QThread::msleep(10);
  EXPECT_TRUE(server.backNear(rest, 15)) << server.rssMiB() << " MiB, resting at " << rest << " MiB";
}

TEST_F(LimitsTest, AnswersNeverReadHoldBackTheNextRequests) {
  OwnStandin server({"--idle-timeout", "2"});
  ASSERT_NE(server.port(), 0);
  Standin api;
  const User ann = api.signIn("limits-unread");
  const double rest = server.rssMiB();
  // Each request's answer quotes its 8 KB path; thousands are pipelined and none is read.
  const QByteArray request = "GET /rest/v1/" + QByteArray(8000, 'n') + " HTTP/1.1\r\nHost: x\r\napikey: " + api.key() +
                             "\r\n\r\n";
  const int fd = connectFrom("127.0.0.2", server.port());
  ASSERT_GE(fd, 0);
  const qint64 sent = pushFor(fd, request, 2500);
  // The server stopped reading: once the socket buffers are full nothing more goes.
  EXPECT_EQ(pushFor(fd, request, 500), 0) << sent << " bytes went in the first 2.5 s";
  EXPECT_EQ(ordinaryGet(api, ann).first, 200);
  EXPECT_TRUE(server.backNear(rest, 30)) << server.rssMiB() << " MiB, resting at " << rest << " MiB";
  // A select list is bounded too.
  const Reply wide = api.get("/rest/v1/profiles?select=" + QByteArray("id,").repeated(200) + "id", ann);
  EXPECT_EQ(wide.status, 400);
  ::close(fd);
}

TEST_F(LimitsTest, WebsocketsThatNeverReadAreHeldBack) {
  OwnStandin server({});
  ASSERT_NE(server.port(), 0);
  Standin api;
  const User ann = api.signIn("limits-ws");
  const double rest = server.rssMiB();
  const int fd = websocketFrom("127.0.0.2", server.port(), api.key());
  ASSERT_GE(fd, 0);
  const qint64 sent = pushFor(fd, frame(9, QByteArray(125, 'p')), 2000);
  EXPECT_GT(sent, 0);
  EXPECT_EQ(ordinaryGet(api, ann).first, 200);
  EXPECT_TRUE(server.backNear(rest, 30)) << server.rssMiB() << " MiB, resting at " << rest << " MiB, pings sent: " << sent;
  ::close(fd);

  // Frames a client must not send close the socket with the protocol's codes.
  struct {
    const char* what;
    QByteArray bytes;
    quint16 code;
  } cases[] = {
      {"unmasked", frame(1, R"({"topic":"phoenix","event":"heartbeat","payload":{},"ref":"1"})", false), 1002},
      {"reserved bit", QByteArray(1, char(0xc1)) + frame(1, "{}").mid(1), 1002},
      {"not UTF-8", frame(1, "\xff\xfe"), 1007},
      {"too big", frame(1, QByteArray(1024 * 1024 + 1, ' ')), 1009},
      // A close frame is echoed, unless its code or reason fails the connection.
      {"close 1000", frame(8, QByteArray("\x03\xe8", 2)), 1000},
      {"close 4000", frame(8, QByteArray("\x0f\xa0", 2)), 4000},
      {"close 999", frame(8, QByteArray("\x03\xe7", 2)), 1002},
      {"close 1005", frame(8, QByteArray("\x03\xed", 2)), 1002},
      {"close 2000", frame(8, QByteArray("\x07\xd0", 2)), 1002},
      {"close of one byte", frame(8, QByteArray("\x03", 1)), 1002},
      {"close reason not UTF-8", frame(8, QByteArray("\x03\xe8\xff", 3)), 1007},
  };
  for (const auto& c : cases) {
    const int ws = websocketFrom("127.0.0.2", server.port(), api.key());
    ASSERT_GE(ws, 0);
    sendAll(ws, c.bytes);
    QByteArray answer;
    for (int i = 0; i < 40 && answer.size() < 4; ++i) answer += readFor(ws, 50);
    ASSERT_GE(answer.size(), 4) << c.what;
    EXPECT_EQ(uchar(answer[0]), 0x88) << c.what;
    EXPECT_EQ(qFromBigEndian<quint16>(answer.constData() + 2), c.code) << c.what;
    ::close(ws);
  }
}

TEST_F(LimitsTest, ChannelsAndSubscriptionsAreCappedAndLargeMessagesHoldNoHttpAnswer) {
  OwnStandin server({});
  ASSERT_NE(server.port(), 0);
  Standin api;
  const User ann = api.signIn("limits-rt");
  const int fd = websocketFrom("127.0.0.2", server.port(), api.key());
  ASSERT_GE(fd, 0);
  const auto join = [&](int channel, int subscriptions) {
    Json changes = Json::array();
    for (int i = 0; i < subscriptions; ++i) changes.push_back({{"event", "*"}, {"schema", "public"}, {"table", "sessions"}});
    const Json message = {{"topic", "realtime:c" + std::to_string(channel)},
                          {"event", "phx_join"},
                          {"ref", std::to_string(channel)},
                          {"join_ref", std::to_string(channel)},
                          {"payload", {{"config", {{"postgres_changes", changes}}}}}};
    sendAll(fd, frame(1, QByteArray::fromStdString(message.dump())));
  };
  for (int i = 0; i < 101; ++i) join(i, 1);
  join(200, 101);
  QByteArray replies;
  for (int i = 0; i < 50 && replies.count("phx_reply") < 102; ++i) replies += readFor(fd, 100);
  EXPECT_EQ(replies.count("Too many channels"), 2) << "the 101st channel and the join past it";
  ::close(fd);
  const int fresh = websocketFrom("127.0.0.2", server.port(), api.key());
  ASSERT_GE(fresh, 0);
  Json many = Json::array();
  for (int i = 0; i < 101; ++i) many.push_back({{"event", "*"}, {"schema", "public"}, {"table", "sessions"}});
  sendAll(fresh, frame(1, QByteArray::fromStdString(Json({{"topic", "realtime:x"}, {"event", "phx_join"}, {"ref", "1"},
                                                            {"payload", {{"config", {{"postgres_changes", many}}}}}})
                                                          .dump())));
  EXPECT_TRUE(readFor(fresh, 2000).contains("Too many subscriptions")) << "101 subscriptions in one join";
  ::close(fresh);

  // Four sockets sending 1 MB joins as fast as they can; HTTP answers keep coming.
  std::vector<int> heavy;
  for (int i = 0; i < 4; ++i) heavy.push_back(websocketFrom("127.0.0.2", server.port(), api.key()));
  const QByteArray big = frame(1, R"({"topic":"realtime:big","event":"phx_join","ref":"1","payload":{"pad":")" +
                                      QByteArray(1000 * 1000, 'a') + R"("}})");
  std::atomic_bool stop = false;
  std::atomic_int sent = 0;
  std::vector<std::thread> senders;
  for (const int ws : heavy) {
    ASSERT_GE(ws, 0);
    senders.emplace_back([ws, &big, &stop, &sent] {
      while (!stop) {
        sendAll(ws, big);
        ++sent;
      }
    });
  }
  // The large messages flow: a few of them have gone out.
  QElapsedTimer flowing;
  flowing.start();
  while (sent < 8 && flowing.elapsed() < 10000) QThread::msleep(10);
  qint64 slowest = 0;
  for (int i = 0; i < 5; ++i) {
    const auto [status, ms] = ordinaryGet(api, ann);
    EXPECT_EQ(status, 200);
    slowest = std::max(slowest, ms);
  }
  stop = true;
  for (const int ws : heavy) ::shutdown(ws, SHUT_RDWR);
  for (auto& t : senders) t.join();
  for (const int ws : heavy) ::close(ws);
  EXPECT_LT(slowest, 300) << "the slowest ordinary answer beside the large messages, in ms";
}

TEST_F(LimitsTest, SlowStatementsAreCutShortAndPlannedCountsAsked) {
  OwnStandin server({"--statement-timeout", "100"});
  ASSERT_NE(server.port(), 0);
  Standin api;
  const User owner = api.signIn("limits-rows");
  const User other = api.signIn("limits-reader");
  // Many rows of one user that another user's policies must look at one by one.
  ASSERT_TRUE(api.sqlAsOwner("insert into public.daily_focus (user_id, date) select $1::uuid, date '1900-01-01' + i "
                             "from generate_series(1, 40000) i",
                             {owner.id}));
  ASSERT_TRUE(api.sqlAsOwner("analyze public.daily_focus"));
  QElapsedTimer clock;
  clock.start();
  const Reply exact = api.request("GET", "/rest/v1/daily_focus?select=date", {}, other.accessToken,
                                  {{"Prefer", "count=exact"}});
  EXPECT_EQ(exact.status, 500) << exact.body.toStdString();
  EXPECT_EQ(exact.json.value("code", ""), "57014");
  EXPECT_LT(clock.elapsed(), 2000);
  const Reply planned = api.request("GET", "/rest/v1/daily_focus?select=date&user_id=eq." + owner.id + "&limit=1", {},
                                    owner.accessToken, {{"Prefer", "count=planned"}});
  EXPECT_EQ(planned.status, 206) << planned.body.toStdString();
  const QByteArray range = planned.header("Content-Range");
  EXPECT_GT(range.mid(range.indexOf('/') + 1).toLongLong(), 1000) << range.toStdString();
  EXPECT_EQ(ordinaryGet(api, owner).first, 200);
  api.sqlAsOwner("delete from public.daily_focus where user_id = $1::uuid", {owner.id});
}

// Websockets that join nothing are closed after the grace, heartbeats or not, and give their
// places back; one with a channel stays, until it leaves its last one.
TEST_F(LimitsTest, WebsocketsWithoutAChannelAreClosedAfterTheGrace) {
  OwnStandin server({"--realtime-join-grace", "1", "--max-connections-per-peer", "20"});
  ASSERT_NE(server.port(), 0);
  Standin api;
  const User ann = api.signIn("limits-grace");
  const QByteArray beat = message("phoenix", "heartbeat", Json::object(), "hb");
  const int joined = websocketFrom("127.0.0.2", server.port(), api.key());
  ASSERT_GE(joined, 0);
  sendAll(joined, joinFrame("realtime:kept", ann.accessToken, 1));
  ASSERT_TRUE(readUntil(joined, "\"status\":\"ok\"").contains("phx_reply"));
  // The address's whole share, beating all along.
  std::vector<int> idle;
  for (int i = 0; i < 19; ++i) idle.push_back(websocketFrom("127.0.0.2", server.port(), api.key()));
  for (const int fd : idle) ASSERT_GE(fd, 0);
  EXPECT_EQ(websocketFrom("127.0.0.2", server.port(), api.key()), -1) << "the address holds its share";
  int closed = 0;
  QElapsedTimer clock;
  clock.start();
  std::vector<QByteArray> heard(idle.size());
  std::vector<bool> ended(idle.size(), false);
  while (closed < int(idle.size()) && clock.elapsed() < 10000) {
    for (size_t i = 0; i < idle.size(); ++i) {
      if (ended[i]) continue;
      sendAll(idle[i], beat);
      bool end = false;
      heard[i] += readFor(idle[i], 10, &end);
      if (end) ended[i] = true, ++closed;
    }
  }
  EXPECT_EQ(closed, int(idle.size()));
  for (size_t i = 0; i < idle.size(); ++i) {
    const qsizetype at = heard[i].indexOf("\x88");
    ASSERT_GE(at, 0) << "a close frame";
    EXPECT_EQ(qFromBigEndian<quint16>(heard[i].constData() + at + 2), 1008);
    ::close(idle[i]);
  }
  // The joined one is still served, and the places came back.
  sendAll(joined, beat);
  EXPECT_TRUE(readUntil(joined, "\"hb\"").contains("phx_reply"));
  const int next = websocketFrom("127.0.0.2", server.port(), api.key());
  EXPECT_GE(next, 0);
  ::close(next);
  EXPECT_EQ(ordinaryGet(api, ann).first, 200);
  // Leaving the last channel starts the grace again.
  sendAll(joined, message("realtime:kept", "phx_leave", Json::object(), "leave"));
  bool end = false;
  clock.restart();
  while (!end && clock.elapsed() < 5000) {
    sendAll(joined, beat);
    readFor(joined, 100, &end);
  }
  EXPECT_TRUE(end) << "closed after leaving its only channel";
  ::close(joined);
}

// Channels and subscriptions are counted per client address and per user across sockets, and
// what all of them hold is bounded; a friend signed in from another address keeps hearing
// changes meanwhile, and the server's memory stays near where it was.
TEST_F(LimitsTest, ChannelsAreBoundedPerAddressPerUserAndInAll) {
  OwnStandin server({"--realtime-channels-per-peer", "40", "--realtime-subscriptions-per-peer", "60",
                     "--realtime-channels-per-user", "8", "--realtime-subscriptions-per-user", "12",
                     "--realtime-memory", "1"});
  ASSERT_NE(server.port(), 0);
  Standin api;
  const User ann = api.signIn("limits-caps-ann");
  const User ben = api.signIn("limits-caps-ben");
  const User eve = api.signIn("limits-caps-eve");
  api.makeFriends(ann, ben);
  // The friend, on the ordinary address, before the attacks.
  const int friendSocket = websocketFrom("127.0.0.1", server.port(), api.key());
  ASSERT_GE(friendSocket, 0);
  sendAll(friendSocket, joinFrame("realtime:friend", ben.accessToken, 1));
  ASSERT_TRUE(readUntil(friendSocket, "Subscribed to PostgreSQL").contains("Subscribed"));
  const double rest = server.rssMiB();

  // The replies to `frames`: an accepted join's names its subscriptions, a refused one's its reason.
  const QByteArray accepted = "\"response\":{\"postgres_changes\"";
  const auto joins = [&](int fd, const std::vector<QByteArray>& frames) {
    for (const QByteArray& f : frames) sendAll(fd, f);
    return readUntil(fd, "phx_reply", qsizetype(frames.size()));
  };
  std::vector<int> sockets;
  const auto open = [&](const char* source) {
    sockets.push_back(websocketFrom(source, server.port(), api.key()));
    EXPECT_GE(sockets.back(), 0) << source;
    return sockets.back();
  };
  // One address over three sockets, anonymous: 40 channels in all.
  int tooMany = 0, taken = 0;
  for (int s = 0; s < 3; ++s) {
    std::vector<QByteArray> frames;
    for (int i = 0; i < 20; ++i) frames.push_back(joinFrame("realtime:anon-" + std::to_string(i), {}, 1));
    const QByteArray replies = joins(open("127.0.0.2"), frames);
    tooMany += int(replies.count("Too many channels from this address"));
    taken += int(replies.count(accepted));
  }
  EXPECT_EQ(taken, 40);
  EXPECT_EQ(tooMany, 20);
  // Subscriptions of another address: 60 in all.
  {
    std::vector<QByteArray> frames;
    for (int i = 0; i < 7; ++i) frames.push_back(joinFrame("realtime:subs-" + std::to_string(i), {}, 10));
    const QByteArray replies = joins(open("127.0.0.3"), frames);
    EXPECT_EQ(replies.count(accepted), 6);
    EXPECT_EQ(replies.count("Too many subscriptions from this address"), 1);
  }
  // One user from two addresses: 8 channels and 12 subscriptions in all.
  {
    std::vector<QByteArray> first, second;
    for (int i = 0; i < 5; ++i) first.push_back(joinFrame("realtime:eve-" + std::to_string(i), eve.accessToken, 1));
    for (int i = 5; i < 10; ++i) second.push_back(joinFrame("realtime:eve-" + std::to_string(i), eve.accessToken, 1));
    QByteArray replies = joins(open("127.0.0.4"), first);
    replies += joins(open("127.0.0.5"), second);
    EXPECT_EQ(replies.count(accepted), 8);
    EXPECT_EQ(replies.count("Too many channels for this user"), 2);
    // Eve-7 went from the second address; joined again with 6 subscriptions it would make 13.
    const QByteArray more = joins(sockets.back(), {joinFrame("realtime:eve-7", eve.accessToken, 6)});
    EXPECT_TRUE(more.contains("Too many subscriptions for this user")) << more.toStdString();
  }
  // Many addresses, each within its share, until the server's bound: joins past it are refused.
  const std::string longFilter = "user_id=eq." + std::string(1000, 'x');
  int full = 0;
  for (int a = 10; a < 40 && full == 0; ++a) {
    const std::string source = "127.0.0." + std::to_string(a);
    std::vector<QByteArray> frames;
    for (int i = 0; i < 6; ++i) frames.push_back(joinFrame("realtime:wide-" + std::to_string(i), {}, 10, "sessions", longFilter));
    full += int(joins(open(source.c_str()), frames).count("The server holds too many channels"));
  }
  EXPECT_GT(full, 0) << "the bound of the whole server was reached";

  // The friend still hears Ann's change, and the memory held stays small.
  ASSERT_EQ(api.post("/rest/v1/sessions", {{"user_id", ann.id.toStdString()}, {"started_at", "2026-12-15T10:00:00Z"},
                                           {"duration_seconds", 1500}, {"mode", "study"}, {"status", "active"},
                                           {"allow_join_requests", true}, {"guest_count", 0},
                                           {"updated_at", "2026-12-15T10:00:00Z"}},
                     ann)
                .status,
            201);
  EXPECT_TRUE(readUntil(friendSocket, ann.id).contains("postgres_changes"));
  EXPECT_TRUE(server.backNear(rest, 20)) << server.rssMiB() << " MiB, resting at " << rest << " MiB";
  for (const int fd : sockets) ::close(fd);
  ::close(friendSocket);
}

// Large websocket messages held short of their last byte take their share of a budget, per
// address and in all, before they are read: past it the socket is closed with 1013, while
// small messages are served and the shares come back when the sockets go.
TEST_F(LimitsTest, LargeMessagesUnderWayAreBoundedPerAddressAndInAll) {
  OwnStandin server({"--realtime-message-memory", "4"});  // 1 MiB per address
  ASSERT_NE(server.port(), 0);
  Standin api;
  const User ann = api.signIn("limits-messages");
  const QByteArray beat = message("phoenix", "heartbeat", Json::object(), "hb");
  const QByteArray large = message("phoenix", "heartbeat", {{"pad", std::string(900 * 1000, 'p')}}, "large");
  // Each socket's heartbeat is answered before its large message's head is read, and that
  // before the next socket sends: the sockets take their shares in this order.
  const auto holdFrom = [&](const char* source) {
    const int fd = websocketFrom(source, server.port(), api.key());
    EXPECT_GE(fd, 0) << source;
    sendAll(fd, beat + large.chopped(1));
    return std::make_pair(fd, readUntil(fd, "\"hb\""));
  };
  const auto refusedWith = [](int fd, QByteArray got) {
    got += readUntil(fd, "\x88");
    const qsizetype at = got.indexOf("\x88");
    return at >= 0 && at + 4 <= got.size() ? qFromBigEndian<quint16>(got.constData() + at + 2) : 0;
  };
  struct {
    const char* source;
    bool held;
  } steps[] = {{"127.0.0.2", true}, {"127.0.0.2", false}, {"127.0.0.3", true}, {"127.0.0.4", true},
               {"127.0.0.5", true}, {"127.0.0.6", false}};
  std::vector<int> sockets;
  for (const auto& step : steps) {
    const auto [fd, got] = holdFrom(step.source);
    sockets.push_back(fd);
    ASSERT_TRUE(got.contains("phx_reply")) << step.source;
    if (step.held)
      EXPECT_FALSE(got.contains("\x88")) << step.source;
    else
      EXPECT_EQ(refusedWith(fd, got), 1013) << step.source;
  }
  // Small messages are served meanwhile, from the full address and from the ordinary one.
  for (const char* source : {"127.0.0.7", "127.0.0.1"}) {
    const int fd = websocketFrom(source, server.port(), api.key());
    ASSERT_GE(fd, 0);
    sendAll(fd, message("phoenix", "heartbeat", {{"pad", std::string(10 * 1000, 'p')}}, "small"));
    EXPECT_TRUE(readUntil(fd, "\"small\"").contains("phx_reply")) << source;
    ::close(fd);
  }
  EXPECT_EQ(ordinaryGet(api, ann).first, 200);
  // Once the holders are gone their shares are back: a large message from the address is read.
  for (const int fd : sockets) ::close(fd);
  bool served = false;
  QElapsedTimer clock;
  clock.start();
  while (!served && clock.elapsed() < 5000) {
    const int fd = websocketFrom("127.0.0.2", server.port(), api.key());
    ASSERT_GE(fd, 0);
    sendAll(fd, large);
    served = readUntil(fd, "\"large\"").contains("phx_reply");
    ::close(fd);
  }
  EXPECT_TRUE(served);
}

TEST_F(LimitsTest, BodiesInProgressAreBoundedPerAddressAndInAll) {
  OwnStandin server({"--body-memory", "8", "--body-memory-per-peer", "4", "--body-timeout", "20"});
  ASSERT_NE(server.port(), 0);
  Standin api;
  const User ann = api.signIn("limits-bodies");
  [[maybe_unused]] const double rest = server.rssMiB();  // compared only without the sanitizer
  // Bodies of 1 MiB held short of their last byte: each address gets four, all of them eight;
  // past that the head is answered before any of the body is read.
  const QByteArray head = "POST /rest/v1/rpc/x HTTP/1.1\r\nHost: x\r\nContent-Length: 1048576\r\n\r\n";
  const QByteArray body(1024 * 1024 - 1, 'x');
  std::vector<int> held;
  const auto send = [&](const char* source, const QByteArray& request, int count) {
    QList<QByteArray> answers;
    for (int i = 0; i < count; ++i) {
      const int fd = connectFrom(source, server.port());
      EXPECT_GE(fd, 0);
      sendAll(fd, request);
      const QByteArray answer = headWithin(fd, 300);
      answers.append(answer.left(answer.indexOf("\r\n")) + (answer.contains("this address") ? " (address)" : ""));
      if (answer.isEmpty())
        held.push_back(fd);
      else
        ::close(fd);
    }
    return answers;
  };
  const QByteArray refusedHere = "HTTP/1.1 503 Service Unavailable (address)";
  const QByteArray refusedInAll = "HTTP/1.1 503 Service Unavailable";
  EXPECT_EQ(send("127.0.0.2", head + body, 40),
            QList<QByteArray>(4, "") + QList<QByteArray>(36, refusedHere));
  // A chunked body is granted chunk by chunk.
  EXPECT_EQ(send("127.0.0.2", "POST /rest/v1/rpc/x HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n80000\r\n", 1),
            QList<QByteArray>{refusedHere});
  EXPECT_EQ(send("127.0.0.3", head + body, 4), QList<QByteArray>(4, ""));
  EXPECT_EQ(send("127.0.0.4", head + body, 2), QList<QByteArray>(2, refusedInAll));
  // The ordinary client is served meanwhile, small writes included.
  EXPECT_EQ(ordinaryGet(api, ann).first, 200);
  EXPECT_EQ(api.patch("/rest/v1/profiles?id=eq." + ann.id, {{"status_text", "here"}}, ann).status, 200);
#ifndef __SANITIZE_ADDRESS__
  EXPECT_LT(server.rssMiB() - rest, 30) << "MiB held by the unfinished bodies";
#endif
  // Bodies that end are answered, and give their share back.
  for (const int fd : held) {
    sendAll(fd, "x");
    EXPECT_FALSE(headWithin(fd, 3000).isEmpty());
    ::close(fd);
  }
  held.clear();
  EXPECT_EQ(send("127.0.0.4", head + body, 1), QList<QByteArray>{""});
  for (const int fd : held) ::close(fd);
}

TEST_F(LimitsTest, ClosedConnectionsGiveTheirPlaceBackAtOnce) {
  OwnStandin server({"--max-connections-per-peer", "20"});
  ASSERT_NE(server.port(), 0);
  Standin api;
  const User ann = api.signIn("limits-reconnect");
  // Short requests one after another, each on a new connection the client closes after its
  // answer, kept alive or not: five times the address's share, none refused.
  QMap<QByteArray, int> statuses;
  for (int i = 0; i < 100; ++i) {
    const int fd = connectFrom("127.0.0.2", server.port());
    ASSERT_GE(fd, 0);
    sendAll(fd, "GET /none HTTP/1.1\r\nHost: x\r\napikey: " + api.key() + "\r\n" +
                    (i % 2 ? "Connection: close\r\n" : "") + "\r\n");
    QByteArray answer;
    for (int wait = 0; wait < 100 && !answer.endsWith("}"); ++wait) answer += readFor(fd, 20);
    ++statuses[answer.left(12)];
    ::close(fd);
  }
  EXPECT_EQ(statuses, (QMap<QByteArray, int>{{"HTTP/1.1 404", 100}}));
  EXPECT_EQ(ordinaryGet(api, ann).first, 200);
}

TEST_F(LimitsTest, SignInMailsAreBoundedForTheWholeProject) {
  OwnStandin server({"--codes-per-hour", "4"});
  ASSERT_NE(server.port(), 0);
  Standin api;
  const User ann = api.signIn("limits-mails");
  // Three more addresses may ask once each; past the project's bound every address is told so.
  const QByteArray run = QUuid::createUuid().toString(QUuid::Id128).left(8).toUtf8();
  const auto address = [&](const char* source) { return "mail-" + run + "-" + QByteArray(source) + "@example.org"; };
  QList<int> statuses;
  for (const char* source : {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6"}) {
    const int fd = connectFrom(source, server.port());
    ASSERT_GE(fd, 0);
    const QByteArray body = R"({"email":")" + address(source) + R"("})";
    sendAll(fd, "POST /auth/v1/otp HTTP/1.1\r\nHost: x\r\napikey: " + api.key() +
                    "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                    QByteArray::number(body.size()) + "\r\n\r\n" + body);
    const QByteArray answer = readFor(fd, 3000);
    statuses.append(answer.mid(9, 3).toInt());
    if (statuses.last() == 429) {
      EXPECT_TRUE(answer.contains("over_email_send_rate_limit")) << answer.toStdString();
    }
    ::close(fd);
  }
  EXPECT_EQ(statuses, (QList<int>{200, 200, 200, 429, 429}));
  EXPECT_FALSE(api.lastCode(address("127.0.0.5")).has_value());
  EXPECT_EQ(ordinaryGet(api, ann).first, 200);
}

}  // namespace
