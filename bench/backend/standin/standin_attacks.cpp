// What a hostile client gets from a running stand-in at its HTTP bounds, and what the ordinary
// signed-in client on another loopback address sees meanwhile: the stand-in's memory (from
// /proc) and the ordinary client's answer times under each attack.
//
// standin_attacks --port PORT --key KEY --outbox FILE --server-pid PID
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QUuid>
#include <algorithm>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <vector>

#include "bench_setup.h"
#include "raw_client.h"

using Json = nlohmann::json;

namespace {

// Set once in main before any request is made.
quint16 gPort = 0;
QByteArray gKey;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "standin_attacks: %s\n", what);
  std::exit(1);
}

// Each section connects from its own loopback source address, so it counts as a separate peer from
// the ordinary client on 127.0.0.1.
int connectFrom(const QByteArray& source) { return ::connectFrom(source.constData(), gPort); }

// What arrives within `ms`, or until the whole answer (by its Content-Length) is there.
QByteArray readAnswer(int fd, int ms) {
  QByteArray in;
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) {
    if (const qsizetype end = in.indexOf("\r\n\r\n"); end >= 0) {
      const qsizetype at = in.toLower().indexOf("content-length:");
      if (at >= 0 && in.size() >= end + 4 + in.mid(at + 15, in.indexOf("\r\n", at) - at - 15).trimmed().toLongLong())
        break;
    }
    pollfd p{fd, POLLIN, 0};
    // Waits at least 1 ms, even when the budget is nearly spent.
    if (::poll(&p, 1, int(std::max<qint64>(1, ms - clock.elapsed()))) <= 0) break;
    char buffer[65536];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    in.append(buffer, n);
  }
  return in;
}

// Anything not beginning "HTTP/1.1 " counts as 0, including no answer at all, which the tables
// read as held.
int statusOf(const QByteArray& answer) { return answer.startsWith("HTTP/1.1 ") ? answer.mid(9, 3).toInt() : 0; }

// One request on a connection of its own from `source`: status and body.
std::pair<int, QByteArray> request(const QByteArray& source, const QByteArray& method, const QByteArray& path,
                                   const QByteArray& body = {}, const QByteArray& token = {},
                                   const QByteArray& extra = {}) {
  // Every call opens a fresh connection and asks the server to close it after the answer. A failed
  // connect gives status 0.
  const int fd = connectFrom(source);
  if (fd < 0) return {0, {}};
  sendAll(fd, method + " " + path + " HTTP/1.1\r\nHost: x\r\napikey: " + gKey + "\r\n" +
                  (token.isEmpty() ? QByteArray() : "Authorization: Bearer " + token + "\r\n") + extra +
                  "Content-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                  QByteArray::number(body.size()) + "\r\n\r\n" + body);
  const QByteArray answer = readAnswer(fd, 30000);
  ::close(fd);
  return {statusOf(answer), answer.mid(answer.indexOf("\r\n\r\n") + 4)};
}

struct User {
  QByteArray id;
  QByteArray token;
};

User signIn(const QString& outbox) {
  const std::string email = "attacks-" + QUuid::createUuid().toString(QUuid::Id128).left(10).toStdString() + "@example.org";
  if (request("127.0.0.1", "POST", "/auth/v1/otp", QByteArray::fromStdString(Json{{"email", email}}.dump())).first != 200)
    fail("code request refused");
  const std::string code = standin_bench::outboxCode(outbox, email);
  const auto [status, body] = request("127.0.0.1", "POST", "/auth/v1/verify",
                                      QByteArray::fromStdString(Json{{"type", "email"}, {"email", email}, {"token", code}}.dump()));
  const Json session = Json::parse(body.toStdString(), nullptr, false);
  if (status != 200 || !session.is_object()) fail("sign-in refused");
  return {QByteArray::fromStdString(session["user"]["id"].get<std::string>()),
          QByteArray::fromStdString(session["access_token"].get<std::string>())};
}

double rssMiB(const QByteArray& pid) { return double(standin_bench::processUse(pid).second) / 1024.0; }

// The ordinary client's reads: median and slowest in ms, and whether all were answered 200.
struct Served {
  double medianMs = 0;
  double slowestMs = 0;
  bool ok = true;
};

// Twenty reads of the user's own profile, each on a new connection. The median is element 10 of
// the 20 sorted times, the upper of the middle two. `ok` turns false if any read is not 200.
Served ordinary(const User& user) {
  std::vector<double> times;
  Served out;
  for (int i = 0; i < 20; ++i) {
    QElapsedTimer clock;
    clock.start();
    out.ok &= request("127.0.0.1", "GET", "/rest/v1/profiles?select=id&id=eq." + user.id, {}, user.token).first == 200;
    times.push_back(double(clock.nsecsElapsed()) / 1e6);
  }
  std::sort(times.begin(), times.end());
  out.medianMs = times[times.size() / 2];
  out.slowestMs = times.back();
  return out;
}

void report(const char* attack, const QByteArray& outcome, double memoryMiB, const Served& served) {
  // One markdown table row. The memory is a signed difference from the section's starting value.
  std::printf("| %s | %s | %+.1f MB | %.1f / %.1f ms%s |\n", attack, outcome.constData(), memoryMiB, served.medianMs,
              served.slowestMs, served.ok ? "" : " (not all 200)");
  std::fflush(stdout);
}

// Statuses come out in ascending order: {0: 3, 503: 550} gives "3× 0, 550× 503".
QByteArray counts(const std::map<int, int>& statuses) {
  QByteArray out;
  for (const auto& [status, n] : statuses)
    out += (out.isEmpty() ? "" : ", ") + QByteArray::number(n) + "× " + QByteArray::number(status);
  return out;
}

}  // namespace

