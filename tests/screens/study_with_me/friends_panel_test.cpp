// The friends panel against the fake service: what it shows, what its controls call, how it
// narrows with the idle dimming, and that a live row repaints only when its texts change.
#include <gtest/gtest.h>

#include <QToolTip>

#include <QMouseEvent>
#include <QTest>
#include <algorithm>

#include "kit/buttons.h"
#include "kit/form_controls.h"
#include "kit/kit_fonts.h"
#include "kit_fixture.h"
#include "qt_printers.h"
#include "screens/study_with_me/friends_side_panel.h"
#include "screens/study_with_me/swm_controls.h"
#include "swm_screen_fixture.h"

using swmfix::childrenOf;
using swmfix::friendOf;
using swmfix::sessionOf;

namespace {


struct Calls {
  int manage = 0;
  QStringList viewed;
  QStringList asked;
};

class PanelTest : public ::testing::Test {
 protected:
  void SetUp() override { loadKitFonts(); }

  FriendsSidePanel& make() {
    FriendsPanelHooks hooks;
    hooks.manageFriends = [this] { ++calls.manage; };
    hooks.viewStats = [this](const FriendEdge& e) { calls.viewed << e.otherId(); };
    hooks.askToJoin = [this](const FriendEdge& e, const PeerSession& s) {
      calls.asked << e.otherId() + "/" + QString::number(s.durationSeconds);
    };
    host.resize(400, 700);
    panel = new FriendsSidePanel(fake, hooks, &host);
    panel->setAnchor(384, 20, 684);
    host.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&host));
    return *panel;
  }

  // The visible rows of the expanded panel, top to bottom.
  QList<FriendsPanelRow*> rows() const {
    QList<FriendsPanelRow*> out;
    for (FriendsPanelRow* r : childrenOf<FriendsPanelRow>(panel))
      if (r->isVisibleTo(panel)) out << r;
    std::sort(out.begin(), out.end(), [this](QWidget* a, QWidget* b) {
      return a->mapTo(panel, QPoint()).y() < b->mapTo(panel, QPoint()).y();
    });
    return out;
  }
  QStringList rowTexts() const {
    QStringList out;
    for (FriendsPanelRow* r : rows())
      out << r->item().friendEdge.displayName + " | " + r->subtitle() + " | " + r->item().remaining.value_or("-");
    return out;
  }
  QWidget* named(const QString& name) const {
    for (QWidget* w : panel->findChildren<QWidget*>())
      if (w->accessibleName() == name && w->isVisibleTo(panel) && !dynamic_cast<FriendsPanelRow*>(w)) return w;
    return nullptr;
  }
  static void click(QWidget* w, Qt::MouseButton button = Qt::LeftButton) {
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w, button, {}, QPoint(w->width() / 2, w->height() / 2));
  }

  QBManualClockScope time;  // before the panel: its 30 s timer runs on the kit clock
  PendingScreenService fake;
  QWidget host;
  FriendsSidePanel* panel = nullptr;
  Calls calls;
};

TEST_F(PanelTest, ShowsNothingUntilTheServiceIsReady) {
  fake.isReady = false;
  make();
  EXPECT_FALSE(panel->isVisible());
  // Signed out, nothing is published when the service gets ready: the panel looks by itself.
  fake.isReady = true;
  time.clock.advance(250);
  EXPECT_TRUE(panel->isVisible());
  panel->setInLayout(false);  // the compact layout has no room for it
  EXPECT_FALSE(panel->isVisible());
}

TEST_F(PanelTest, RowsGroupedByStatusWithTheirLines) {
  swmfix::fillFriends(fake);
  make();
  EXPECT_EQ(rowTexts(), QStringList({"Ann | studying | 15m", "Ben | Anatomy | 45m", "Cat | break | 4m",
                                     "Dan | online | -", "Eve | offline \u00B7 3m ago | -",
                                     "Fay | offline \u00B7 3d ago | -"}));
  // Hosting Ann and Ben: both read as the user's study group of three.
  panel->setGroup({std::nullopt, QSet<QString>{QString("ann"), QString("ben")}});
  EXPECT_EQ(rowTexts().mid(0, 2), QStringList({"Ann | in a study group \u00B7 +3 | 15m",
                                               "Ben | in a study group \u00B7 +3 | 45m"}));
  // A pause leaves the friend idle (online) with no remaining time and no profile name.
  const QDateTime now = fake.clock;
  fake.setPeerSessions({sessionOf("ben", now.addSecs(-300), 3000, "study", now.addSecs(-60), true, 0, "Anatomy")});
  const QStringList texts = rowTexts();
  EXPECT_TRUE(texts.contains("Ben | online | -")) << texts.join("; ").toStdString();
  EXPECT_EQ(texts.filter(" | online | -").size(), 4);
}

