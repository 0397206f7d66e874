// The study-with-me screens' small views offscreen against the fake service: friend rows and
// what their buttons send, the friend menu opened through its wrapper, the push button and the
// text field.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include "kit/form_controls.h"
#include "kit_fixture.h"
#include "pending_screen_service.h"
#include "screens/study_with_me/avatar_view.h"
#include "screens/study_with_me/swm_controls.h"

namespace {
// A fixed acceptance time shared by every accepted edge built below, so the cases differ only in
// whether acceptedAt is set at all.
const QDateTime kAccepted = QDateTime::fromString(QStringLiteral("2026-03-01T00:00:00Z"), Qt::ISODate);

// Builds an edge with "me" as userA and as myId and the other id as userB and display name; mine
// decides who requested it, which is what the row cases use to tell an incoming request (mine
// false, "Wants to be friends") from a sent one (mine true, "Pending").
FriendEdge edge(const QString& other, bool accepted, bool mine, qint64 weekSeconds = 0, bool statsPrivate = false) {
  FriendEdge e;
  e.userA = "me";
  e.userB = other;
  e.myId = "me";
  e.requestedBy = mine ? "me" : other;
  if (accepted) e.acceptedAt = kAccepted;
  e.displayName = other;
  e.weekSeconds = weekSeconds;
  e.statsPrivate = statsPrivate;
  return e;
}

// Sends only a right-button press, with no release, straight to the widget through sendEvent, so
// it is handled at once; the global position is mapped from w so both positions name the same
// point.
void rightPress(QWidget* w, QPoint at) {
  QMouseEvent e(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::RightButton, Qt::RightButton, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}
}  // namespace

TEST(SwmFriendRow, ShowsWhereTheFriendshipIsAndSendsItsButtons) {
  struct Case {
    const char* why;
    FriendEdge friendship;
    QString subtitle;
    bool accept;
    QString removeTip;
  };
  // Weekly time shows in whole minutes rounded down: 20 s gives "0 min" and 5400 s gives 1h 30m.
  // With no time, or with private stats even at 5400 s, the subtitle is just "Friend".
  const Case cases[] = {
      {"incoming", edge("ann", false, false), "Wants to be friends", true, "Decline"},
      {"sent", edge("bo", false, true), "Pending \u2014 waiting for them", false, "Cancel request"},
      {"friend, no time", edge("cy", true, true), "Friend", false, "Remove friend"},
      {"friend, 20 s", edge("di", true, false, 20), "0 min this week", false, "Remove friend"},
      {"friend, 90 min", edge("ed", true, false, 5400), "1h 30m this week", false, "Remove friend"},
      {"private stats", edge("fay", true, false, 5400, true), "Friend", false, "Remove friend"},
  };
  // Each case gets its own fake and stage, so the call counts checked below start from zero.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    PendingScreenService fake;
    KitStage stage(QBThemeMode::linenLight, {360, 80});
    auto* row = new SwmFriendRow(c.friendship, fake, &stage.root);
    // The height comes from the row's own sizeHint, so the 60 px expected below is the row's
    // choice, not the test's.
    row->resize(360, row->sizeHint().height());
    stage.render();
    EXPECT_EQ(row->height(), 60) << "a 52 px box and 8 px below it";
    EXPECT_EQ(row->subtitle(), c.subtitle);
    EXPECT_EQ(row->removeButton()->accessibleName(), c.removeTip);
    // QRect::right() is left plus width minus 1, so 349 means the button ends 10 px inside the
    // row's 360 px edge.
    EXPECT_EQ(row->removeButton()->geometry().right(), 360 - 10 - 1);
    const auto* avatar = row->findChild<QBAvatar*>();
    ASSERT_TRUE(avatar);
    EXPECT_EQ(avatar->geometry(), QRect(10, 10, 32, 32));
    // No case draws a status colour on the row's avatar.
    EXPECT_EQ(avatar->params().statusColor, std::nullopt);
    // Only the incoming case has an accept button; the others return null, which is checked before
    // any tap on it.
    ASSERT_EQ(row->acceptButton() != nullptr, c.accept);
    if (c.accept) {
      KitStage::tap(row->acceptButton(), {16, 16});
      EXPECT_EQ(fake.last("acceptFriendRequest").args, QStringList{c.friendship.otherId()});
      // Resolving the accept call frees the row again, so the remove taps below are not swallowed
      // while accept is in flight.
      fake.pending("acceptFriendRequest").resolve();
    }
    // A double click asks once; the buttons take presses again once the answer came.
    KitStage::tap(row->removeButton(), {16, 16});
    // The second tap comes while the first removeFriend is still pending. The accept tap after it
    // is also ignored, which the counts below show.
    KitStage::tap(row->removeButton(), {16, 16});
    if (c.accept) KitStage::tap(row->acceptButton(), {16, 16});
    EXPECT_EQ(fake.count("removeFriend"), 1);
    EXPECT_EQ(fake.count("acceptFriendRequest"), c.accept ? 1 : 0);
    EXPECT_EQ(fake.last("removeFriend").args, QStringList{c.friendship.otherId()});
    // A failure shows nothing and changes nothing.
    fake.pending("removeFriend").reject("permission denied");
    EXPECT_EQ(row->subtitle(), c.subtitle);
    KitStage::tap(row->removeButton(), {16, 16});
    // After the rejection the buttons take presses again, so this tap reaches the service as a
    // second removeFriend call.
    EXPECT_EQ(fake.count("removeFriend"), 2);
  }
}

