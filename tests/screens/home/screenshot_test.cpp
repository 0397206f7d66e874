#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTest>

#include "core/engine/focus_engine.h"
#include "kit/kit_fonts.h"
#include "kit_fixture.h"
#include "screens/home/home_layout.h"
#include "screens/home/home_screen.h"
#include "test_output.h"

namespace {

QString shotFolder() {
  return testOutputFolder("screenshots");
}

// "home-quorbi.png" at scale 1, "home-quorbi@2x.png" at scale 2.
QString shotPath(const QWidget& window, const QString& name) {
  const qreal scale = window.devicePixelRatioF();
  const QString suffix = scale > 1 ? QString("@%1x").arg(scale) : QString();
  return shotFolder() + "/" + name + suffix + ".png";
}

// Writes the screen in each look for review, and checks that each look really draws differently.
TEST(HomeScreenshots, MainWindowInTheThreeLooksAndTheWidgetWindow) {
  loadKitFonts();
  QBManualClockScope time;  // animations move only when the test says
  // Assets resolve as they do for the installed program, which keeps them beside itself.
  QDir::setCurrent(testBuildFolder());
  QList<QImage> shots;
  for (const char* look : {"linenLight", "linenDark", "quorbi"}) {
    FocusConfig config;
    config.themeMode = look;
    config.quorbiMode = QString::fromLatin1(look) == "quorbi";
    HomeScreen screen(false);
    screen.setConfig(config);
    HomeTimerState state;
    state.running = true;
    state.remaining = 1122;
    state.status = "7s left before a reminder for Firefox - news.example";
    screen.setTimerState(state);
    screen.setTick(FocusEngine::formatTimerText(1122), 0.252);
    screen.resize(1100, 720);
    screen.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&screen));
    settle(time, 400);  // the controls' entry animations settle
    const QImage image = screen.grab().toImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(shotPath(screen, QString("home-%1").arg(look))));
    shots << image;
  }
  EXPECT_NE(shots[0], shots[1]);
  EXPECT_NE(shots[1], shots[2]);

  // The widget window in each look, its progress bar part-filled.
  for (const char* look : {"linenLight", "linenDark", "quorbi"}) {
    FocusConfig config;
    config.themeMode = look;
    config.quorbiMode = QString::fromLatin1(look) == "quorbi";
    HomeScreen widget(true);
    widget.setConfig(config);
    HomeTimerState state;
    state.remaining = 300;
    state.mode = TimerMode::focusBreak;
    widget.setTimerState(state);
    widget.setTick(FocusEngine::formatTimerText(300), 0.4);
    widget.resize(home::kWidgetWidth, home::kWidgetHeight);
    widget.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&widget));
    settle(time, 1400);  // the bar's first fill
    EXPECT_TRUE(widget.grab().toImage().save(shotPath(widget, QString("widget-%1").arg(look))));
  }
}

}  // namespace