TEST_F(PanelTest, RowClickViewsStatsAndTheEmptyStateAndFooterOpenTheManager) {
  swmfix::fillFriends(fake);
  make();
  click(rows().at(1));
  EXPECT_EQ(calls.viewed, QStringList({"ben"}));
  click(named("Manage friends"));
  EXPECT_EQ(calls.manage, 1);

  fake.setFriends({});
  EXPECT_TRUE(rows().isEmpty());
  QuorbiButton* add = nullptr;
  for (QuorbiButton* b : childrenOf<QuorbiButton>(panel))
    if (b->params().label == "Add a friend" && b->isVisibleTo(panel)) add = b;
  click(add);
  EXPECT_EQ(calls.manage, 2);
}

// A secondary press opens the friend menu: "View stats", and "Ask to join" while the friend's
// session has time left and takes join requests, paused or not. One menu at a time.
TEST_F(PanelTest, FriendMenuOffersToJoinALiveSessionThatTakesRequests) {
  swmfix::fillFriends(fake);
  const QDateTime now = fake.clock;
  QList<PeerSession> sessions = *fake.peerSessions().value();
  sessions[0].allowJoinRequests = false;  // Ann's
  sessions << sessionOf("dan", now.addSecs(-100), 600, "study", now.addSecs(-50));  // Dan's, paused
  fake.setPeerSessions(sessions);
  make();
  auto rowOf = [this](const QString& id) -> FriendsPanelRow* {
    for (FriendsPanelRow* r : rows())
      if (r->item().friendEdge.otherId() == id) return r;
    return nullptr;
  };
  auto labels = [this] {
    QStringList out;
    if (SwmContextMenu* m = panel->openMenu())
      for (SwmMenuButton* b : m->chrome()->buttons()) out << b->item().label;
    return out;
  };
  struct Case {
    const char* id;
    QStringList items;
  };
  const Case cases[] = {{"ann", {"View stats"}},
                        {"ben", {"View stats", "Ask to join"}},
                        {"dan", {"View stats", "Ask to join"}},
                        {"fay", {"View stats"}}};
  QPointer<SwmContextMenu> previous;
  for (const Case& c : cases) {
    click(rowOf(c.id), Qt::RightButton);
    EXPECT_EQ(labels(), c.items) << c.id;
    EXPECT_TRUE(!previous || !previous->isOpen()) << "the menu before closes";
    previous = panel->openMenu();
  }
  click(rowOf("ben"), Qt::RightButton);
  click(panel->openMenu()->chrome()->buttons().at(1));
  EXPECT_EQ(calls.asked, QStringList({"ben/3000"}));
  EXPECT_EQ(panel->openMenu(), nullptr);
  click(rowOf("dan"), Qt::RightButton);
  click(panel->openMenu()->chrome()->buttons().at(0));
  EXPECT_EQ(calls.viewed, QStringList({"dan"}));
}

TEST_F(PanelTest, OnlineSwitchAsksForTheOtherPresenceAndShowsTheProfiles) {
  struct Case {
    std::optional<MyProfile> me;
    bool switchShown;
    bool on;
    const char* asks;  // presence asked for by a click, if the switch shows
  };
  const Case cases[] = {
      {std::nullopt, false, false, nullptr},
      {swmfix::me(PresenceMode::online), true, true, "invisible"},
      {swmfix::me(PresenceMode::invisible), true, false, "online"},
  };
  make();
  for (const Case& c : cases) {
    fake.setMe(c.me);
    QBToggle* pill = childrenOf<QBToggle>(panel).value(0);
    EXPECT_EQ(pill != nullptr, c.switchShown);
    if (!pill) continue;
    EXPECT_EQ(pill->value(), c.on);
    click(pill);
    EXPECT_EQ(fake.last("setPresence").args, QStringList({c.asks}));
    // It moves only when the service publishes the changed profile.
    EXPECT_EQ(pill->value(), c.on);
  }
}

TEST_F(PanelTest, NarrowsWhileDimmedUntilTheUserWidensIt) {
  const QDateTime now = fake.clock;
  QList<FriendEdge> friends;
  QList<PeerSession> sessions;
  for (const char* id : {"a", "b", "c", "d", "e"}) {
    friends << friendOf(id, QString(id).toUpper(), now);
    sessions << sessionOf(id, now.addSecs(-60), 1500);
  }
  fake.setMe(swmfix::me());
  fake.setFriends(friends);
  fake.setPeerSessions(sessions);
  make();
  EXPECT_EQ(panel->width(), FriendsSidePanel::kExpandedWidth);
  panel->setDimmed(true);
  EXPECT_TRUE(panel->collapsed());
  time.clock.advance(110);
  EXPECT_GT(panel->width(), FriendsSidePanel::kCollapsedWidth);
  EXPECT_LT(panel->width(), FriendsSidePanel::kExpandedWidth);
  time.clock.advance(120);
  EXPECT_EQ(panel->width(), FriendsSidePanel::kCollapsedWidth);
  EXPECT_EQ(panel->geometry().right(), 383);  // right edge at 384, exclusive  // it narrows towards its right edge
  // Five studying friends: four avatars and "+1".
  int avatars = 0;
  for (const char* id : {"A", "B", "C", "D", "E"}) avatars += named(id) != nullptr;
  EXPECT_EQ(avatars, 4);
  EXPECT_NE(named("+1"), nullptr);

  click(named("Expand friends panel"));
  EXPECT_FALSE(panel->collapsed());
  panel->setDimmed(false);
  panel->setDimmed(true);
  EXPECT_FALSE(panel->collapsed());  // widened by the user: it stays so
}

