// Writes the study-with-me screens' small views in the three looks for review
// (screenshots/swm/ in the build folder), and checks that each look draws differently.
#include <gtest/gtest.h>

#include <QDir>
#include <QTest>

#include "kit/form_controls.h"
#include "kit/kit_fonts.h"
#include "kit/qb_animation.h"
#include "kit/theme/qb_theme.h"
#include "pending_screen_service.h"
#include "screens/study_with_me/avatar_view.h"
#include "screens/study_with_me/group_sync_indicator.h"
#include "screens/study_with_me/swm_controls.h"
#include "test_output.h"

namespace {

QString shotFolder() {
  return testOutputFolder("screenshots/swm");
}

// Builds an edge from "me" to the lower-cased name. `mine` decides who asked, and only an accepted
// edge gets the fixed acceptedAt, so a pending edge has none. For example, friendship("Bo", 8,
// false, true) gives userB "bo", requested by "me", not yet accepted.
FriendEdge friendship(const QString& name, std::optional<int> avatar, bool accepted, bool mine, qint64 week = 0) {
  FriendEdge e;
  e.userA = "me";
  e.userB = name.toLower();
  e.myId = "me";
  e.requestedBy = mine ? "me" : e.userB;
  if (accepted) e.acceptedAt = QDateTime::fromSecsSinceEpoch(1772000000, Qt::UTC);
  e.displayName = name;
  e.avatarId = avatar;
  e.weekSeconds = week;
  return e;
}

// Returns the first n of seven fixed members, and Cy has no avatar id. mid clamps, so an n above 7
// still gives the seven.
QList<swmui::GroupSyncEntry> group(int n) {
  const QList<swmui::GroupSyncEntry> all{{"Ann", 1},  {"Bo", 8},  {"Cy", std::nullopt}, {"Di", 23},
                                         {"Ed", 34},  {"Fay", 50}, {"Gus", 15}};
  return all.mid(0, n);
}

// Every small view of the screens on one page.
class Gallery : public QWidget {
 public:
  Gallery(QBThemeMode mode, SwmScreenService& service) {
    // The theme goes onto the page before any child is made. The window colour is set with
    // auto-fill, so the grabbed image carries the look's background behind the views.
    QBTheme::buildThemeData(mode).applyTo(this);
    const QBTheme t = QBTheme::fromMode(mode);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, t.background);
    setPalette(pal);
    resize(820, 600);
    swmSetOverlayLayer(this);

    int x = 20;
    // The entries cover the edge cases: no avatar id, accented, empty and emoji-led names, and an
    // 18-pixel avatar. Some entries have a dot colour and some have none.
    const struct {
      std::optional<int> id;
      QString name;
      qreal size;
      std::optional<QColor> dot;
    } avatars[] = {{1, "Ann", 48, QColor(0xFF4FB36C)},
                   {8, "Bo", 48, std::nullopt},
                   {15, "Cy", 40, QColor(0xFFF0C14D)},
                   {42, "Di", 32, t.inkFaint},
                   {50, "Ed", 28, std::nullopt},
                   {std::nullopt, "\u00e9mile", 48, QColor(0xFF4FB36C)},
                   {77, "zo\u00eb", 40, std::nullopt},
                   {std::nullopt, "", 32, std::nullopt},
                   {std::nullopt, "\U0001F600 Sam", 40, std::nullopt},
                   {3, "Fi", 18, QColor(0xFF4FB36C)}};
    for (const auto& a : avatars) {
      auto* v = new QBAvatar({a.id, a.name, a.size, a.dot}, this);
      // Each avatar is centred in a 48-pixel band, so a 32-pixel one sits at y = 20 + 8 = 28. x
      // then moves on by the avatar's size plus a 14-pixel gap, so a 48-pixel avatar takes x from
      // 20 to 82.
      v->move(x, 20 + int(48 - a.size) / 2);
      x += int(a.size) + 14;
    }

    int y = 90;
    // Pills for one, five and seven members are stacked 36 pixels apart, at y 90, 126 and 162.
    for (int n : {1, 5, 7}) {
      auto* pill = new GroupSyncIndicator(group(n), 5, this);
      pill->move(20, y);
      y += 36;
    }

