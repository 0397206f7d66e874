// The now-playing card of the real main window with a real player: mpv with its MPRIS plugin
// on the test's own bus plays a generated track; the pill shows it, the dimmed screen's card
// shows it, pausing and quitting follow.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>

#include "mpv_player.h"
#include "screens/home/home_layout.h"
#include "x11_app.h"
#include "test_output.h"

using namespace x11app;

namespace {

// The part of the window where the panel sits, scaled for the window's width.
QRect panelArea(const QString& window, bool card) {
  const qreal s = home::nowPlayingScale(windowInfo(window).geometry.width());
  return QRectF(18, 18, (card ? 330 : 300) * s, (card ? 110 : 38) * s).toAlignedRect();
}

QImage grabArea(const QString& window, const QRect& area) {
  return QGuiApplication::primaryScreen()->grabWindow(window.toULongLong(), area.x(), area.y(), area.width(), area.height()).toImage();
}

// Share of pixels that differ clearly between two grabs of one area.
double changed(const QImage& a, const QImage& b) {
  if (a.size() != b.size() || a.isNull()) return 0;
  int differ = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
      if (std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue()) > 24) ++differ;
    }
  return double(differ) / (a.width() * a.height());
}

// Whether a grab shows something drawn: more than one colour.
bool drawn(const QImage& shot) {
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x)
      if (shot.pixel(x, y) != shot.pixel(0, 0)) return true;
  return false;
}

TEST(NowPlayingWindow, APlayingTrackShowsInThePillAndTheCard) {
  const QString missing = MpvPlayer::missing();
  ASSERT_TRUE(missing.isEmpty()) << "missing " << missing.toStdString();
  MainWindowRun app(executable());
  app.start();
  const QString shots = testOutputFolder("screenshots/now_playing");
  // The area once the window has drawn it: no longer the blank of a window not yet painted.
  QImage before;
  ASSERT_TRUE(QTest::qWaitFor([&] { return drawn(before = grabArea(app.mainWindow, panelArea(app.mainWindow, true))); }, 10000))
      << "the window was never drawn";

  const QString track = MpvPlayer::makeTrack(app.home.path(), {"Quiet Orbit", "Lena Moss", "Night Study"}, true);
  ASSERT_FALSE(track.isEmpty());
  MpvPlayer mpv;
  ASSERT_TRUE(mpv.start(track));
  ASSERT_TRUE(mpv.waitForFullMetadata());
  QElapsedTimer shown;
  shown.start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return app.output().contains("[now playing] Quiet Orbit \u00b7 Lena Moss (playing)"); }, 6000))
      << app.output().toStdString();
  std::cout << "shown " << shown.elapsed() << " ms after the player's metadata was complete\n";
  QImage pill;
  EXPECT_TRUE(QTest::qWaitFor([&] {
    pill = grabArea(app.mainWindow, panelArea(app.mainWindow, false));
    return changed(before.copy(0, 0, pill.width(), pill.height()), pill) > 0.25;
  }, 5000)) << "the pill is drawn";
  pill.save(shots + "/x11-pill.png");
  QGuiApplication::primaryScreen()->grabWindow(app.mainWindow.toULongLong()).save(shots + "/x11-window.png");

  // Running and left alone, the screen dims and the pill becomes the card.
  click(app.mainWindow, home::mainPanelRects(windowInfo(app.mainWindow).geometry.size(), 5).buttons[0].center());
  run("xdotool", {"mousemove", "0", "0"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return app.output().contains("[home] status:"); }, 5000));
  // The screen dims after 5 s left alone; the card's cover is mpv's cover.png, a plain 0x2f6fb5
  // square, drawn whole once the card has grown in.
  const qreal s = home::nowPlayingScale(windowInfo(app.mainWindow).geometry.width());
  QImage card;
  QColor disc;
  EXPECT_TRUE(QTest::qWaitFor([&] {
    card = grabArea(app.mainWindow, panelArea(app.mainWindow, true));
    disc = card.pixelColor(QPointF(55 * s, 55 * s).toPoint());
    return std::abs(disc.red() - 0x2f) + std::abs(disc.green() - 0x6f) + std::abs(disc.blue() - 0xb5) < 30;
  }, 20000)) << "the card shows the cover, found " << disc.name().toStdString();
  card.save(shots + "/x11-card.png");
  QGuiApplication::primaryScreen()->grabWindow(app.mainWindow.toULongLong()).save(shots + "/x11-window-dimmed.png");

  ASSERT_TRUE(mpv.playPause());
  EXPECT_TRUE(QTest::qWaitFor([&] { return app.output().contains("[now playing] Quiet Orbit \u00b7 Lena Moss (paused)"); }, 6000));
  ASSERT_TRUE(mpv.quit());
  EXPECT_TRUE(QTest::qWaitFor([&] { return app.output().contains("[now playing] nothing playing"); }, 6000));
}

}  // namespace