// In a window with room only for the strip, the panel is the strip at once, bright or dimmed;
// the strip's foot opens the friends manager instead of widening the panel over the main one,
// and an avatar opens what its row would. With room again it widens, and while dimmed its
// avatars only show their tips and its foot widens it.
TEST_F(PanelTest, WithRoomOnlyForItsStripTheStripStandsInForThePanel) {
  swmfix::fillFriends(fake);
  make();
  panel->setNarrow(true);
  EXPECT_TRUE(panel->collapsed());
  EXPECT_EQ(panel->width(), FriendsSidePanel::kCollapsedWidth);  // without the widening's animation
  EXPECT_EQ(named("Expand friends panel"), nullptr);
  click(named("Manage friends"));
  EXPECT_EQ(calls.manage, 1);
  click(named("Ben"));
  EXPECT_EQ(calls.viewed, QStringList({"ben"}));
  click(named("Ben"), Qt::RightButton);
  ASSERT_NE(panel->openMenu(), nullptr);
  panel->openMenu()->close();
  EXPECT_TRUE(panel->collapsed());

  panel->setNarrow(false);
  EXPECT_EQ(panel->width(), FriendsSidePanel::kExpandedWidth);
  panel->setDimmed(true);
  time.clock.advance(300);
  click(named("Ben"));
  EXPECT_EQ(calls.viewed, QStringList({"ben"}));
  click(named("Expand friends panel"));
  EXPECT_FALSE(panel->collapsed());
  EXPECT_EQ(calls.manage, 1);
}

// The pointer lands on a collapsed avatar while the screen is dimmed; the activity brightens the
// screen and the strip gives way to the expanded panel: no tip of the avatar stays over it,
// whether it had shown yet or was still due.
TEST_F(PanelTest, AnAvatarsTipGoesWithTheCollapsedStrip) {
  const QDateTime now = fake.clock;
  fake.setMe(swmfix::me());
  fake.setFriends({friendOf("a", "Ann", now)});
  fake.setPeerSessions({sessionOf("a", now.addSecs(-60), 1500)});
  make();
  for (const int shownFor : {300, 100}) {
    SCOPED_TRACE(shownFor);
    panel->setDimmed(true);
    time.clock.advance(300);
    QBControl* avatar = nullptr;
    for (QBControl* c : panel->findChildren<QBControl*>())
      if (c->isVisible() && c->accessibleName().startsWith("Ann")) avatar = c;
    ASSERT_TRUE(avatar);
    KitStage::hover(avatar, QPointF(avatar->width() / 2.0, avatar->height() / 2.0));
    time.clock.advance(shownFor);
    EXPECT_EQ(QToolTip::isVisible(), shownFor > 250);
    panel->setDimmed(false);
    time.clock.advance(400);
    // A tip fades out on Qt's own timer.
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000)) << QToolTip::text().toStdString();
  }
}

// Thirty-second refreshes over ten minutes: the studying friend's row repaints once a minute,
// when its remaining minutes change, with only what shows through it; the row of a friend
// away for hours never does.
TEST_F(PanelTest, LiveRowsRepaintOnlyWhenTheirTextsChange) {
  const QDateTime start = fake.clock;
  fake.setMe(swmfix::me());
  fake.setFriends({friendOf("ann", "Ann", start), friendOf("fay", "Fay", start.addSecs(-3 * 3600 - 600))});
  fake.setPeerSessions({sessionOf("ann", start.addSecs(-600), 1500)});
  make();
  QCoreApplication::processEvents();
  ASSERT_EQ(rows().size(), 2);
  FriendsPanelRow* ann = rows()[0];
  FriendsPanelRow* fay = rows()[1];
  const quint64 annPaints = ann->paints(), fayPaints = fay->paints();
  ASSERT_GT(annPaints, 0u);
  swmfix::PaintedAreas counter(&host);
  qApp->installEventFilter(&counter);
  for (int step = 1; step <= 20; ++step) {
    fake.clock = start.addSecs(30 * step);
    time.clock.advance(FriendsSidePanel::kRefreshMs);
    QCoreApplication::processEvents();
  }
  qApp->removeEventFilter(&counter);
  EXPECT_EQ(ann->item().remaining, "5m");
  EXPECT_EQ(ann->paints() - annPaints, 10u);
  EXPECT_EQ(fay->paints(), fayPaints);
  const QRect row(ann->mapTo(&host, QPoint()), ann->size());
  for (const QRect& area : counter.areas) EXPECT_TRUE(row.contains(area)) << area.x() << "," << area.y() << " " << area.width() << "x" << area.height();
  EXPECT_EQ(rows()[0], ann);  // rows are kept, not rebuilt
}

}  // namespace
