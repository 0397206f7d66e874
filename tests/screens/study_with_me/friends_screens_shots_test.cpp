/*
 * Photographs the home screen's friends panel in three looks against a fake service: open,
 * collapsed while unfocused, a friend's statistics and a private friend's statistics. The manual
 * clock is advanced before every grab so animations have ended, and the open panels are kept so
 * neighbouring looks can be compared.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTest>

#include "kit/kit_fonts.h"
#include "kit_fixture.h"
#include "screens/home/home_friends.h"
#include "screens/home/home_screen.h"
#include "swm_screen_fixture.h"
#include "test_output.h"

namespace {

QString shotFolder() {
  return testOutputFolder("screenshots/swm");
}

// Goes back 80 days and skips each n where n % 5 == 3, leaving 64 days; the first count is minutes
// times sixty. For n = 4: 12 + 148 % 130 = 30 minutes, giving 1800, 2, 0, 1, 0.
FriendStats someHistory(const QDate& today) {
  QMap<QString, FocusCounts> days;
  for (int n = 0; n < 80; ++n) {
    if (n % 5 == 3) continue;  // a rest day now and then
    const qint64 minutes = 12 + (n * 37) % 130;
    days.insert(dayKey(today.addDays(-n)), {minutes * 60, 1 + minutes / 30, minutes / 40, n % 3, 0});
  }
  return FriendStats::fromDailyMap(days, today);
}

// The friends panel (open and narrowed) and a friend's statistics on the real home screen, in
// each look, for review.
TEST(FriendsScreenShots, PanelOpenAndNarrowedAndFriendStatsInTheThreeLooks) {
  loadKitFonts();
  QBManualClockScope time;  // animations move only when the test says
  QDir::setCurrent(testBuildFolder());
  QList<QImage> panels;
  for (const char* look : {"linenLight", "linenDark", "quorbi"}) {
    PendingScreenService fake;
    swmfix::fillFriends(fake);
    FocusConfig config;
    config.themeMode = look;
    // Only the quorbi look turns quorbi mode on.
    config.quorbiMode = QString::fromLatin1(look) == "quorbi";
    HomeScreen screen(false);
    screen.setConfig(config);
    HomeTimerState state;
    // A running timer with a fixed clock text keeps every picture showing the same header.
    state.running = true;
    state.remaining = 1122;
    screen.setTimerState(state);
    screen.setTick("18:42", 0.25);
    HomeFriends friends(&screen, fake, {});
    screen.resize(1100, 720);
    screen.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
    settle(time, 400);
    const QImage open = screen.grab().toImage();
    EXPECT_TRUE(open.save(shotFolder() + QString("/friends-panel-%1.png").arg(look)));
    panels << open;

    screen.setUnfocused(true);
    settle(time, 2100);  // the dimming and the docking end
    EXPECT_TRUE(screen.grab().toImage().save(shotFolder() + QString("/friends-panel-collapsed-%1.png").arg(look)));
    screen.setUnfocused(false);

    // Using index 4 below requires fillFriends to have added at least five friends.
    const FriendEdge ann = fake.friends().value()->at(0);
    friends.viewStats(ann);
    // viewStats leaves a loadFriendStats call pending; resolving it with history dated by the
    // fake's clock fills the stats view.
    fake.pending("loadFriendStats").resolve(someHistory(fake.clock.toLocalTime().date()));
    settle(time, 400);
    EXPECT_TRUE(screen.grab().toImage().save(shotFolder() + QString("/friend-stats-%1.png").arg(look)));

    FriendEdge hidden = fake.friends().value()->at(4);
    hidden.statsPrivate = true;
    friends.viewStats(hidden);
    settle(time, 300);
    EXPECT_TRUE(screen.grab().toImage().save(shotFolder() + QString("/friend-stats-private-%1.png").arg(look)));
  }
  // Only neighbouring looks are compared: light with dark, and dark with quorbi.
  EXPECT_NE(panels[0], panels[1]);
  EXPECT_NE(panels[1], panels[2]);
}

}  // namespace
