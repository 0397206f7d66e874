// A whole study block under X11 with the real executable.
#include "core/config/data_file.h"
#include "core/engine/focus_guard.h"
#include "x11_app.h"

using namespace x11app;

namespace {

// A whole study block as a user lives it: another program comes to the front, the guard nudges,
// and the off-task time lands in the totals file under that program's key.
TEST(HomeBlackBoxX11, AnotherProgramInFrontIsNudgedAndCountedInTheTotals) {
  MainWindowRun app(executable());
  QFile settings(app.dataFolder + "/vizez_avu_settings.json");
  ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
  settings.write(R"({"study_minutes":1,"break_minutes":1,"grace_seconds":3,"monitor_enabled":true})");
  settings.close();
  app.start();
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
  run("xdotool", {"windowactivate", "--sync", window.split('\n').last()});

  EXPECT_TRUE(QTest::qWaitFor([&] { return app.output().contains("[home] status: Gentle nudge: come back from"); }, 15000))
      << app.output().toStdString();

  // The block ends after its minute; the totals are written before the completion dialog shows.
  const QString totals = app.dataFolder + "/vizez_avu_totals.json";
  ForegroundInfo xlogo;
  xlogo.processName = "xlogo";
  const std::string key = toStdString(distractionKey(xlogo));
  qint64 offTask = 0;
  EXPECT_TRUE(QTest::qWaitFor([&] {
    const DataFileRead read = readDataFile(totals);
    if (read.state != DataFileState::Valid) return false;
    const Json* distractions = jsonField(read.value, "distractions");
    offTask = distractions ? jsonread::integer(jsonField(*distractions, key.c_str()), 0) : 0;
    return offTask > 0;
  }, 70000)) << fileText(totals);
  EXPECT_GE(offTask, 30000) << "most of the block was spent in front of xlogo";
  other.kill();
  other.waitForFinished();
}

}  // namespace
