// The real executable under X11 with a window manager: the widget window process as the user
// sees it. Input goes through xdotool at the places the layout puts the controls.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

#include "data_file.h"
#include "engine/focus_guard.h"
#include "home/home_layout.h"

namespace {

// A program still running after ten seconds gives an empty string, which callers read the same as
// no output.
QString run(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(10000)) return {};
  return QString::fromUtf8(p.readAllStandardOutput());
}

// The arguments are NUL-separated and the list ends with a NUL, so splitting leaves one empty last
// part, which is dropped. A process that is gone gives an empty list.
QStringList cmdline(qint64 pid) {
  QFile f(QString("/proc/%1/cmdline").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return {};
  QStringList parts = QString::fromUtf8(f.readAll()).split(QChar(0));
  if (!parts.isEmpty() && parts.last().isEmpty()) parts.removeLast();
  return parts;
}

// The children file of the main thread holds space-separated pids. An unreadable file, as for an
// ended process, gives an empty list.
QList<qint64> children(qint64 pid) {
  QFile f(QString("/proc/%1/task/%1/children").arg(pid));
  QList<qint64> out;
  if (!f.open(QIODevice::ReadOnly)) return out;
  for (const QString& s : QString::fromUtf8(f.readAll()).split(' ', Qt::SkipEmptyParts)) out << s.toLongLong();
  return out;
}

bool alive(qint64 pid) {
  // Signal 0 only tests that the pid exists. A child that has exited but was not reaped still
  // exists, so its stat line is checked for the Z state after the command name's closing
  // parenthesis.
  if (::kill(pid_t(pid), 0) != 0) return false;
  QFile stat(QString("/proc/%1/stat").arg(pid));  // a zombie has ended
  return stat.open(QIODevice::ReadOnly) && !stat.readAll().contains(") Z ");
}

struct WindowInfo {
  bool viewable = false;
  QRect geometry;
};

// Any label missing from the text reads as 0, so an empty or vanished window id reports not
// viewable with an empty rectangle instead of failing.
WindowInfo windowInfo(const QString& id) {
  const QString text = run("xwininfo", {"-id", id});
  WindowInfo info;
  info.viewable = text.contains("Map State: IsViewable");
  auto number = [&](const char* label) {
    // Labels such as "Absolute upper-left X" are escaped before use in the pattern. A minus sign
    // is accepted because a window can sit partly left of or above the screen.
    const auto m = QRegularExpression(QString("%1:\\s+(-?\\d+)").arg(QRegularExpression::escape(label))).match(text);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
  };
  info.geometry = QRect(number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"), number("Height"));
  return info;
}

// The host window of a process, found by its title.
QString hostWindow(qint64 pid, const QString& title) {
  // The anchored, escaped title matches "Quorbi Focus" exactly, so it never picks up the "Quorbi
  // Focus Widget" window. The --all flag makes the pid and the name both have to match.
  const QStringList ids = run("xdotool", {"search", "--all", "--pid", QString::number(pid), "--name",
                                          "^" + QRegularExpression::escape(title) + "$"})
                              .split('\n', Qt::SkipEmptyParts);
  return ids.isEmpty() ? QString() : ids.last();
}

// The point is in window coordinates and is shifted by the window's absolute top-left. The pause
// after the synchronous move lets the program see the pointer before the button goes down.
void click(const QString& window, QPointF at) {
  const WindowInfo w = windowInfo(window);
  const QPoint p = w.geometry.topLeft() + at.toPoint();
  run("xdotool", {"mousemove", "--sync", QString::number(p.x()), QString::number(p.y())});
  QTest::qWait(150);
  run("xdotool", {"click", "1"});
}

// One main window started from the build folder, or from a copy of it, with its own data folder.
class MainWindowRun {
 public:
  // XDG_DATA_HOME points at home/xdg, so this is where the program keeps its data. The folder is
  // created here so tests can seed files in it before start().
  explicit MainWindowRun(const QString& executable) : exe(executable) {
    dataFolder = home.path() + "/xdg/QuorbiFocus/QuorbiFocus";
    QDir().mkpath(dataFolder);
    QDir().mkpath(home.path() + "/cwd");
  }
  ~MainWindowRun() {
    // The children are killed while the parent still lives to list them. Once the parent is gone,
    // the widget no longer appears in its children file.
    for (qint64 pid : children(process.processId())) ::kill(pid_t(pid), SIGKILL);
    process.kill();
    process.waitForFinished(3000);
  }

  void start() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", home.path() + "/xdg");
    // Removing QT_QPA_PLATFORM makes the program use the real X11 display, whatever platform the
    // test environment sets.
    env.remove("QT_QPA_PLATFORM");
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(home.path() + "/cwd");
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(exe, {});
    ASSERT_TRUE(process.waitForStarted(5000));
    // The lambda stores each lookup in mainWindow and retries until that window is also mapped and
    // viewable.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !(mainWindow = hostWindow(pid(), "Quorbi Focus")).isEmpty() && windowInfo(mainWindow).viewable; }, 15000))
        << output().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return widgetPid() != 0; }, 10000)) << "no widget process started";
  }

  qint64 pid() const { return process.processId(); }
  // The first child that exists and is not a zombie counts as the widget process. The value 0
  // means there is none.
  qint64 widgetPid() const {
    for (qint64 child : children(pid()))
      if (alive(child)) return child;
    return 0;
  }
  QString widgetWindow() const { return widgetPid() ? hostWindow(widgetPid(), "Quorbi Focus Widget") : QString(); }
  // readAll only returns what arrived since the last call, so output is kept in log and each call
  // returns everything so far.
  QString output() {
    log += QString::fromUtf8(process.readAll());
    return log;
  }

  // The main panel's controls, in window coordinates.
  QPointF popOut() const { return home::mainPanelRects(windowInfo(mainWindow).geometry.size(), 5).buttons[4].center(); }
  // Index 2 of the window controls is used as the close control. Like popOut, it is computed from
  // the window's current geometry on each call.
  QPointF close() const { return home::windowControlRects(windowInfo(mainWindow).geometry.width())[2].center(); }

  // Members are destroyed in reverse order, so process goes first and the temporary home is
  // removed last.
  QTemporaryDir home;
  QString exe, dataFolder, mainWindow, log;
  QProcess process;
};

