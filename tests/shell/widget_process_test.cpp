/*
 * Tests a widget launcher and a widget keeper. The launcher gets its hooks from a rig that records
 * every call and a clock the test sets by hand, and it starts /bin/sh children whose script
 * decides how long they run and which code they exit with. These tests check when an exit leads to
 * the in-place fallback and a toast, and when a request is dropped, shown or started anew. The
 * keeper tests check how it watches the main window's process. They also check how it saves and
 * restores window bounds in a JSON file, through a fake platform that returns preset bounds and
 * records what it is asked to do.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QWidget>
#include <csignal>

#include "hostile_json.h"
#include "screens/home/home_layout.h"
#include "shell/widget_keeper.h"
#include "shell/widget_launcher.h"
#include "temp_home.h"

namespace {

// Drives a launcher with /bin/sh children and a hand-set clock.
struct LauncherRig {
  // The launcher's clock lambda reads this field on each call, so a test moves time by changing
  // it; the process ends seen by the launcher are measured against it.
  qint64 now = 1000;
  // The shell script that each start runs through -c; by default it exits at once with code 3.
  QString script = "exit 3";
  // While this is set, the runtime-state hook fails with this text.
  std::optional<QString> writeError;
  // starts goes up once for each call to the arguments hook, so it counts the starts that got past
  // the runtime-state write.
  int starts = 0, compacts = 0;
  QStringList toasts;
  QList<qint64> shown;
  QString program = "/bin/sh";
  // The launcher is held by pointer so that make() can build it again and a test can reset() it to
  // end the launcher.
  std::unique_ptr<WidgetLauncher> launcher;

  LauncherRig() { make(); }
  // The program is passed to the constructor, so a test that changes program must call make()
  // again for the change to apply.
  void make() {
    WidgetLauncher::Hooks hooks;
    hooks.writeRuntimeState = [this]() -> std::expected<void, QString> {
      if (writeError) return std::unexpected(*writeError);
      return {};
    };
    hooks.arguments = [this](bool) {
      ++starts;
      return QStringList{"-c", script};
    };
    hooks.enterCompactInPlace = [this] { ++compacts; };
    hooks.showMessage = [this](const QString& t) { toasts << t; };
    hooks.showProcessWindow = [this](qint64 pid) { shown << pid; };
    // The clock lambda captures the rig, not a copy of now, so later changes to now are seen.
    launcher = std::make_unique<WidgetLauncher>(hooks, program, [this] { return now; });
  }
  // qWaitFor runs the event loop while it polls, so the launcher's process signals can arrive; it
  // gives up after 5 s.
  bool waitRunning() { return QTest::qWaitFor([&] { return launcher->running(); }, 5000); }
  bool waitGone() { return QTest::qWaitFor([&] { return !launcher->running() && !launcher->spawning(); }, 5000); }
};

// The child exits with code 3 while the clock still reads 1000, inside the early-exit window, and
// the start was visible: the launcher falls back in place once and shows the toast for code 3.
TEST(WidgetLauncher, VisibleStartThatExitsEarlyFallsBackInPlace) {
  LauncherRig rig;
  rig.launcher->open(false);
  ASSERT_TRUE(rig.waitGone());
  QTest::qWait(50);  // nothing more follows the end: one fallback, one toast
  EXPECT_EQ(rig.compacts, 1);
  EXPECT_EQ(rig.toasts, QStringList{home::widgetExitToast(3)});
}

// A hidden start that exits early causes no fallback. A visible start whose exit comes after the
// clock has moved 1600 ms causes no fallback and no toast.
TEST(WidgetLauncher, EarlyExitOfAHiddenStartOrALateExitOnlyClearsTheProcess) {
  LauncherRig rig;
  rig.launcher->open(true);
  ASSERT_TRUE(rig.waitGone());
  EXPECT_EQ(rig.compacts, 0);

  rig.script = "sleep 0.6; exit 0";
  rig.launcher->open(false);
  ASSERT_TRUE(rig.waitRunning());
  rig.now += 1600;  // the exit comes after the 1500 ms window
  ASSERT_TRUE(rig.waitGone());
  EXPECT_EQ(rig.compacts, 0);
  EXPECT_TRUE(rig.toasts.isEmpty());
  EXPECT_EQ(rig.starts, 2);  // each request after an exit starts anew
}

// The second open comes while the first start is still spawning, so it is dropped. Once the widget
// runs, a hidden request does nothing and a visible one shows the running process by its pid.
TEST(WidgetLauncher, RequestsWhileStartingAreDroppedAndARunningWidgetIsShown) {
  LauncherRig rig;
  rig.script = "sleep 30";
  rig.launcher->open(true);
  rig.launcher->open(false);  // still starting: dropped
  ASSERT_TRUE(rig.waitRunning());
  EXPECT_EQ(rig.starts, 1);
  rig.launcher->open(true);
  EXPECT_TRUE(rig.shown.isEmpty());
  rig.launcher->open(false);
  EXPECT_EQ(rig.shown, QList<qint64>{rig.launcher->pid()});
  EXPECT_EQ(rig.starts, 1);
}

// The first child is killed while it is still in the early window. Its end then arrives after a
// second child has started, and that end must leave the second child's state alone.
TEST(WidgetLauncher, AKilledWidgetNeverReportsAnEarlyExitNorClearsItsSuccessor) {
  LauncherRig rig;
  rig.script = "sleep 30";
  rig.launcher->open(false);
  ASSERT_TRUE(rig.waitRunning());
  const qint64 first = rig.launcher->pid();
  rig.launcher->kill();  // the option switched off, within the 1500 ms window
  EXPECT_FALSE(rig.launcher->running());
  rig.launcher->open(true);  // and on again
  ASSERT_TRUE(rig.waitRunning());
  const qint64 second = rig.launcher->pid();
  EXPECT_NE(first, second);
  // The first one's end arrives now; it must not touch the second.
  QTest::qWait(300);  // nothing is to come of it
  EXPECT_TRUE(rig.launcher->running());
  EXPECT_EQ(rig.launcher->pid(), second);
  EXPECT_EQ(rig.compacts, 0);
  EXPECT_TRUE(rig.toasts.isEmpty());
  // Signal 0 only checks whether the pid exists; a nonzero return means no such process remains.
  EXPECT_NE(::kill(pid_t(first), 0), 0) << "the killed widget must be gone";
  rig.launcher.reset();  // the window's end kills the widget too
  EXPECT_TRUE(QTest::qWaitFor([&] { return ::kill(pid_t(second), 0) != 0; }, 3000));
}

// The program path does not exist, so the start itself fails; even a hidden start then falls back
// in place.
TEST(WidgetLauncher, StartFailuresFallBackInPlaceAlsoForHiddenStarts) {
  LauncherRig rig;
  rig.program = "/nonexistent/quorbi";
  // This call is needed because program only takes effect in the launcher's constructor.
  rig.make();
  rig.launcher->open(true);
  ASSERT_TRUE(rig.waitGone());
  QTest::qWait(20);  // nothing more follows the failure: one fallback, one toast
  EXPECT_EQ(rig.compacts, 1);
  ASSERT_EQ(rig.toasts.size(), 1);
  // Only the prefix and the suffix are checked, because the error text in between comes from the
  // failed start.
  EXPECT_TRUE(rig.toasts[0].startsWith("Pop-out failed: ")) << rig.toasts[0].toStdString();
  EXPECT_TRUE(rig.toasts[0].endsWith(". Showing the widget in this window."));

  // When the runtime-state write fails, nothing is spawned: starts stays 0 because the arguments
  // hook is never reached, and the toast carries the write error.
  LauncherRig writeFails;
  writeFails.writeError = "disk full";
  writeFails.launcher->open(false);
  EXPECT_FALSE(writeFails.launcher->spawning());
  EXPECT_EQ(writeFails.starts, 0);
  EXPECT_EQ(writeFails.toasts, QStringList{home::widgetStartFailedToast("disk full")});
  writeFails.writeError.reset();
  writeFails.script = "sleep 30";
  writeFails.launcher->open(false);  // a later request tries again
  EXPECT_TRUE(writeFails.waitRunning());
}

// processRunsOurExecutable is true only for this test's own pid, and false for another program,
// for an ended pid and for 0.
TEST(WidgetKeeper, MainWindowWatch) {
  EXPECT_TRUE(processRunsOurExecutable(QCoreApplication::applicationPid()));
  QProcess other;
  other.start("/bin/sh", {"-c", "sleep 30"});
  ASSERT_TRUE(other.waitForStarted());
  EXPECT_FALSE(processRunsOurExecutable(other.processId()));  // another program under that pid
  const qint64 gone = other.processId();
  other.kill();
  other.waitForFinished();
  EXPECT_FALSE(processRunsOurExecutable(gone));
  EXPECT_FALSE(processRunsOurExecutable(0));

  int ended = 0;
  // A keeper whose main pid has already ended calls its end callback once, on tick().
  WidgetKeeper keeper(nullptr, "unused", gone, [&] { ++ended; });
  keeper.watchMainWindow();
  keeper.tick();
  EXPECT_EQ(ended, 1);
  WidgetKeeper alive(nullptr, "unused", QCoreApplication::applicationPid(), [&] { ++ended; });
  alive.watchMainWindow();
  WidgetKeeper noMain(nullptr, "unused", std::nullopt, [&] { ++ended; });
  noMain.watchMainWindow();
  // The event loop gets a turn so that a live main pid, or no main pid at all, could report an
  // end; the count stays at 1.
  QCoreApplication::processEvents();
  EXPECT_EQ(ended, 1);
}

// The main window's end arrives as an event: it is not looked for again while it runs.
TEST(WidgetKeeper, TheMainWindowsEndIsSeenWithoutLookingAgain) {
  // The test replaces mainAlive so it can count lookups, and makes it always answer true.
  QProcess main;
  main.start("/bin/sh", {"-c", "sleep 30"});
  ASSERT_TRUE(main.waitForStarted());
  int looks = 0, ended = 0;
  WidgetKeeper keeper(nullptr, "unused", main.processId(), [&] { ++ended; });
  keeper.mainAlive = [&](qint64) {
    ++looks;
    return true;
  };
  keeper.watchMainWindow();
  EXPECT_EQ(looks, 1);
  main.kill();
  // mainAlive still answers true, so this end comes from the process ending and not from a second
  // lookup; looks stays at 1.
  EXPECT_TRUE(QTest::qWaitFor([&] { return ended == 1; }, 5000));
  EXPECT_EQ(looks, 1);
  main.waitForFinished();
}

// Only the bounds calls do anything here: they return the preset bounds and screen, and record
// each restore and each fixed-size radius. Every other override does nothing.
class BoundsPlatform : public NativePlatform {
 public:
  std::optional<WindowBounds> bounds, screen;
  QList<WindowBounds> restored;
  QList<int> fixedRadius;
  void closeActiveWindow() override {}
  void minimizeActiveWindow() override {}
  void toggleMaximizeActiveWindow() override {}
  void hideActiveWindow() override {}
  void dragActiveWindow() override {}
  void setActiveWindowAlwaysOnTop(bool) override {}
  void makeActiveWindowBorderless(int) override {}
  void makeActiveWindowBorderlessFixedSize(int r, int, int) override { fixedRadius << r; }
  bool enableTransparentWindow() override { return false; }
  std::optional<WindowBounds> getActiveWindowBounds() override { return bounds; }
  void restoreActiveWindow(const WindowBounds& b) override { restored << b; }
  void resizeActiveWindow(int, int) override {}
  std::optional<WindowBounds> getVirtualScreenBounds() override { return screen; }
  void bringSelfToForeground() override {}
  void restoreWindowForProcess(int) override {}
  ForegroundInfo getForegroundInfo() override { return {}; }
  void playSound(const std::string&) override {}
};

// Example: a saved left of 730 with a width of 230 reaches 960 on an 800-wide screen, so only 800
// - 730 = 70 px would be visible and the restore is refused. boundsRestored() is still true after
// the refusal.
TEST(WidgetKeeper, SavesCompactBoundsAndRestoresOnceWithinTheScreen) {
  TempHome home;
  const QString file = home.root() + "/vizez_avu_widget_bounds.json";
  BoundsPlatform platform;
  platform.screen = WindowBounds{0, 0, 800, 600};
  platform.bounds = WindowBounds{710, 40, 230, 176};
  WidgetKeeper keeper(&platform, file, std::nullopt, {});
  keeper.saveBounds();
  // The expected file has its keys in the order left, top, width, height, with no spaces.
  EXPECT_EQ(TempHome::readFile(file), R"({"left":710,"top":40,"width":230,"height":176})");

  keeper.restoreBounds(false);
  ASSERT_EQ(platform.restored.size(), 1);
  EXPECT_EQ(platform.restored[0], (WindowBounds{710, 40, 230, 176}));
  // The restore also makes the window borderless at a fixed size, with radius 22.
  EXPECT_EQ(platform.fixedRadius, QList<int>{22});
  keeper.restoreBounds(false);  // once per process
  EXPECT_EQ(platform.restored.size(), 1);

  TempHome::writeFile(file, R"({"left":730,"top":40,"width":230,"height":176})");
  WidgetKeeper offScreen(&platform, file, std::nullopt, {});
  offScreen.restoreBounds(true);
  EXPECT_EQ(platform.restored.size(), 1);  // 70 px on screen: rejected
  EXPECT_TRUE(offScreen.boundsRestored());

  platform.bounds.reset();  // unknown bounds write nothing
  TempHome::writeFile(file, "keep");
  keeper.saveBounds();
  EXPECT_EQ(TempHome::readFile(file), "keep");
}

// The bounds are written once the window stands still after a move, and as it hides; not
// while it stands still.
TEST(WidgetKeeper, SavesTheBoundsAfterAMoveAndAsTheWindowHides) {
  TempHome home;
  const QString file = home.root() + "/vizez_avu_widget_bounds.json";
  BoundsPlatform platform;
  platform.bounds = WindowBounds{10, 20, 230, 176};
  QWidget window;
  window.setGeometry(10, 20, 230, 176);
  window.show();
  WidgetKeeper keeper(&platform, file, std::nullopt, {});
  // From here on, the keeper reacts to the window's move and hide events.
  keeper.watchWindow(&window);
  window.move(40, 50);
  platform.bounds = WindowBounds{40, 50, 230, 176};
  EXPECT_FALSE(QFile::exists(file));  // still moving
  EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(file); }, 5000));
  EXPECT_EQ(TempHome::readFile(file), R"({"left":40,"top":50,"width":230,"height":176})");

  platform.bounds = WindowBounds{60, 50, 230, 176};
  // Hiding writes the new bounds at once, with no wait as there is after a move.
  window.hide();
  EXPECT_EQ(TempHome::readFile(file), R"({"left":60,"top":50,"width":230,"height":176})");
}

// For each damaged variant of a valid file, the restore moves nothing. The next save then writes
// the current bounds and leaves exactly one corrupt-* copy next to the file.
TEST(WidgetKeeper, HostileBoundsFilesMoveNothingAndAreKeptAsideAtTheNextSave) {
  const QByteArray good = R"({"left":100,"top":40,"width":230,"height":176})";
  for (const HostileText& c : hostileVariants(good)) {
    SCOPED_TRACE(c.name);
    TempHome home;
    const QString file = home.root() + "/vizez_avu_widget_bounds.json";
    TempHome::writeFile(file, c.bytes);
    BoundsPlatform platform;
    platform.screen = WindowBounds{0, 0, 800, 600};
    platform.bounds = WindowBounds{10, 20, 230, 176};
    WidgetKeeper keeper(&platform, file, std::nullopt, {});
    keeper.restoreBounds(false);
    EXPECT_TRUE(platform.restored.isEmpty());
    keeper.saveBounds();
    EXPECT_EQ(TempHome::readFile(file), R"({"left":10,"top":20,"width":230,"height":176})");
    // Each variant has its own TempHome, so this count covers only the current variant's copy.
    EXPECT_EQ(QDir(home.root()).entryList({"vizez_avu_widget_bounds.json.corrupt-*"}).size(), 1);
  }
}

TEST(WidgetKeeper, WritesTheBoundsOnlyWhenTheyChanged) {
  TempHome home;
  const QString file = home.root() + "/vizez_avu_widget_bounds.json";
  BoundsPlatform platform;
  platform.bounds = WindowBounds{10, 20, 230, 176};
  WidgetKeeper keeper(&platform, file, std::nullopt, {});
  keeper.saveBounds();
  // The marker differs from the saved bounds, yet the next two saves leave it in place. So the
  // keeper does not decide by comparing with the file's content.
  TempHome::writeFile(file, "marker");  // shows whether the next saves write
  keeper.saveBounds();
  keeper.saveBounds();
  EXPECT_EQ(TempHome::readFile(file), "marker");
  platform.bounds = WindowBounds{12, 20, 230, 176};
  keeper.saveBounds();
  EXPECT_EQ(TempHome::readFile(file), R"({"left":12,"top":20,"width":230,"height":176})");
}

}  // namespace
