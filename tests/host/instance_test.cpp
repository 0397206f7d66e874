/*
 * Runs the program twice on one data folder with the offscreen platform and checks how a second
 * launch behaves. The first launch counts as up once it answers on the local instance port. A
 * second main-window launch must then exit normally with code 0 within ten seconds, while a widget
 * launch keeps running beside the first. Before starting, the test waits for the port to go quiet,
 * so a main window left over from an earlier test does not hold it.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

namespace {

QProcessEnvironment appEnvironment(const QString& home) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_DATA_HOME", home);
  env.insert("QT_QPA_PLATFORM", "offscreen");
  return env;
}

// Aborting right after the 200 ms connect attempt drops the connection at once, so each probe
// leaves no socket open.
bool portAnswers() {
  QTcpSocket probe;
  probe.connectToHost(QHostAddress::LocalHost, 51947);
  const bool up = probe.waitForConnected(200);
  probe.abort();
  return up;
}

TEST(HostProcess, SecondMainWindowWakesTheFirstAndExits) {
  const QString exe = qEnvironmentVariable("QB_EXECUTABLE");
  ASSERT_FALSE(exe.isEmpty());
  // A main window of an earlier test may still be closing.
  ASSERT_TRUE(QTest::qWaitFor([] { return !portAnswers(); }, 10000)) << "another main window holds the instance port";
  QTemporaryDir home;

  QProcess first;
  first.setProcessEnvironment(appEnvironment(home.path()));
  first.setProcessChannelMode(QProcess::MergedChannels);
  first.start(exe, {});
  ASSERT_TRUE(first.waitForStarted(5000));
  ASSERT_TRUE(QTest::qWaitFor(portAnswers, 10000)) << first.readAll().toStdString();

  QProcess second;
  second.setProcessEnvironment(appEnvironment(home.path()));
  second.start(exe, {"--mode=study"});
  ASSERT_TRUE(second.waitForFinished(10000)) << "the second main window must not linger";
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);

  // A widget window takes no lock and keeps running beside the first.
  QProcess widget;
  widget.setProcessEnvironment(appEnvironment(home.path()));
  widget.start(exe, {"--widget", "--hidden"});
  ASSERT_TRUE(widget.waitForStarted(5000));
  // A false result after 1.5 s means the widget process is still running, which is what the test
  // expects.
  EXPECT_FALSE(widget.waitForFinished(1500));
  widget.kill();
  widget.waitForFinished(3000);

  EXPECT_EQ(first.state(), QProcess::Running);
  first.kill();
  first.waitForFinished(3000);
}

}  // namespace
