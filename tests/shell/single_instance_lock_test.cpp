/*
 * Exercises SingleInstanceLock. A holder listens on a loopback port and calls onRaise for each
 * "raise" line a client sends. A second lock on a taken port pings the holder instead of holding
 * it. Later tests fork helper processes, joined to the test by a pipe each way, to flood the
 * holder under a low descriptor limit and to act as a program of another user. Closing the test's
 * pipe end is what ends a child.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QTest>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "shell/single_instance_lock.h"

namespace {

class InstanceLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(holder.tryAcquire());
    holder.onRaise = [this] { ++raises; };
  }

  // Sends bytes to the holder and ends the stream; the holder has seen them all once it closes
  // the connection at the stream's end.
  void send(const QByteArray& bytes) {
    // SHUT_WR ends only the sending side, so the holder reads end of stream while this socket can
    // still see the holder close. The ASSERTs leave only this helper, not the test.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, holder.listeningPort());
    ASSERT_TRUE(socket.waitForConnected(2000));
    socket.write(bytes);
    socket.flush();
    ASSERT_TRUE(QTest::qWaitFor([&] { return socket.bytesToWrite() == 0; }, 2000));
    ::shutdown(int(socket.socketDescriptor()), SHUT_WR);
    ASSERT_TRUE(QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, 3000))
        << "the holder kept the connection";
  }

  SingleInstanceLock holder{0};
  int raises = 0;
};

TEST_F(InstanceLockTest, LineFraming) {
  struct Case { QByteArray bytes; int raises; };
  // Surrounding spaces and CR are trimmed, case matters, and a last line without a newline still
  // counts at the end of the stream. A lone CR ends a line, other lines are ignored, and a line
  // with non-UTF-8 bytes raises nothing.
  const std::vector<Case> cases = {
      {"raise\n", 1},          {"  raise \r\n", 1}, {"RAISE\n", 0},          {"raise", 1},
      {"raise\rraise\n", 2},   {"raised\n", 0},     {"\xff\xfe raise\n", 0}, {"hello\nraise\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes.toStdString());
    raises = 0;
    send(c.bytes);
    EXPECT_EQ(raises, c.raises);
  }
}

TEST_F(InstanceLockTest, OverlongLineDropsTheConnection) {
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, holder.listeningPort());
  ASSERT_TRUE(socket.waitForConnected(2000));
  // No newline ever comes, so only the length limit can end this line.
  socket.write(QByteArray(SingleInstanceLock::kMaxLineBytes + 100, 'a'));
  socket.flush();
  EXPECT_TRUE(QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, 3000));
  EXPECT_EQ(raises, 0);
}

TEST_F(InstanceLockTest, SecondLockPingsTheHolder) {
  SingleInstanceLock second(holder.listeningPort());
  // The holder has the port, so the second lock fails and pings instead. The done callback and a
  // raise must both come.
  EXPECT_FALSE(second.tryAcquire());
  bool done = false;
  second.pingHolder([&] { done = true; });
  EXPECT_TRUE(QTest::qWaitFor([&] { return done && raises == 1; }, 3000));
}

TEST(InstanceLock, PingWithoutHolderStillFinishes) {
  quint16 freePort;
  {
    // The probe takes a free port and releases it on leaving the scope, so the ping most likely
    // finds no listener and must still finish.
    SingleInstanceLock probe(0);
    ASSERT_TRUE(probe.tryAcquire());
    freePort = probe.listeningPort();
  }
  SingleInstanceLock lonely(freePort);
  bool done = false;
  lonely.pingHolder([&] { done = true; });
  EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 4000));
}

// A forked helper process that talks to the test through a pipe. Only async-signal-safe calls
// run in the child.
struct Child {
  pid_t pid = -1;
  int toChild = -1, fromChild = -1;

  Child() = default;
  // The source's pid becomes -1, so only the new owner's destructor closes the pipes and waits.
  // start returns by value and relies on this.
  Child(Child&& o) noexcept : pid(std::exchange(o.pid, -1)), toChild(o.toChild), fromChild(o.fromChild) {}

  template <typename Body>
  static Child start(Body body) {
    // down carries bytes from test to child, and up carries them from child to test. Each side
    // closes the ends it does not use, so the child sees end of file once the test closes toChild.
    // If a pipe call fails, a Child with pid -1 comes back.
    int down[2], up[2];
    if (::pipe(down) != 0 || ::pipe(up) != 0) return {};
    Child c;
    c.pid = ::fork();
    if (c.pid == 0) {
      ::close(down[1]);
      ::close(up[0]);
      // The child leaves by _exit, never returning into the test framework or running exit
      // handlers.
      body(down[0], up[1]);
      ::_exit(0);
    }
    ::close(down[0]);
    ::close(up[1]);
    c.toChild = down[1];
    c.fromChild = up[0];
    return c;
  }
  // Reads one byte the child wrote, waiting at most `ms` while events run.
  std::optional<char> read(int ms = 5000) const {
    char byte = 0;
    const bool got = QTest::qWaitFor([&] {
      pollfd p{fromChild, POLLIN, 0};
      // A zero-timeout poll keeps the read from blocking, so Qt events go on running between
      // tries.
      return ::poll(&p, 1, 0) == 1 && ::read(fromChild, &byte, 1) == 1;
    }, ms);
    return got ? std::optional<char>(byte) : std::nullopt;
  }
  ~Child() {
    if (pid <= 0) return;
    ::close(toChild);  // the child's cue to end
    ::close(fromChild);
    ::waitpid(pid, nullptr, 0);
  }
};

// Blocks until the test closes its end of the pipe.
void waitForEnd(int fromTest) {
  char byte;
  // read returns 0 at end of file, once the test's end is closed, or -1 on error.
  while (::read(fromTest, &byte, 1) > 0) {
  }
}

// Listening binds to the port, with 0 meaning any free one, and uses a backlog of 8. Connecting is
// blocking. The function returns -1 on failure.
int loopbackSocket(quint16 port, bool listen) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (listen) {
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s, 8) != 0) return -1;
  } else if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(s);
    return -1;
  }
  return s;
}

constexpr uid_t kNobody = 65534;

// The group is set first, because once the user is changed the process may no longer change its
// group. Exit code 3 marks a failed drop.
void becomeNobody() {
  if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(3);
}

struct LogCapture {
  static inline QStringList lines;
  QtMessageHandler previous;
  LogCapture() {
    lines.clear();
    previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) { lines << m; });
  }
  ~LogCapture() { qInstallMessageHandler(previous); }
};

TEST(InstanceLock, AnIdleFloodUnderALowDescriptorLimitLeavesFilesAndRaisesWorking) {
  SingleInstanceLock holder(0);
  ASSERT_TRUE(holder.tryAcquire());
  holder.idleTimeoutMs = 500;
  int raises = 0;
  holder.onRaise = [&] { ++raises; };
  const quint16 port = holder.listeningPort();

  // Connections that never send a byte, far more than the descriptors left, from a process of their own.
  constexpr int kFlood = 300;
  // The child raises its soft limit to the hard one and opens 300 connections it never writes to.
  // It then signals c and keeps the connections open until the test closes its pipe.
  const Child flood = Child::start([port](int fromTest, int toTest) {
    struct rlimit r {};
    ::getrlimit(RLIMIT_NOFILE, &r);
    r.rlim_cur = r.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &r);
    for (int i = 0; i < kFlood; ++i) (void)loopbackSocket(port, false);
    (void)::write(toTest, "c", 1);
    waitForEnd(fromTest);
  });
  ASSERT_GT(flood.pid, 0);

  // This process may open only a few files beyond what it has open now.
  struct rlimit saved {};
  ::getrlimit(RLIMIT_NOFILE, &saved);
  struct rlimit low = saved;
  // The soft limit becomes the number of descriptors now open, counted in /proc/self/fd, plus 40.
  low.rlim_cur = QDir("/proc/self/fd").entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size() + 40;
  ::setrlimit(RLIMIT_NOFILE, &low);

  int mostOpen = 0;
  QTemporaryFile probe;
  bool filesOpened = true;
  // Each round records the holder's most open connections and opens a file, which closes again at
  // the end of the round. The rounds go on until the flood's signal is readable.
  const bool flooded = QTest::qWaitFor([&] {
    mostOpen = std::max(mostOpen, holder.openConnections());
    QFile file(QDir::temp().filePath("qb-fd-probe"));
    filesOpened = filesOpened && file.open(QIODevice::WriteOnly);
    pollfd p{flood.fromChild, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
  }, 30000);
  QFile::remove(QDir::temp().filePath("qb-fd-probe"));
  EXPECT_TRUE(flooded) << "the flood never finished connecting";
  EXPECT_TRUE(filesOpened) << "the flood took the descriptors a file read needs";
  EXPECT_LE(mostOpen, SingleInstanceLock::kMaxConnections);

  QTcpSocket raise;
  raise.connectToHost(QHostAddress::LocalHost, port);
  ASSERT_TRUE(raise.waitForConnected(2000));
  raise.write("raise\n");
  EXPECT_TRUE(QTest::qWaitFor([&] { return raises == 1; }, 3000));
  raise.abort();
  // Idle connections go after the idle timeout.
  EXPECT_TRUE(QTest::qWaitFor([&] { return holder.openConnections() == 0; }, 5000));
  ::setrlimit(RLIMIT_NOFILE, &saved);
}

TEST(InstanceLock, AnotherUsersHolderIsLeftAloneAndItsRaisesIgnored) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a process of another user";
  LogCapture log;

  // A holder of another user: the second main window starts fully, without pinging it.
  const Child other = Child::start([](int fromTest, int toTest) {
    becomeNobody();
    const int listener = loopbackSocket(0, true);
    sockaddr_in a{};
    socklen_t size = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &size);
    const quint16 port = ntohs(a.sin_port);
    (void)::write(toTest, &port, sizeof port);
    pollfd wait[2] = {{listener, POLLIN, 0}, {fromTest, POLLIN, 0}};
    // The child accepts each connection and reports it with ! until the test's pipe end becomes
    // readable, which closing that end brings about.
    while (::poll(wait, 2, -1) > 0 && !wait[1].revents) {
      if (::accept(listener, nullptr, nullptr) >= 0) (void)::write(toTest, "!", 1);
    }
  });
  quint16 port = 0;
  ASSERT_TRUE(QTest::qWaitFor([&] { return ::read(other.fromChild, &port, sizeof port) == sizeof port; }, 5000));
  SingleInstanceLock second(port);
  std::optional<bool> startFully;
  second.acquire([&](bool s) { startFully = s; });
  // acquire must decide synchronously, so the callback has run by the time it returns.
  ASSERT_TRUE(startFully.has_value()) << "decided at once, without a ping";
  EXPECT_TRUE(*startFully);
  EXPECT_EQ(LogCapture::lines.filter(QStringLiteral("port %1 is held by another user's program").arg(port)).size(), 1);

  // A raise from a program of another user does nothing; the same line from this user raises.
  SingleInstanceLock holder(0);
  ASSERT_TRUE(holder.tryAcquire());
  int raises = 0;
  holder.onRaise = [&] { ++raises; };
  const quint16 holderPort = holder.listeningPort();
  const Child sender = Child::start([holderPort](int fromTest, int) {
    becomeNobody();
    const int s = loopbackSocket(holderPort, false);
    (void)::write(s, "raise\n", 6);
    waitForEnd(fromTest);
  });
  // The nobody sender's line is only logged, and no raise is counted.
  EXPECT_TRUE(QTest::qWaitFor([] { return !LogCapture::lines.filter("ignored a raise from another user").isEmpty(); }, 5000));
  EXPECT_EQ(raises, 0);
  QTcpSocket mine;
  mine.connectToHost(QHostAddress::LocalHost, holderPort);
  ASSERT_TRUE(mine.waitForConnected(2000));
  mine.write("raise\n");
  EXPECT_TRUE(QTest::qWaitFor([&] { return raises == 1; }, 3000));
}

}  // namespace