TEST(SwmFriendRow, LongNameStopsShortOfTheButtons) {
  PendingScreenService fake;
  KitStage stage(QBThemeMode::linenLight, {300, 80}, Qt::white);
  FriendEdge e = edge("x", false, false);
  e.displayName = QString(40, QChar('W'));
  auto* row = new SwmFriendRow(e, fake, &stage.root);
  row->resize(300, 60);
  const QImage img = stage.render();
  const QColor surface = QBTheme::linenLight().surface;
  // Between the text's end and the accept button only the row's own fill shows.
  const int gapLeft = row->acceptButton()->x() - 7, gapRight = row->acceptButton()->x() - 1;
  // The columns from 7 px to 2 px left of the accept button, between y 12 and 39, must show only
  // the surface colour, so even a 40-character name stops at least 7 px before the button.
  for (int x = gapLeft; x < gapRight; ++x)
    for (int y = 12; y < 40; ++y) ASSERT_EQ(QColor(img.pixel(x, y)).rgb(), surface.rgb()) << x << "," << y;
  bool inked = false;
  // Some pixel on row 20 between x 60 and 119 differs from the surface, so the check above cannot
  // pass just because nothing was drawn.
  for (int x = 60; x < 120 && !inked; ++x) inked = QColor(img.pixel(x, 20)).rgb() != surface.rgb();
  EXPECT_TRUE(inked) << "the name is drawn";
}

namespace {
// A window holding an overlay layer with friend rows in it.
struct MenuStage {
  PendingScreenService fake;
  KitStage stage{QBThemeMode::linenLight, {420, 320}};
  // The layer sits at 10,10 in the stage, so layer and stage coordinates differ by 10 px on both
  // axes.
  QWidget* layer = new QWidget(&stage.root);
  QStringList opened;  // whose statistics were asked for

  explicit MenuStage(QSize layerSize = {400, 300}) {
    // Registered before any menu opens; the placement test checks that a menu's chrome ends up as
    // a child of this layer.
    swmSetOverlayLayer(layer);
    layer->setGeometry(QRect(QPoint(10, 10), layerSize));
  }
  SwmFriendContextMenu* wrap(const FriendEdge& e, int y) {
    // The wrapper gets a callback that records the friend's id in opened, a fresh parentless row
    // as its child, and the layer as its parent. Its width is at least 160 px, so a zero-size
    // layer still leaves a row that can be pressed.
    auto* w = new SwmFriendContextMenu(e, [this, e] { opened.append(e.otherId()); }, new SwmFriendRow(e, fake), layer);
    w->setGeometry(0, y, std::max(layer->width(), 160), 60);
    return w;
  }
  void show() {
    stage.render();
    // Handles what rendering and showing queued before any press is sent.
    QApplication::processEvents();
  }
};
}  // namespace

