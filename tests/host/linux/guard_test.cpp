// A study block with Chromium in front, in the real main window: the guard names the page's
// host in its status line and counts the off-task time under the browser and that host, and
// not under what is typed into the address bar.

#include <gtest/gtest.h>

#include "browser_fixture.h"
#include "core/config/data_file.h"
#include "x11_app.h"

namespace {

TEST(GuardWithChromium, TheStatusLineAndTheTotalsNameTheSite) {
  x11app::MainWindowRun app(x11app::executable());
  QFile settings(app.dataFolder + "/vizez_avu_settings.json");
  ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
  settings.write(R"({"study_minutes":1,"break_minutes":1,"grace_seconds":2,"monitor_enabled":true})");
  settings.close();
  ASSERT_FALSE(browsertest::accessibilityIsOn());
  app.start();
  x11app::click(app.mainWindow,
                home::mainPanelRects(x11app::windowInfo(app.mainWindow).geometry.size(), 5).buttons[0].center());
  ASSERT_TRUE(QTest::qWaitFor([&] { return app.output().contains("[home] status: Settled in"); }, 5000))
      << app.output().toStdString();
  // The guard turned accessibility on when it started, so a browser started now can be read.
  ASSERT_TRUE(QTest::qWaitFor(browsertest::accessibilityIsOn, 5000));

  browsertest::PageServer page;
  browsertest::Chromium chromium;
  ASSERT_TRUE(chromium.start(page.url("/guard.html")));
  const quint64 window = chromium.window("Probe page");
  ASSERT_NE(window, 0u);
  browsertest::activate(window);

  const QString nudge = "[home] status: Gentle nudge: come back from chromium - " + page.shown("/guard.html");
  EXPECT_TRUE(QTest::qWaitFor([&] { return app.output().contains(nudge); }, 30000)) << app.output().toStdString();
  EXPECT_FALSE(app.output().contains("lookup failed"));

  // An address typed into the bar and dropped with Escape is no site visited.
  browsertest::run("xdotool", {"key", "ctrl+l"});
  for (const QChar key : QString("news.example.org")) {
    browsertest::run("xdotool", {"type", QString(key)});
    QTest::qWait(150);  // at a person's pace: the guard's ticks meet the bar mid-edit and count nothing
  }
  browsertest::run("xdotool", {"key", "Escape"});

  // The block ends after its minute and is counted under the browser and the page's host.
  const QString totals = app.dataFolder + "/vizez_avu_totals.json";
  const std::string key = "Chromium \xC3\x82\xC2\xB7 127.0.0.1";
  qint64 offTask = 0;
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        const DataFileRead read = readDataFile(totals);
        if (read.state != DataFileState::Valid) return false;
        const Json* distractions = jsonField(read.value, "distractions");
        offTask = distractions ? jsonread::integer(jsonField(*distractions, key.c_str()), 0) : 0;
        return offTask > 0;
      },
      75000))
      << x11app::fileText(totals);
  EXPECT_GE(offTask, 20000) << x11app::fileText(totals);
  const DataFileRead read = readDataFile(totals);
  const Json* distractions = jsonField(read.value, "distractions");
  ASSERT_TRUE(distractions);
  for (const auto& [site, ms] : distractions->items())
    EXPECT_EQ(site, key) << "typed text counted as a site: " << x11app::fileText(totals);
}

}  // namespace
