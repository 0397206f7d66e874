#pragma once
// Helpers of the X11 tests that run the real executable: processes, windows and clicks.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

#include "screens/home/home_layout.h"

namespace x11app {

inline QString run(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(10000)) return {};
  return QString::fromUtf8(p.readAllStandardOutput());
}

inline QStringList cmdline(qint64 pid) {
  QFile f(QString("/proc/%1/cmdline").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return {};
  QStringList parts = QString::fromUtf8(f.readAll()).split(QChar(0));
  if (!parts.isEmpty() && parts.last().isEmpty()) parts.removeLast();
  return parts;
}

inline QList<qint64> children(qint64 pid) {
  QFile f(QString("/proc/%1/task/%1/children").arg(pid));
  QList<qint64> out;
  if (!f.open(QIODevice::ReadOnly)) return out;
  for (const QString& s : QString::fromUtf8(f.readAll()).split(' ', Qt::SkipEmptyParts)) out << s.toLongLong();
  return out;
}

inline bool alive(qint64 pid) {
  if (::kill(pid_t(pid), 0) != 0) return false;
  QFile stat(QString("/proc/%1/stat").arg(pid));  // a zombie has ended
  return stat.open(QIODevice::ReadOnly) && !stat.readAll().contains(") Z ");
}

struct WindowInfo {
  bool viewable = false;
  QRect geometry;
};

inline WindowInfo windowInfo(const QString& id) {
  const QString text = run("xwininfo", {"-id", id});
  WindowInfo info;
  info.viewable = text.contains("Map State: IsViewable");
  auto number = [&](const char* label) {
    const auto m = QRegularExpression(QString("%1:\\s+(-?\\d+)").arg(QRegularExpression::escape(label))).match(text);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
  };
  info.geometry = QRect(number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"), number("Height"));
  return info;
}

// The host window of a process, found by its title.
inline QString hostWindow(qint64 pid, const QString& title) {
  const QStringList ids = run("xdotool", {"search", "--all", "--pid", QString::number(pid), "--name",
                                          "^" + QRegularExpression::escape(title) + "$"})
                              .split('\n', Qt::SkipEmptyParts);
  return ids.isEmpty() ? QString() : ids.last();
}

// The window reaches the pointer's move before the press: the server sends them in that order.
inline void click(const QString& window, QPointF at) {
  const WindowInfo w = windowInfo(window);
  const QPoint p = w.geometry.topLeft() + at.toPoint();
  run("xdotool", {"mousemove", "--sync", QString::number(p.x()), QString::number(p.y())});
  run("xdotool", {"click", "1"});
}

// Whether the window manager frames the window with nothing, as it does once the window's
// chrome has made it borderless.
inline bool framedWithNothing(const QString& window) {
  return run("xprop", {"-id", window, "_NET_FRAME_EXTENTS"}).contains("= 0, 0, 0, 0");
}

// One main window started from the build folder, or from a copy of it, with its own data folder.
class MainWindowRun {
 public:
  explicit MainWindowRun(const QString& executable) : exe(executable) {
    dataFolder = home.path() + "/xdg/QuorbiFocus/QuorbiFocus";
    QDir().mkpath(dataFolder);
    QDir().mkpath(home.path() + "/cwd");
  }
  ~MainWindowRun() {
    for (qint64 pid : children(process.processId())) ::kill(pid_t(pid), SIGKILL);
    process.kill();
    process.waitForFinished(3000);
  }

  void start() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", home.path() + "/xdg");
    env.remove("QT_QPA_PLATFORM");
    for (auto it = extraEnv.begin(); it != extraEnv.end(); ++it) env.insert(it.key(), it.value());
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(home.path() + "/cwd");
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(exe, {});
    ASSERT_TRUE(process.waitForStarted(5000));
    ASSERT_TRUE(QTest::qWaitFor([&] {
      return !(mainWindow = hostWindow(pid(), "Quorbi Focus")).isEmpty() && windowInfo(mainWindow).viewable &&
             framedWithNothing(mainWindow);
    }, 15000)) << output().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return widgetPid() != 0; }, 10000)) << "no widget process started";
  }

  qint64 pid() const { return process.processId(); }
  // The widget process once it runs as one: a child forked but not yet started over is not.
  qint64 widgetPid() const {
    for (qint64 child : children(pid()))
      if (alive(child) && cmdline(child).contains("--widget")) return child;
    return 0;
  }
  QString widgetWindow() const { return widgetPid() ? hostWindow(widgetPid(), "Quorbi Focus Widget") : QString(); }
  QString output() {
    log += QString::fromUtf8(process.readAll());
    return log;
  }

  // The main panel's controls, in window coordinates.
  QPointF popOut() const { return home::mainPanelRects(windowInfo(mainWindow).geometry.size(), 5).buttons[4].center(); }
  QPointF close() const { return home::windowControlRects(windowInfo(mainWindow).geometry.width())[2].center(); }

  QTemporaryDir home;
  QMap<QString, QString> extraEnv;  // set before start()
  QString exe, dataFolder, mainWindow, log;
  QProcess process;
};

inline QString executable() { return qEnvironmentVariable("QB_EXECUTABLE"); }

// A copy of the build to run the program from, whose executable can be swapped once running
// for one that exits at once, so that a later widget launch fails as a blocked one does.
struct BuildCopy {
  BuildCopy() {
    const QString build = QFileInfo(executable()).absolutePath();
    EXPECT_TRUE(QFile::copy(executable(), exe));
    for (const QFileInfo& lib : QDir(build).entryInfoList({"libqb_screens.so*"}))
      EXPECT_TRUE(QFile::link(lib.absoluteFilePath(), dir.path() + "/" + lib.fileName()));
    EXPECT_TRUE(QFile::link(build + "/assets", dir.path() + "/assets"));
  }
  // From now on the executable is a script that exits with `code`.
  void exitFromNowOn(int code) {
    EXPECT_TRUE(QFile::remove(exe));
    QFile script(exe);
    EXPECT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(QString("#!/bin/sh\nexit %1\n").arg(code).toUtf8());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  // Starts `app` from this copy; then every later launch exits with `code`, and the hidden
  // widget process ends late, which the window only forgets: the next Pop-out's launch fails
  // as a blocked one does. Returns once the window has learnt of that end.
  void startWithLaunchesFailing(MainWindowRun& app, int code) {
    app.start();
    if (::testing::Test::HasFatalFailure()) return;
    const qint64 hidden = app.widgetPid();
    exitFromNowOn(code);
    ::kill(pid_t(hidden), SIGKILL);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.output().contains("[widget] exited with -1"); }, 10000))
        << app.output().toStdString();
  }
  QTemporaryDir dir;
  QString exe = dir.path() + "/quorbi_focus";
};

inline std::string fileText(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : "(no file)";
}

}  // namespace x11app
