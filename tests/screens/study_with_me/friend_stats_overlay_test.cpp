// The friend statistics overlay against the fake service, alone and on the home screen: its
// states, its one loading, and that an answer after closing touches nothing.
#include <gtest/gtest.h>

#include <QTest>

#include "kit/form_controls.h"
#include "kit/kit_fonts.h"
#include "kit/modal_panel.h"
#include "qt_printers.h"
#include "screens/home/home_friends.h"
#include "screens/home/home_layout.h"
#include "screens/home/home_screen.h"
#include "screens/home/idle_dimmer.h"
#include "screens/study_with_me/friend_stats_overlay.h"
#include "screens/study_with_me/friends_side_panel.h"
#include "swm_screen_fixture.h"

using swmfix::childrenOf;
using swmui::FriendStatsScope;

namespace {


FriendStats weekOfFocus(const QDate& today) {
  QMap<QString, FocusCounts> days;
  days.insert(dayKey(today), {1500, 1, 0, 1, 0});
  days.insert(dayKey(today.addDays(-3)), {3900, 3, 2, 0, 0});
  return FriendStats::fromDailyMap(days, today);
}

class OverlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    loadKitFonts();
    swmfix::fillFriends(fake);
    ann = fake.friends().value()->at(0);
  }
  std::unique_ptr<FriendStatsOverlay> open(const FriendEdge& edge) {
    auto o = std::make_unique<FriendStatsOverlay>(fake, edge, [this] { ++closes; });
    o->resize(1100, 720);
    o->show();
    return o;
  }
  QDate today() const { return fake.clock.toLocalTime().date(); }

  PendingScreenService fake;
  FriendEdge ann;
  int closes = 0;
};

TEST_F(OverlayTest, PrivateFriendGetsTheNoticeAndNoRequest) {
  FriendEdge eve = fake.friends().value()->at(4);
  eve.statsPrivate = true;
  auto o = open(eve);
  EXPECT_FALSE(o->loading());
  EXPECT_EQ(fake.count("loadFriendStats"), 0);
  EXPECT_EQ(o->shownTexts(), QStringList({"FRIEND'S STATS", "Eve's focus", "Today's tracked sessions",
                                          "Eve's stats are private",
                                          "They've hidden their focus history from friends."}));
  EXPECT_EQ(childrenOf<QBModalPanel>(o.get()).size(), 1);  // no rail
}

TEST_F(OverlayTest, LoadsOnceAndSwitchesScopesWithoutReloading) {
  auto o = open(ann);
  EXPECT_TRUE(o->loading());
  ASSERT_EQ(fake.count("loadFriendStats"), 1);
  EXPECT_EQ(fake.last("loadFriendStats").args, QStringList({"ann"}));
  EXPECT_EQ(childrenOf<QBModalPanel>(o.get()).size(), 2);
  fake.pending("loadFriendStats").resolve(weekOfFocus(today()));
  EXPECT_FALSE(o->loading());
  EXPECT_EQ(o->shownTexts(), QStringList({"FRIEND'S STATS", "Ann's focus", "Today's tracked sessions",
                                          "FOCUS TIME \u2014 TODAY", "Tracked from their daily focus",
                                          "1h 30m across 2 days"}));
  // A tap on "This week" (the middle tab).
  QList<SlidingTab*> tabs = childrenOf<SlidingTab>(o.get());
  ASSERT_EQ(tabs.size(), 3);
  std::sort(tabs.begin(), tabs.end(), [](QWidget* a, QWidget* b) { return a->x() < b->x(); });
  QTest::mouseClick(tabs[1], Qt::LeftButton, {}, tabs[1]->rect().center());
  EXPECT_EQ(o->scope(), FriendStatsScope::week);
  EXPECT_EQ(o->shownTexts().mid(2, 2), QStringList({"Last 7 days of tracked sessions", "FOCUS TIME \u2014 THIS WEEK"}));
  EXPECT_EQ(fake.count("loadFriendStats"), 1);

  // The day under the pointer replaces the rail's total.
  const QDate day = today().addDays(-3);
  o->setHoveredDay(day);
  EXPECT_EQ(o->shownTexts().last(), fmtDate(day) + "\n1h 5m");
  o->setHoveredDay(today().addDays(-1));
  EXPECT_EQ(o->shownTexts().last(), fmtDate(today().addDays(-1)) + "\nrest day");
}