    y = 210;
    // The rows are pending incoming, pending outgoing with a long name, accepted with 5400 week
    // seconds, and accepted outgoing. Each row takes its hinted height, and the next row starts
    // right below it.
    for (const FriendEdge& e : {friendship("Ann", 1, false, false), friendship("Bo Longname-Withmanyletters", 8, false, true),
                                friendship("Cy", std::nullopt, true, false, 5400), friendship("Di", 23, true, true)}) {
      auto* row = new SwmFriendRow(e, service, this);
      row->setGeometry(20, y, 380, row->sizeHint().height());
      y += row->height();
    }

    y = 90;
    const int bx = 440;
    auto* primary = swmButton(t, "Send sign-in code", [] {}, true, this);
    primary->setGeometry(bx, y, 340, 42);
    auto* secondary = swmButton(t, "Resend", [] {}, false, this);
    secondary->setGeometry(bx, y + 56, 165, 42);
    auto* verify = swmButton(t, "Verify", [] {}, true, this);
    verify->setGeometry(bx + 175, y + 56, 165, 42);
    // This button is given no action, unlike the other buttons.
    auto* sending = swmButton(t, "Sending\u2026", nullptr, true, this);
    sending->setGeometry(bx, y + 112, 165, 42);
    auto* add = swmButton(t, "Add", [] {}, true, this);
    add->setGeometry(bx + 175, y + 112, 80, 36);

    // The controllers are parented to the page and kept as members. The code field starts filled
    // with 123456, while the other two start empty.
    _email = new QBTextController(QString(), this);
    _code = new QBTextController(QStringLiteral("123456"), this);
    _share = new QBTextController(QString(), this);
    auto* email = new SwmInput(_email, true, "you@example.com", [] {},
                               {.keyboard = SwmInputOptions::Keyboard::email}, this);
    email->setGeometry(bx, y + 172, 340, 38);
    auto* code = new SwmInput(_code, true, "6-digit code", [] {},
                              {.fontSize = 20, .keyboard = SwmInputOptions::Keyboard::number,
                               .textAlign = Qt::AlignHCenter},
                              this);
    code->setGeometry(bx, y + 220, 340, 44);
    auto* share = new SwmInput(_share, false, "Add by share code (quorbi-\u2026)", [] {}, {}, this);
    share->setGeometry(bx, y + 274, 250, 36);

    // The point is in page coordinates, and openMenu maps it to global ones when it opens the
    // menu.
    _menuAt = QPoint(bx + 20, 440);
  }
  // Opens a two-item menu in the page, its first row hovered.
  void openMenu() {
    auto* menu = SwmContextMenu::open(this, mapToGlobal(_menuAt),
                                      {{"bar_chart", "View stats", [] {}}, {"sync", "Ask to join", [] {}}});
    ASSERT_TRUE(menu);
    SwmMenuButton* first = menu->chrome()->buttons().value(0);
    // A synthetic enter event at (20, 20) inside the first button, given in its own, the page's
    // and global coordinates, hovers the button without moving the real pointer.
    QEnterEvent enter(QPointF(20, 20), first->mapTo(this, QPointF(20, 20)), first->mapToGlobal(QPointF(20, 20)));
    QApplication::sendEvent(first, &enter);
  }

 private:
  QBTextController *_email, *_code, *_share;
  QPoint _menuAt;
};

TEST(SwmScreenshots, SmallViewsInTheThreeLooks) {
  loadKitFonts();
  // Pictures resolve as for the installed program, beside it.
  QDir::setCurrent(testBuildFolder());
  QList<QImage> shots;
  for (QBThemeMode mode : {QBThemeMode::linenLight, QBThemeMode::linenDark, QBThemeMode::quorbi}) {
    QBManualClockScope time;  // the pill's ring mid-pulse, the same in every run
    time.clock.advance(900);
    PendingScreenService fake;
    Gallery page(mode, fake);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    page.openMenu();
    // The manual clock moves on once the menu is open, so animations stand at the same point in
    // every run. Pending paints are handled before the grab.
    time.clock.advance(400);
    QApplication::processEvents();
    const QImage image = page.grab().toImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(shotFolder() + QString("/controls-%1.png").arg(qbThemeModeName(mode))));
    shots << image;
  }
  // Only neighbouring looks are compared, so the first and third looks are never checked against
  // each other.
  EXPECT_NE(shots[0], shots[1]);
  EXPECT_NE(shots[1], shots[2]);
}

}  // namespace