TEST(SwmFriendContextMenu, OpensAtThePointerInsideItsLayer) {
  struct Case {
    const char* why;
    QSize layer;
    QPoint pointer;  // in the layer
    QPoint menuAt;
  };
  // A 160x40 menu that would run past the layer is pulled in to leave 8 px: 400-160-8 = 232 and
  // 300-40-8 = 252. In a 150 px layer, narrower than 160 plus both margins, the left edge goes to
  // 8.
  const Case cases[] = {
      {"where the pointer is", {400, 300}, {50, 30}, {50, 30}},
      {"pulled in from the bottom right", {400, 300}, {395, 295}, {400 - 160 - 8, 300 - 40 - 8}},
      {"layer narrower than the menu and its margins", {150, 300}, {100, 30}, {8, 30}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    MenuStage s(c.layer);
    auto* wrapper = s.wrap(edge("ann", true, false), 0);
    // The wrapper covers the whole layer, so every pointer position in the cases lands on the row.
    wrapper->setGeometry(0, 0, c.layer.width(), c.layer.height());
    s.show();
    // The pointer is given in layer coordinates and mapped into the row's own before the press.
    rightPress(wrapper->child(), wrapper->child()->mapFrom(s.layer, c.pointer));
    ASSERT_TRUE(wrapper->openMenu());
    EXPECT_EQ(wrapper->openMenu()->geometry(), QRect(c.menuAt, QSize(160, 40)));
    // The chrome is parented to the overlay layer rather than to the row or the wrapper.
    EXPECT_EQ(wrapper->openMenu()->chrome()->parentWidget(), s.layer);
  }
}

TEST(SwmFriendContextMenu, OpensNothingForPendingRowsOrALayerWithoutSize) {
  MenuStage s;
  auto* pending = s.wrap(edge("bo", false, false), 0);
  s.show();
  rightPress(pending->child(), {20, 20});
  // A request that is not yet accepted gets no menu at all.
  EXPECT_FALSE(pending->openMenu());

  MenuStage empty(QSize(0, 0));
  auto* friendRow = empty.wrap(edge("ann", true, false), 0);
  empty.show();
  rightPress(friendRow->child(), {20, 20});
  // With a 0x0 layer there is no room to place a menu, so none opens.
  EXPECT_FALSE(friendRow->openMenu());
}

TEST(SwmFriendContextMenu, ClosesOnAPressOutsideOrRunsTheItemAfterClosing) {
  MenuStage s;
  auto* ann = s.wrap(edge("ann", true, false), 0);
  auto* cy = s.wrap(edge("cy", true, false), 200);
  int leftPresses = 0;
  // Counts presses that reach cy's row, to show that a press closing a menu still arrives where it
  // landed.
  struct Counter : QObject {
    int* n;
    explicit Counter(int* n) : n(n) {}
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::MouseButtonPress) ++*n;
      return false;
    }
  } counter(&leftPresses);
  cy->child()->installEventFilter(&counter);
  s.show();

  // A press outside closes without running anything, and still reaches what it landed on.
  rightPress(ann->child(), {20, 20});
  QPointer<SwmContextMenu> first = ann->openMenu();
  ASSERT_TRUE(first);
  QApplication::processEvents();
  KitStage::press(cy->child(), {200, 30});
  EXPECT_FALSE(first && first->isOpen());
  // Exactly one press reached cy's row: closing the menu did not swallow it.
  EXPECT_EQ(leftPresses, 1);
  // Closing by an outside press ran no item, so no statistics were asked for.
  EXPECT_TRUE(s.opened.isEmpty());

  // A second right press on another friend closes the open menu and opens that friend's.
  rightPress(ann->child(), {20, 20});
  QPointer<SwmContextMenu> annMenu = ann->openMenu();
  QApplication::processEvents();
  rightPress(cy->child(), {30, 20});
  EXPECT_FALSE(annMenu && annMenu->isOpen());
  ASSERT_TRUE(cy->openMenu());
  QApplication::processEvents();

  // "View stats" closes the menu and opens the friend's statistics.
  QPointer<SwmContextMenu> cyMenu = cy->openMenu();
  SwmMenuButton* view = cyMenu->chrome()->buttons().value(0);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->item().label, "View stats");
  KitStage::press(view, {20, 20});
  // Items act on release, so the menu is still open between press and release.
  EXPECT_TRUE(cyMenu && cyMenu->isOpen()) << "a press on the menu keeps it open";
  KitStage::release(view, {20, 20});
  EXPECT_EQ(s.opened, QStringList{"cy"});
  EXPECT_FALSE(cyMenu && cyMenu->isOpen());
  QApplication::processEvents();
  // The QPointer is checked again after the event loop has run, so here the menu object itself
  // must be gone.
  EXPECT_FALSE(cyMenu) << "the menu's entry leaves the layer";
  // No SwmMenuChrome stays among the layer's children once the menu has gone.
  for (QWidget* w : s.layer->findChildren<QWidget*>()) EXPECT_FALSE(dynamic_cast<SwmMenuChrome*>(w));
}