TEST_F(OverlayTest, AFriendWithoutFocusShowsZeros) {
  auto o = open(ann);
  fake.pending("loadFriendStats").resolve(FriendStats{});
  EXPECT_EQ(o->shownTexts().mid(3), QStringList({"FOCUS TIME \u2014 TODAY", "No focus tracked", "0 min across 0 days"}));
}

// Closed before its answer and opened again for the same friend (where the first one was, as a
// rule): the first answer, which comes now, leaves what the new one shows; its own answer shows.
TEST_F(OverlayTest, AnAnswerAfterClosingTouchesNothing) {
  auto o = open(ann);
  o.reset();
  o = open(ann);
  ASSERT_TRUE(o->loading());
  const QStringList loadingTexts = o->shownTexts();
  fake.pending("loadFriendStats").resolve(weekOfFocus(today()));
  EXPECT_TRUE(o->loading());
  EXPECT_EQ(o->shownTexts(), loadingTexts);
  fake.pending("loadFriendStats").resolve(FriendStats{});
  EXPECT_FALSE(o->loading());
  EXPECT_EQ(o->shownTexts().mid(3), QStringList({"FOCUS TIME \u2014 TODAY", "No focus tracked", "0 min across 0 days"}));
}

TEST_F(OverlayTest, CloseButtonCallsOnClose) {
  auto o = open(ann);
  QBModalCloseButton* close = childrenOf<QBModalCloseButton>(o.get()).value(0);
  ASSERT_NE(close, nullptr);
  QTest::mouseClick(close, Qt::LeftButton, {}, close->rect().center());
  EXPECT_EQ(closes, 1);
}

// The rail stands beside the panel where the window is wide enough for both, and under it in a
// narrower one, where the overlay scrolls to it: whole in the window's width either way.
TEST_F(OverlayTest, TheRailShowsWholeBesideOrUnderThePanel) {
  auto o = open(ann);
  const QList<QBModalPanel*> panels = childrenOf<QBModalPanel>(o.get());
  ASSERT_EQ(panels.size(), 2);
  struct Case { int width; bool beside; };
  for (const Case c : {Case{1100, true}, Case{698, true}, Case{697, false}, Case{640, false}, Case{560, false}}) {
    SCOPED_TRACE(c.width);
    o->resize(c.width, 720);
    const QRect main(panels[0]->mapTo(o.get(), QPoint()), panels[0]->size());
    const QRect rail(panels[1]->mapTo(o.get(), QPoint()), panels[1]->size());
    EXPECT_GE(rail.left(), 0);
    EXPECT_LE(rail.right(), c.width - 1) << "the rail is cut at the window's edge";
    EXPECT_LE(main.right(), c.width - 1);
    EXPECT_FALSE(main.intersects(rail));
    EXPECT_EQ(rail.top() == main.top(), c.beside);
  }
}

