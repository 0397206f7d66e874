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

// A plain socket from `source`, a loopback address other than the ordinary client's.
int connectFrom(const char* source, quint16 port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, source, &local.sin_addr);
  ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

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

void sendAll(int fd, const QByteArray& bytes) {
  for (qsizetype at = 0; at < bytes.size();) {
    const ssize_t n = ::send(fd, bytes.constData() + at, size_t(bytes.size() - at), MSG_NOSIGNAL);
    if (n <= 0) return;
    at += n;
  }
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

// A masked client frame.
QByteArray frame(int opcode, const QByteArray& payload, bool masked = true) {
  QByteArray out;
  out.append(char(0x80 | opcode));
  const char maskBit = masked ? char(0x80) : char(0);
  if (payload.size() < 126) {
    out.append(char(maskBit | payload.size()));
  } else if (payload.size() <= 0xffff) {
    out.append(char(maskBit | 126));
    out.append(char(payload.size() >> 8)).append(char(payload.size() & 0xff));
  } else {
    out.append(char(maskBit | 127));
    for (int shift = 56; shift >= 0; shift -= 8) out.append(char((quint64(payload.size()) >> shift) & 0xff));
  }
  const char mask[4] = {0x11, 0x22, 0x33, 0x44};
  if (masked) out.append(mask, 4);
  for (qsizetype i = 0; i < payload.size(); ++i) out.append(masked ? char(payload[i] ^ mask[i % 4]) : payload[i]);
  return out;
}

// A websocket from `source` after its upgrade; -1 when refused.
int websocketFrom(const char* source, quint16 port, const QByteArray& key) {
  const int fd = connectFrom(source, port);
  if (fd < 0) return -1;
  sendAll(fd, "GET /realtime/v1/websocket?apikey=" + key + "&vsn=1.0.0 HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\n"
              "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
  QByteArray head;
  QElapsedTimer clock;
  clock.start();
  while (!head.contains("\r\n\r\n") && clock.elapsed() < 3000) {
    char c;
    if (::recv(fd, &c, 1, 0) != 1) break;
    head.append(c);
  }
  if (!head.startsWith("HTTP/1.1 101")) {
    ::close(fd);
    return -1;
  }
  return fd;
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

  // One address takes its share and no more; the rest are told so at once.
  const auto open = [&](const char* source, int count) {
    std::vector<int> fds;
    for (int i = 0; i < count; ++i) fds.push_back(connectFrom(source, server.port()));
    QThread::msleep(200);
    return fds;
  };
  std::vector<int> held;
  int tooMany = 0;
  for (const int fd : open("127.0.0.2", 80)) {
    ASSERT_GE(fd, 0);
    if (readNow(fd).startsWith("HTTP/1.1 429"))
      ++tooMany;
    else
      held.push_back(fd);
  }
  EXPECT_EQ(tooMany, 20);
  EXPECT_EQ(ordinaryGet(api, ann).first, 200);
  // Another address fills what is left in all: 503 past it.
  int full = 0;
  for (const int fd : open("127.0.0.3", 45)) {
    ASSERT_GE(fd, 0);
    if (readNow(fd).startsWith("HTTP/1.1 503")) ++full;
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
  QThread::msleep(300);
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
  std::vector<std::thread> senders;
  for (const int ws : heavy) {
    ASSERT_GE(ws, 0);
    senders.emplace_back([ws, &big, &stop] {
      while (!stop) sendAll(ws, big);
    });
  }
  QThread::msleep(300);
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

TEST_F(LimitsTest, BodiesInProgressAreBoundedPerAddressAndInAll) {
  OwnStandin server({"--body-memory", "8", "--body-memory-per-peer", "4", "--body-timeout", "20"});
  ASSERT_NE(server.port(), 0);
  Standin api;
  const User ann = api.signIn("limits-bodies");
  const double rest = server.rssMiB();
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