TEST(SwmContextMenu, RunsAnItemOnlyAfterTheMenuHasClosed) {
  MenuStage s;
  s.show();
  QPointer<SwmContextMenu> menu;
  bool wasOpen = true;
  int closed = 0;
  menu = SwmContextMenu::open(
      s.layer, s.layer->mapToGlobal(QPoint(40, 40)),
      {{"bar_chart", "One", [&] { wasOpen = menu && menu->isOpen(); }}, {"sync", "Two", [] {}}}, [&] { ++closed; });
  ASSERT_TRUE(menu);
  // Two items give 80 px of height, 40 per item as in the one-item menus. At 40,40 the menu fits
  // inside the 400x300 layer and is not moved.
  EXPECT_EQ(menu->geometry(), QRect(40, 40, 160, 80));
  KitStage::tap(menu->chrome()->buttons().value(0), {20, 20});
  // The item's action ran only after the menu had closed.
  EXPECT_FALSE(wasOpen);
  EXPECT_EQ(closed, 1);
  if (menu) menu->close();  // closing again does nothing more
  // A second close does not call the closed callback again.
  EXPECT_EQ(closed, 1);
}

TEST(SwmButton, KindsAndStatesDrawAndActAsTheyShould) {
  struct Case {
    QBThemeMode look;
    bool primary, enabled, hovered;
    QColor face;  // beside the label
  };
  const QBButtonLooks light = QBTheme::linenLight().swmButtons, dark = QBTheme::linenDark().swmButtons,
                      quorbi = QBTheme::quorbi().swmButtons;
  // Primary faces are vertical gradients, so the face sampled at mid height (y 21 of 42) is
  // compared with the halfway blend of the top and bottom colours.
  auto mid = [](const QBButtonKindLook& k) { return qbLerpColor(k.gradientTop, k.gradientBottom, 0.5); };
  const Case cases[] = {
      {QBThemeMode::linenLight, true, true, false, mid(light.primary)},
      {QBThemeMode::linenDark, true, true, false, mid(dark.primary)},
      {QBThemeMode::quorbi, true, true, false, mid(quorbi.primary)},
      {QBThemeMode::linenLight, false, true, false, light.secondary.fill},
      {QBThemeMode::linenLight, false, true, true, light.secondary.hoverFill},
      {QBThemeMode::linenDark, false, true, true, dark.secondary.hoverFill},
      {QBThemeMode::linenLight, true, false, false, light.disabled->fill},
      {QBThemeMode::quorbi, false, false, false, quorbi.disabled->fill},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << qbThemeModeName(c.look).toStdString() << " primary " << c.primary
                                    << " enabled " << c.enabled << " hovered " << c.hovered);
    KitStage stage(c.look, {200, 100});
    int clicks = 0;
    // A disabled button is built with a null callback rather than with a disabled flag.
    auto* b = swmButton(QBTheme::fromMode(c.look), "Verify", c.enabled ? std::function<void()>([&] { ++clicks; }) : nullptr,
                        c.primary, &stage.root);
    b->setGeometry(40, 30, 120, 42);
    stage.render();
    if (c.hovered) KitStage::hover(b, {60, 21});
    const QImage img = stage.render();
    // Sampled 8 px in from the button's left edge at mid height, in stage coordinates.
    const QColor face(img.pixel(40 + 8, 30 + 21));
    // A summed channel difference of up to 12 lets blending and rounding differ slightly from the
    // theme colour.
    EXPECT_LE(std::abs(face.red() - c.face.red()) + std::abs(face.green() - c.face.green()) +
                  std::abs(face.blue() - c.face.blue()),
              12)
        << face.name().toStdString() << " want " << c.face.name().toStdString();
    KitStage::tap(b, {60, 21});
    EXPECT_EQ(clicks, c.enabled ? 1 : 0);
    KitStage::leave(b);
    // After the pointer leaves, the cursor shape is still expected to show whether the button is
    // enabled.
    EXPECT_EQ(b->cursor().shape(), c.enabled ? Qt::ArrowCursor : Qt::ForbiddenCursor);
  }
}