// Each section reads resident memory, runs its load, reads memory again while the load is still
// held, then times the ordinary client's reads.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  const QCommandLineOption port("port", "Stand-in port.", "port");
  const QCommandLineOption key("key", "Publishable key.", "key");
  const QCommandLineOption outbox("outbox", "The stand-in's outbox.", "file");
  const QCommandLineOption pid("server-pid", "The stand-in's process id.", "pid");
  parser.addOptions({port, key, outbox, pid});
  parser.process(app);
  gPort = quint16(parser.value(port).toUInt());
  gKey = parser.value(key).toUtf8();
  const QByteArray serverPid = parser.value(pid).toUtf8();
  const User ann = signIn(parser.value(outbox));

  std::printf("| attack | what the attacker got | stand-in memory | ordinary reads, median / slowest |\n|---|---|---|---|\n");
  report("none", "-", 0, ordinary(ann));

  {  // 553 bodies of 1 MiB held short of their last byte, from eleven addresses.
    const double rest = rssMiB(serverPid);
    const QByteArray head = "POST /rest/v1/rpc/x HTTP/1.1\r\nHost: x\r\nContent-Length: 1048576\r\n\r\n";
    const QByteArray body(1024 * 1024 - 1, 'x');
    std::vector<int> fds;
    std::map<int, int> statuses;
    for (int i = 0; i < 553; ++i) {
      const int fd = connectFrom("127.0.0." + QByteArray::number(2 + i % 11));
      if (fd < 0) continue;
      sendAll(fd, head + body);
      fds.push_back(fd);
    }
    // Five milliseconds each: a connection still waiting gives no answer, counted as 0, while a
    // refused one has already answered.
    for (const int fd : fds) ++statuses[statusOf(readAnswer(fd, 5))];
    // Measured before the sockets close, so it shows what the server holds for them.
    const double held = rssMiB(serverPid) - rest;
    report("553 bodies of 1 MiB but their last byte, 11 addresses", counts(statuses) + " (0: held)", held, ordinary(ann));
    for (const int fd : fds) ::close(fd);
    QThread::msleep(2500);  // the refused ones' linger ends
  }
  {  // Short requests one after another, each on a new connection closed after its answer.
    const double rest = rssMiB(serverPid);
    std::map<int, int> statuses;
    // Sequential requests from one address to a path with no route.
    for (int i = 0; i < 600; ++i) ++statuses[request("127.0.0.20", "GET", "/none").first];
    report("600 short requests, each on a new connection", counts(statuses), rssMiB(serverPid) - rest, ordinary(ann));
  }
  {  // A 60 KB chunk extension, sent a kilobyte at a time.
    const double rest = rssMiB(serverPid);
    const int fd = connectFrom("127.0.0.21");
    // The chunk-size line "1;e=" opens an extension that is never ended. Each round adds 1 KiB and
    // waits 20 ms for an answer, stopping at the first answer or at 60 KiB.
    sendAll(fd, "POST /rest/v1/rpc/x HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n1;e=");
    int sent = 0;
    QByteArray answer;
    for (; sent < 60 && answer.isEmpty(); ++sent) {
      sendAll(fd, QByteArray(1024, 'e'));
      answer = readAnswer(fd, 20);
    }
    report("a 60 KB chunk extension", QByteArray::number(statusOf(answer)) + " after " + QByteArray::number(sent) + " KB",
           rssMiB(serverPid) - rest, ordinary(ann));
    ::close(fd);
  }
  {  // Sign-in mails asked for from forty addresses, five each.
    const double rest = rssMiB(serverPid);
    std::map<int, int> statuses;
    for (int i = 0; i < 200; ++i) {
      const std::string email = "flood-" + std::to_string(i) + "-" +
                                QUuid::createUuid().toString(QUuid::Id128).left(8).toStdString() + "@example.org";
      ++statuses[request("127.0.0." + QByteArray::number(30 + i % 40), "POST", "/auth/v1/otp",
                         QByteArray::fromStdString(Json{{"email", email}}.dump()))
                     .first];
    }
    report("200 sign-in mails from 40 addresses", counts(statuses), rssMiB(serverPid) - rest, ordinary(ann));
  }
  {  // One user writing 200 000 days over centuries, a thousand a request.
    const double rest = rssMiB(serverPid);
    std::map<int, int> statuses;
    // Batch b, row i is day b·1000+i from a fixed start, so none of the 200 000 dates repeats;
    // together they span about 548 years.
    for (int batch = 0; batch < 200; ++batch) {
      Json rows = Json::array();
      for (int i = 0; i < 1000; ++i)
        rows.push_back({{"user_id", ann.id.toStdString()},
                        {"date", QDate(1400, 1, 1).addDays(batch * 1000 + i).toString(Qt::ISODate).toStdString()},
                        {"seconds", 1}});
      ++statuses[request("127.0.0.70", "POST", "/rest/v1/daily_focus", QByteArray::fromStdString(rows.dump()), ann.token)
                     .first];
    }
    QElapsedTimer clock;
    clock.start();
    // With limit=1, the read's time is mostly the exact count over the user's rows. Its status and
    // body are not used.
    const auto [status, body] = request("127.0.0.1", "GET", "/rest/v1/daily_focus?select=date&limit=1&user_id=eq." + ann.id,
                                        {}, ann.token, "Prefer: count=exact\r\n");
    report("200 000 daily_focus rows over centuries, 1000 a request",
           counts(statuses) + "; count of the user's rows took " + QByteArray::number(clock.elapsed()) + " ms",
           rssMiB(serverPid) - rest, ordinary(ann));
    (void)status, (void)body;
  }
  return 0;
}