// An unset variable gives an empty path, and the launch then fails in start().
QString executable() { return qEnvironmentVariable("QB_EXECUTABLE"); }

std::string TempFileText(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : "(no file)";
}

// These are the arguments the main window must pass to its hidden widget, before the main pid and
// --hidden that the test appends.
const QStringList kHiddenArgs = {"--widget", "--mode=study", "--remaining=1500", "--running=false"};

TEST(WidgetWindowX11, HiddenWidgetStartsWithTheArgumentListAndStaysUnmapped) {
  MainWindowRun app(executable());
  app.start();
  const qint64 widget = app.widgetPid();
  QStringList expected = kHiddenArgs;
  expected << QString("--main-pid=%1").arg(app.pid()) << "--hidden";
  const QStringList args = cmdline(widget);
  ASSERT_FALSE(args.isEmpty());
  // The paths are compared in canonical form, so a relative or symlinked argv[0] still matches the
  // executable.
  EXPECT_EQ(QFileInfo(args[0]).canonicalFilePath(), QFileInfo(executable()).canonicalFilePath());
  EXPECT_EQ(args.mid(1), expected);
  QTest::qWait(1500);
  const QString window = app.widgetWindow();
  // Having no widget window at all also passes; only a window that is there must be unmapped.
  if (!window.isEmpty()) {
    EXPECT_FALSE(windowInfo(window).viewable);
  }
  EXPECT_EQ(app.widgetPid(), widget) << "the hidden widget keeps running";
}