// On the home screen: the panel beside the main panel follows the dimming; the overlay opens
// from a row above everything, keeps the screen bright while it shows and loads anew each time.
TEST_F(OverlayTest, HomeScreenPlacesThePanelAndTheOverlay) {
  HomeScreen screen(false);
  HomeTimerState running;
  running.running = true;
  screen.setTimerState(running);
  HomeFriends friends(&screen, fake, {});
  screen.resize(1100, 720);
  screen.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
  FriendsSidePanel* panel = friends.panel();
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->geometry(), QRect(1100 - 16 - 256, int(home::mainPanelTop(720)), 256,
                                     720 - 16 - int(home::mainPanelTop(720))));
  screen.setUnfocused(true);
  EXPECT_TRUE(panel->collapsed());
  screen.setUnfocused(false);
  EXPECT_FALSE(panel->collapsed());

  QList<FriendsPanelRow*> rows = childrenOf<FriendsPanelRow>(panel);
  FriendsPanelRow* row = nullptr;
  for (FriendsPanelRow* r : rows)
    if (r->item().friendEdge.otherId() == "ann") row = r;
  ASSERT_NE(row, nullptr);
  QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
  FriendStatsOverlay* overlay = friends.statsOverlay();
  ASSERT_NE(overlay, nullptr);
  EXPECT_EQ(overlay->geometry(), screen.rect());
  EXPECT_EQ(screen.children().last(), overlay) << "stacked over the other layers";
  // Nothing dims the screen while it shows.
  screen.dimmer()->idleElapsed();
  EXPECT_FALSE(screen.unfocused());
  // The compact layout has neither.
  screen.setCompact(true);
  EXPECT_FALSE(panel->isVisible());
  EXPECT_FALSE(overlay->isVisible());
  screen.setCompact(false);
  EXPECT_TRUE(overlay->isVisible());

  friends.closeStats();
  EXPECT_EQ(friends.statsOverlay(), nullptr);
  friends.viewStats(ann);
  EXPECT_EQ(fake.count("loadFriendStats"), 2);  // a new loading for the reopened overlay
  fake.pending("loadFriendStats").resolve(FriendStats{});  // the first, answered after its close
  fake.pending("loadFriendStats").resolve(weekOfFocus(today()));
  EXPECT_FALSE(friends.statsOverlay()->loading());
  screen.dimmer()->idleElapsed();
  EXPECT_FALSE(screen.unfocused());
  // Closed while it still fades in: it fades out from there and goes.
  QPointer<FriendStatsOverlay> closing = friends.statsOverlay();
  friends.closeStats();
  screen.dimmer()->idleElapsed();
  EXPECT_TRUE(screen.unfocused());
  EXPECT_TRUE(QTest::qWaitFor([&] { return closing.isNull(); }, 2000));
}

// The window's resting cost with the panel open and a friend studying: over ten minutes of
// 30 s refreshes nothing of the panel is painted on screen but the studying friend's row,
// once a minute. (The main panel's mode pill pulses on its own.)
TEST(FriendsPanelAtRest, TheHomeScreenPaintsOnlyTheRowWhoseMinutesChange) {
  loadKitFonts();
  QBManualClockScope time;
  PendingScreenService fake;
  const QDateTime start = fake.clock;
  fake.setMe(swmfix::me());
  fake.setFriends({swmfix::friendOf("ann", "Ann", start), swmfix::friendOf("fay", "Fay", start.addDays(-2))});
  fake.setPeerSessions({swmfix::sessionOf("ann", start.addSecs(-600), 1500)});
  HomeScreen screen(false);
  FocusConfig config;
  config.monitorEnabled = false;  // the guard's pill pulses under the panel's corner otherwise
  screen.setConfig(config);
  HomeFriends friends(&screen, fake, {});
  screen.resize(1100, 720);
  screen.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
  for (int i = 0; i < 250; ++i) {  // the entry animations and the wallpaper's sweep end
    time.clock.advance(16);
    QCoreApplication::processEvents();
  }
  FriendsPanelRow* ann = nullptr;
  for (FriendsPanelRow* r : childrenOf<FriendsPanelRow>(friends.panel()))
    if (r->item().friendEdge.otherId() == "ann") ann = r;
  ASSERT_NE(ann, nullptr);
  const quint64 before = ann->paints();

  swmfix::PaintedAreas painted(&screen);
  qApp->installEventFilter(&painted);
  for (int step = 1; step <= 20; ++step) {
    fake.clock = start.addSecs(30 * step);
    time.clock.advance(FriendsSidePanel::kRefreshMs);
    QCoreApplication::processEvents();
  }
  qApp->removeEventFilter(&painted);
  EXPECT_EQ(ann->paints() - before, 10u);
  const QRect row(ann->mapTo(&screen, QPoint()), ann->size());
  const QRect panel = friends.panel()->geometry().adjusted(-40, -40, 40, 40);  // with its shadow
  for (const QRect& area : painted.areas)
    if (area.intersects(panel))
      EXPECT_TRUE(row.contains(area)) << area.x() << "," << area.y() << " " << area.width() << "x" << area.height();
}

}  // namespace
