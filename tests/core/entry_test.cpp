/*
 * Tests the command-line readers in appentry and QuorbiFocusApp, and the localhost single-instance
 * lock. The argument tests run table rows through each reader and compare optional results, where
 * an empty optional means the flag was absent or could not be read. The lock tests start a holder
 * in SetUp, then connect raw TCP sockets or a second lock to it and count how often its onRaise
 * callback fires. Every lock test waits on the Qt event loop with QTest::qWait or qWaitFor, so the
 * holder gets to process socket events before counts are checked.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

#include "main.h"

namespace {

// One table row: an argument list and the value each reader should return for it, with an empty
// optional where the reader should give nothing.
struct ArgCase {
  QStringList args;
  std::optional<TimerMode> mode;
  std::optional<qint64> remaining;
  std::optional<bool> running;
  std::optional<qint64> mainPid;
};

TEST(ArgumentReaders, ReadTheFirstMatchingPrefix) {
  // The first --name= match wins even when its value is empty or does not parse, so "--remaining="
  // before "--remaining=5" gives nothing. Mode names are case-sensitive, running reads TRUE as
  // true and any other present value as false, and negative numbers parse. Near misses such as
  // --modes= or -mode= are ignored.
  const std::vector<ArgCase> cases = {
      {{"--mode=study", "--mode=focusBreak"}, TimerMode::study, {}, {}, {}},
      {{"--mode=focusBreak", "--remaining=90", "--running=TRUE", "--main-pid=4242"}, TimerMode::focusBreak, 90, true, 4242},
      {{"--mode=Study", "--running=yes"}, {}, {}, false, {}},
      {{"--remaining=abc", "--running="}, {}, {}, false, {}},
      {{"--remaining=", "--remaining=5"}, {}, {}, {}, {}},
      {{"--remaining=-3", "x", "--main-pid=12a"}, {}, -3, {}, {}},
      {{"--modes=study", "-mode=study"}, {}, {}, {}, {}},
      {{}, {}, {}, {}, {}},
  };
  for (const ArgCase& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    EXPECT_EQ(appentry::modeFromArgs(c.args), c.mode);
    EXPECT_EQ(appentry::intArg(c.args, "remaining"), c.remaining);
    EXPECT_EQ(appentry::boolArg(c.args), c.running);
    EXPECT_EQ(appentry::intArg(c.args, "main-pid"), c.mainPid);
  }
  // stringArg gives an empty QString when nothing follows the prefix.
  EXPECT_EQ(appentry::stringArg({"--mode="}, "mode"), QString());
}

TEST(ArgumentReaders, RootFromArguments) {
  const auto app = QuorbiFocusApp::fromArgs({"--widget", "--hidden", "--mode=study", "--remaining=60"});
  EXPECT_TRUE(app.isWidget);
  EXPECT_TRUE(app.hidden);
  EXPECT_EQ(app.mode, TimerMode::study);
  EXPECT_EQ(app.remaining, 60);
  // Flags match exactly, so a different case or an attached value does not set isWidget.
  EXPECT_FALSE(QuorbiFocusApp::fromArgs({"--Widget", "--widget=1"}).isWidget);
}

TEST(ArgumentReaders, SubWindowObject) {
  // The third argument is a JSON object: remaining 12.9 is truncated to 12, and a null hidden
  // leaves hidden false.
  const auto full = QuorbiFocusApp::fromSubWindowArgs(
      {"multi_window", "7", R"({"mode":"focusBreak","remaining":12.9,"running":true,"mainPid":99,"hidden":null})"});
  EXPECT_TRUE(full.isWidget);
  EXPECT_EQ(full.mode, TimerMode::focusBreak);
  EXPECT_EQ(full.remaining, 12);
  EXPECT_EQ(full.running, true);
  EXPECT_EQ(full.mainPid, 99);
  EXPECT_FALSE(full.hidden);

  // The expected result for unusable input is a default QuorbiFocusApp with only isWidget set, so
  // sub-window arguments set isWidget even when the JSON gives nothing.
  QuorbiFocusApp empty;
  empty.isWidget = true;
  // Covers an empty object, text that is not JSON, an array and an empty string.
  for (const QString& third : {QString("{}"), QString("not json"), QString("[1,2]"), QString()}) {
    SCOPED_TRACE(third.toStdString());
    EXPECT_EQ(QuorbiFocusApp::fromSubWindowArgs({"multi_window", "1", third}), empty);
  }
  // Values of the wrong kind are ignored rather than trusted.
  EXPECT_EQ(QuorbiFocusApp::fromSubWindowArgs({"multi_window", "1", R"({"mode":3,"remaining":"9","running":"true"})"}),
            empty);
}

class InstanceLockTest : public ::testing::Test {
 protected:
  // The holder is built with 0, and each test reads the port it actually listens on from
  // listeningPort.
  void SetUp() override {
    ASSERT_TRUE(holder.tryAcquire());
    holder.onRaise = [this] { ++raises; };
  }

  // Sends bytes to the holder, closes, and waits for the holder to have seen them.
  void send(const QByteArray& bytes) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, holder.listeningPort());
    ASSERT_TRUE(socket.waitForConnected(2000));
    socket.write(bytes);
    socket.flush();
    // Waits for the write buffer to drain before disconnecting, so no bytes are lost. The 50 ms
    // wait afterwards gives the holder time to read them.
    ASSERT_TRUE(QTest::qWaitFor([&] { return socket.bytesToWrite() == 0; }, 2000));
    socket.disconnectFromHost();
    QTest::qWait(50);
  }

  SingleInstanceLock holder{0};
  int raises = 0;
};

TEST_F(InstanceLockTest, LineFraming) {
  struct Case { QByteArray bytes; int raises; };
  // Commands are read line by line. Surrounding spaces and a trailing CR are trimmed, and a lone
  // CR also ends a line. A last line with no newline still counts once the connection closes. The
  // command must match raise exactly and in lower case, and other lines are skipped without
  // blocking later ones.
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
  // One line longer than kMaxLineBytes and never ended. The holder is expected to drop the
  // connection, which the client sees as UnconnectedState.
  socket.write(QByteArray(SingleInstanceLock::kMaxLineBytes + 100, 'a'));
  socket.flush();
  EXPECT_TRUE(QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, 3000));
  EXPECT_EQ(raises, 0);
}

TEST_F(InstanceLockTest, SecondLockPingsTheHolder) {
  // Built on the holder's port, so tryAcquire fails and pingHolder sends the holder a raise, then
  // calls the callback.
  SingleInstanceLock second(holder.listeningPort());
  EXPECT_FALSE(second.tryAcquire());
  bool done = false;
  second.pingHolder([&] { done = true; });
  EXPECT_TRUE(QTest::qWaitFor([&] { return done && raises == 1; }, 3000));
}

TEST(InstanceLock, PingWithoutHolderStillFinishes) {
  quint16 freePort;
  {
    SingleInstanceLock probe(0);
    ASSERT_TRUE(probe.tryAcquire());
    freePort = probe.listeningPort();
  }
  SingleInstanceLock lonely(freePort);
  bool done = false;
  // The callback must still run when no holder answers, within the 4 second wait.
  lonely.pingHolder([&] { done = true; });
  EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 4000));
}

}  // namespace