TEST(WidgetWindowX11, PopOutShowsTheWidgetBackHidesItAndClosingTheMainWindowEndsIt) {
  MainWindowRun app(executable());
  app.start();
  const qint64 widget = app.widgetPid();
  QTest::qWait(1500);  // the widget process is up and listens
  click(app.mainWindow, app.popOut());
  QString window;
  // The widget window is looked up again on each try, since it may not exist yet.
  ASSERT_TRUE(QTest::qWaitFor([&] { return windowInfo(window = app.widgetWindow()).viewable; }, 5000))
      << app.output().toStdString();
  ASSERT_TRUE(QTest::qWaitFor([&] { return windowInfo(window).geometry.size() == QSize(230, 176); }, 5000))
      << windowInfo(window).geometry.width() << "x" << windowInfo(window).geometry.height();
  EXPECT_EQ(app.widgetPid(), widget) << "Pop-out shows the running widget, it starts none";

  // The second rectangle of the compact layout, at the size just checked, is used as the Back
  // control.
  const QRectF back = home::compactRects(QSizeF(230, 176)).second;
  click(window, back.center());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !windowInfo(window).viewable; }, 5000)) << "Back hides the widget";
  EXPECT_TRUE(windowInfo(app.mainWindow).viewable);
  EXPECT_EQ(app.widgetPid(), widget) << "the widget keeps running hidden";

  click(app.mainWindow, app.close());
  EXPECT_TRUE(app.process.waitForFinished(5000)) << "Close ends the main window";
  EXPECT_TRUE(QTest::qWaitFor([&] { return !alive(widget); }, 5000)) << "and the widget with it";
}

TEST(WidgetWindowX11, AWidgetWhoseMainWindowDiedEndsItself) {
  MainWindowRun app(executable());
  app.start();
  const qint64 widget = app.widgetPid();
  ::kill(pid_t(app.pid()), SIGKILL);  // a crash: nothing is cleaned up
  app.process.waitForFinished(3000);
  // This checks only that the pid is gone. The widget has to end by itself within five seconds,
  // with nothing left to tell it.
  EXPECT_TRUE(QTest::qWaitFor([&] { return ::kill(pid_t(widget), 0) != 0; }, 5000));
}

TEST(WidgetWindowX11, ALauncherThatExitsEarlyTurnsTheMainWindowIntoTheCompactTimer) {
  // A copy of the build whose executable is swapped, once running, for one that exits with 3.
  QTemporaryDir copy;
  const QString build = QFileInfo(executable()).absolutePath();
  const QString exe = copy.path() + "/quorbi_focus";
  ASSERT_TRUE(QFile::copy(executable(), exe));
  // The copied executable gets the build's shared libraries and assets through links, so it runs
  // from another folder.
  for (const QFileInfo& lib : QDir(build).entryInfoList({"libapp.so*"}))
    ASSERT_TRUE(QFile::link(lib.absoluteFilePath(), copy.path() + "/" + lib.fileName()));
  ASSERT_TRUE(QFile::link(build + "/assets", copy.path() + "/assets"));

  MainWindowRun app(exe);
  app.start();
  const qint64 hidden = app.widgetPid();
  // Removing the file before writing the script leaves the running process on its original file.
  // Every launch from this path from now on runs the script instead.
  ASSERT_TRUE(QFile::remove(exe));
  QFile script(exe);
  ASSERT_TRUE(script.open(QIODevice::WriteOnly));
  script.write("#!/bin/sh\nexit 3\n");
  script.close();
  script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  ::kill(pid_t(hidden), SIGKILL);  // a late end: only forgotten
  QTest::qWait(500);
  EXPECT_FALSE(app.output().contains("Pop-out window failed")) << "a late exit is no launch failure";

  // Pop-out now launches the script. Its exit code 3 must produce that code's toast in the output,
  // and the main window must take the compact size itself.
  click(app.mainWindow, app.popOut());
  const QString toast = home::widgetExitToast(3);
  EXPECT_TRUE(QTest::qWaitFor([&] { return app.output().contains(toast); }, 5000)) << app.output().toStdString();
  // Changing the window's kind may give it a new X window: look it up again.
  QSize size;
  EXPECT_TRUE(QTest::qWaitFor([&] { return (size = windowInfo(hostWindow(app.pid(), "Quorbi Focus")).geometry.size()) == QSize(230, 176); }, 5000))
      << "compact-in-place, not " << size.width() << "x" << size.height();
}