TEST(SwmButton, PressSinksTheButtonOverATenthOfASecond) {
  KitStage stage(QBThemeMode::linenLight, {200, 100});
  auto* b = swmButton(QBTheme::linenLight(), "Done", [] {}, true, &stage.root);
  b->setGeometry(40, 30, 120, 42);
  const QImage resting = stage.render();
  KitStage::hover(b, {60, 21});
  KitStage::press(b, {60, 21});
  // At 50 ms the press value is already past 0.5, so the curve moves faster early on.
  stage.time.clock.advance(50);
  EXPECT_GT(b->pressValue(), 0.5) << "the kit curve is well past half way at half time";
  EXPECT_LT(b->pressValue(), 1.0);
  // At 110 ms in all, the press value must be exactly 1.0.
  stage.time.clock.advance(60);
  EXPECT_DOUBLE_EQ(b->pressValue(), 1.0);
  const QImage pressed = stage.render();
  // The face moved down by 1.5 px: its top edge row now shows what lay above it.
  EXPECT_NE(QColor(pressed.pixel(100, 30)).rgb(), QColor(resting.pixel(100, 30)).rgb());
  KitStage::release(b, {60, 21});
  // 120 ms after release, the press value must be back to exactly 0.0.
  stage.time.clock.advance(120);
  EXPECT_DOUBLE_EQ(b->pressValue(), 0.0);
}

TEST(SwmInput, FollowsItsControllerAndSubmitsOnEnter) {
  KitStage stage(QBThemeMode::linenLight, {300, 80});
  QBTextController code;
  int submitted = 0;
  // The options ask for 20 px text, a number keyboard and centred text.
  auto* field = new SwmInput(&code, true, "6-digit code", [&] { ++submitted; },
                             {.fontSize = 20, .keyboard = SwmInputOptions::Keyboard::number,
                              .textAlign = Qt::AlignHCenter},
                             &stage.root);
  field->setGeometry(10, 10, 280, 44);
  stage.render();
  QLineEdit* edit = field->lineEdit();
  EXPECT_EQ(edit->placeholderText(), "6-digit code");
  EXPECT_EQ(edit->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
  // The font may be set in pixels or in points; points are turned into pixels at 96 dpi, so 15 pt
  // counts as 20 px.
  EXPECT_NEAR(edit->font().pixelSize() > 0 ? edit->font().pixelSize() : edit->font().pointSizeF() * 96 / 72, 20, 1);
  edit->setFocus();
  QTest::keyClicks(edit, "12ab");
  // Typing goes from the edit to the controller, and letters pass even with the number keyboard.
  EXPECT_EQ(code.text(), "12ab") << "a number keyboard restricts nothing";
  code.setText("4321");
  // Setting the controller's text updates the edit too, so the binding works both ways.
  EXPECT_EQ(edit->text(), "4321");
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_EQ(submitted, 1);
  field->setEnabled(false);
  QTest::keyClick(edit, Qt::Key_Return);
  // While disabled, Return does not submit, so the count stays at one.
  EXPECT_EQ(submitted, 1);
  // The edit's left edge is at least 12 px inside the field.
  EXPECT_GE(edit->geometry().left(), 12) << "12 px inside the box";
}