// The saved position: restored when the window stays on screen, ignored when it would not.
TEST(WidgetWindowX11, WidgetBoundsAreRestoredOnlyWhenTheWindowStaysOnScreen) {
  const QRect screen(0, 0, 1920, 1080);
  // The program's own widgetPositionAcceptable decides which saved position should be kept, so the
  // test checks that the window follows that decision. Either way, the window must overlap the
  // screen.
  for (const QPoint saved : {QPoint(300, 200), QPoint(1900, 200)}) {
    SCOPED_TRACE(saved.x());
    MainWindowRun app(executable());
    // The bounds file is written before start(), so the widget process reads it when it launches.
    QFile bounds(app.dataFolder + "/vizez_avu_widget_bounds.json");
    ASSERT_TRUE(bounds.open(QIODevice::WriteOnly));
    bounds.write(home::widgetBoundsBytes({saved.x(), saved.y(), 230, 176}));
    bounds.close();
    app.start();
    QTest::qWait(1500);  // the widget process is up and its chrome passes have run
    click(app.mainWindow, app.popOut());
    QString window;
    ASSERT_TRUE(QTest::qWaitFor([&] { return windowInfo(window = app.widgetWindow()).viewable; }, 5000));
    QTest::qWait(300);
    const QRect g = windowInfo(window).geometry;
    const bool acceptable = home::widgetPositionAcceptable(saved.x(), saved.y(), WindowBounds{0, 0, 1920, 1080});
    if (acceptable) EXPECT_EQ(g.topLeft(), saved);
    else EXPECT_NE(g.topLeft(), saved);
    EXPECT_TRUE(screen.intersects(g));
  }
}

}  // namespace

namespace {

// A whole study block as a user lives it: another program comes to the front, the guard nudges,
// and the off-task time lands in the totals file under that program's key.
TEST(HomeBlackBoxX11, AnotherProgramInFrontIsNudgedAndCountedInTheTotals) {
  MainWindowRun app(executable());
  QFile settings(app.dataFolder + "/vizez_avu_settings.json");
  ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
  // A one-minute block with a 3-second grace keeps the test within the 70-second wait below.
  settings.write(R"({"study_minutes":1,"break_minutes":1,"grace_seconds":3,"monitor_enabled":true})");
  settings.close();
  app.start();
  QTest::qWait(800);
  // Button 0 of the main panel starts the block. The status line in the output confirms that it
  // began.
  click(app.mainWindow, home::mainPanelRects(windowInfo(app.mainWindow).geometry.size(), 5).buttons[0].center());
  ASSERT_TRUE(QTest::qWaitFor([&] { return app.output().contains("[home] status: Settled in"); }, 5000))
      << app.output().toStdString();

  QProcess other;
  other.start("xlogo", {"-geometry", "300x300+700+300"});
  ASSERT_TRUE(other.waitForStarted());
  QString window;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    window = run("xdotool", {"search", "--onlyvisible", "--class", "^xlogo$"}).trimmed();  // xlogo sets no _NET_WM_PID
    return !window.isEmpty();
  }, 5000));
  // If several xlogo windows match, the last id listed is activated.
  run("xdotool", {"windowactivate", "--sync", window.split('\n').last()});

  EXPECT_TRUE(QTest::qWaitFor([&] { return app.output().contains("[home] status: Gentle nudge: come back from"); }, 15000))
      << app.output().toStdString();

  // The block ends after its minute; the totals are written before the completion dialog shows.
  const QString totals = app.dataFolder + "/vizez_avu_totals.json";
  ForegroundInfo xlogo;
  xlogo.processName = "xlogo";
  // The key comes from the same function the program uses, given only the process name.
  const std::string key = toStdString(_distractionKey(xlogo));
  qint64 offTask = 0;
  EXPECT_TRUE(QTest::qWaitFor([&] {
    const DataFileRead read = readDataFile(totals);
    if (read.state != DataFileState::Valid) return false;
    const Json* distractions = jsonField(read.value, "distractions");
    // A missing distractions object or key reads as 0, so polling continues until a positive value
    // is written.
    offTask = distractions ? jsonread::integer(jsonField(*distractions, key.c_str()), 0) : 0;
    return offTask > 0;
  }, 70000)) << TempFileText(totals);
  EXPECT_GE(offTask, 30000) << "most of the block was spent in front of xlogo";
  other.kill();
  other.waitForFinished();
}

}  // namespace
