// Form controls: stepping, focus-node ownership, toggle and tab geometry, a few pixels.

#include <gtest/gtest.h>

#include <QGraphicsOpacityEffect>
#include <QLineEdit>
#include <QTest>

#include "kit/form_controls.h"
#include "kit_fixture.h"

namespace {

// Tests the kit's form controls: the number row's text stepping as a pure function and through its
// arrow buttons, text-field focus-node ownership, toggle geometry and colours, the segmented tab
// bar's thumb and taps, and the light/dark selector's pixels. Widget tests build a KitStage,
// render it and drive it with taps and its clock. Every control reports user choices to a callback
// and leaves its shown value to the caller, so tests read what was asked rather than what changed.
// The last test checks that an opacity effect on the control itself fades its glow like one on its
// parent.
TEST(NumberRow, SteppingTable) {
  struct Case {
    const char* text;
    int d;
    qint64 minimum;
    const char* result;
  } cases[] = {
      {" 7 ", 1, 1, "8"}, {" 7 ", -1, 1, "6"}, {"abc", 1, 1, "2"}, {"abc", -1, 1, "1"},
      {"1", -1, 1, "1"},  {"-5", 1, 1, "1"},   {"500", 1, 0, "501"}, {"0x1F", 1, 0, "32"},
      {"", 1, 5, "6"},    {"2.5", 1, 1, "2"},
      {"9223372036854775807", 1, 0, "9223372036854775807"},  // stays at the largest, never wraps
      {"99999999999999999999", 1, 3, "4"},                   // out of range reads as not a number
  };
  // Rows show the rules: text is trimmed (" 7 " goes to 8), unreadable text reads as the minimum
  // ("" with minimum 5 gives 6, "abc" down clamps to 1), results never fall below the minimum
  // ("-5" + 1 gives 1), hex is read ("0x1F" + 1 gives 32), and a fraction or a value too large
  // reads as not a number.
  for (const auto& c : cases)
    EXPECT_EQ(NumberRow::stepped(QString::fromLatin1(c.text), c.d, c.minimum), QString::fromLatin1(c.result))
        << c.text << " " << c.d;
}

TEST(NumberRow, ArrowsWriteTheControllerAndPutTheCaretLast) {
  KitStage stage(QBThemeMode::linenLight, {500, 60});
  QBTextController controller(QStringLiteral("  9"));
  auto* row = new NumberRow(QStringLiteral("Study"), QStringLiteral("minutes per block"), &controller,
                            QStringLiteral("min"), 1, &stage.root);
  row->setGeometry(0, 10, 500, 40);
  stage.render();
  // "  9" steps to "10" and the caret lands at 2, the end of the new text, in both the controller
  // and the line edit.
  KitStage::tap(row->upArrow(), QPointF(5, 5));
  EXPECT_EQ(controller.text(), QStringLiteral("10"));
  EXPECT_EQ(controller.cursorPosition(), 2);
  EXPECT_EQ(row->lineEdit()->text(), QStringLiteral("10"));
  EXPECT_EQ(row->lineEdit()->cursorPosition(), 2);
  KitStage::tap(row->downArrow(), QPointF(5, 5));
  EXPECT_EQ(controller.text(), QStringLiteral("9"));
}

TEST(TextField, OwnsAFocusNodeOnlyWhenNonePassed) {
  KitStage stage(QBThemeMode::linenLight);
  QBTextController controller;
  auto* field = new QuorbiTextField(&controller, {}, &stage.root);
  EXPECT_TRUE(field->ownsFocusNode());
  // QPointer turns null once the owned node is deleted, which shows the field frees it when given
  // another.
  QPointer<QBFocusNode> owned = field->focusNode();
  QBFocusNode mine;
  field->setFocusNode(&mine);
  EXPECT_TRUE(owned.isNull()) << "owned node released";
  EXPECT_FALSE(field->ownsFocusNode());
  mine.setHasFocus(true);
  EXPECT_TRUE(field->focused());
  // Passing null makes the field create and own a fresh node, disconnecting it from mine.
  field->setFocusNode(nullptr);
  EXPECT_TRUE(field->ownsFocusNode());
  EXPECT_NE(field->focusNode(), &mine);
  EXPECT_FALSE(field->focused());
  mine.setHasFocus(false);  // no longer listened to
  // Typing goes into the caller's controller.
  field->lineEdit()->setFocus();
  QTest::keyClicks(field->lineEdit(), QStringLiteral("abc"));
  EXPECT_EQ(controller.text(), QStringLiteral("abc"));
}

TEST(Toggle, GeometryAndColours) {
  const QBSwitchLook& light = QBTheme::linenLight().switches.setting;
  // At value 0 the 18 px knob sits at x 2; at value 1 it has moved 18 px to x 20.
  EXPECT_EQ(QBToggle::knobRect(light, 0), QRectF(2, 2, 18, 18));
  EXPECT_EQ(QBToggle::knobRect(light, 1), QRectF(20, 2, 18, 18));
  EXPECT_EQ(QBToggle::trackColor(QBTheme::quorbi().switches.setting, false, {}).rgba(), 0xFFEAD6ABu);
  EXPECT_EQ(QBToggle::trackColor(light, false, {}).rgba(), 0xFFC9B791u);
  EXPECT_EQ(QBToggle::trackColor(QBTheme::linenDark().switches.setting, true, {}).rgba(), 0xFFF4D26Bu);
  // An explicit colour overrides the look's track colour.
  EXPECT_EQ(QBToggle::trackColor(QBTheme::linenDark().switches.setting, true, QColor(Qt::red)), QColor(Qt::red));
}

TEST(Toggle, QuorbiOffPixelsAndTapAsksForTheOpposite) {
  KitStage stage(QBThemeMode::quorbi);
  std::vector<bool> asked;
  auto* toggle = new QBToggle(false, [&](bool v) { asked.push_back(v); }, {}, &stage.root);
  toggle->move(100, 100);
  const QImage img = stage.render();
  EXPECT_EQ(img.pixel(100 + 32, 100 + 11), 0xFFEAD6ABu);    // track right of the knob
  EXPECT_EQ(img.pixel(100 + 11, 100 + 11), 0xFFFFFAECu);    // knob at left 2
  EXPECT_EQ(img.pixel(100 + 20, 100 - 1), 0xFF3A1F08u);     // 2 px ink rim
  KitStage::tap(toggle, QPointF(10, 10));
  EXPECT_EQ(asked, std::vector<bool>{true});
  // The tap only asks for true through the callback; the shown value changes when the caller calls
  // setValue.
  EXPECT_FALSE(toggle->value());  // the caller owns the value
  toggle->setValue(true);
  stage.time.clock.advance(100);
  const QImage mid = stage.render();
  stage.time.clock.advance(100);
  const QImage on = stage.render();
  // At 100 ms the knob is still moving, so its old spot differs from the finished state.
  EXPECT_NE(mid.pixel(100 + 11, 100 + 11), on.pixel(100 + 11, 100 + 11));
  // Pixel x 29 lies inside the knob's 18 px span starting at 20.
  EXPECT_EQ(on.pixel(100 + 29, 100 + 11), 0xFFFFFAECu);  // knob at left 20
}

TEST(SegmentedTabBar, ThumbGeometryAndTaps) {
  // For a 312 px bar, tab 2's thumb is 100 wide, 36 high and starts at x 208.
  const QRectF media = SegmentedTabBar::thumbRect(312, 2);
  EXPECT_EQ(media.width(), 100);
  EXPECT_EQ(media.left() - 4, 204);
  EXPECT_EQ(media.height(), 36);
  KitStage stage(QBThemeMode::linenLight, {400, 100});
  std::vector<CustomizeTab> got;
  auto* bar = new SegmentedTabBar(CustomizeTab::timer, [&](CustomizeTab t) { got.push_back(t); }, &stage.root);
  bar->setGeometry(0, 0, 312, 44);
  stage.render();
  // Tapping tab 1 while timer is current reports focusGuard; the bar's current tab is left to the
  // caller.
  KitStage::tap(bar->tab(1), QPointF(10, 10));
  EXPECT_EQ(got, std::vector<CustomizeTab>{CustomizeTab::focusGuard});
}

TEST(LightDark, DarkValueInLinenLightPutsTheOrangeThumbRight) {
  KitStage stage(QBThemeMode::linenLight);
  std::vector<QString> got;
  auto* seg = new LightDarkSegmented(QStringLiteral("dark"), [&](QString v) { got.push_back(v); }, &stage.root);
  seg->move(50, 50);
  const QImage img = stage.render();
  // The right half's sample is 3 + 64 + 6 px in from the control's left edge; the same offset
  // without 64 lands in the left half.
  EXPECT_EQ(img.pixel(50 + 3 + 64 + 6, 50 + 17), 0xFFE8854Au);
  EXPECT_NE(img.pixel(50 + 3 + 6, 50 + 17), 0xFFE8854Au);
  EXPECT_EQ(LightDarkSegmented::selectedTextColor(QBTheme::linenLight()), QColor(Qt::white));
  KitStage::tap(seg, QPointF(100, 17));  // already selected: reported anyway
  KitStage::tap(seg, QPointF(20, 17));
  // The first tap hits the already selected right half and still reports "dark"; the second, in
  // the left half, reports "light".
  EXPECT_EQ(got, (std::vector<QString>{QStringLiteral("dark"), QStringLiteral("light")}));
}

// A control faded by an opacity effect of its own, its glow and shadow with it, shows as one
// inside a faded block does.
TEST(LightDark, FadedByItsOwnEffectItsGlowFadesToo) {
  auto fade = [](QWidget* w) {
    auto* effect = new QGraphicsOpacityEffect(w);
    effect->setOpacity(0.45);
    w->setGraphicsEffect(effect);
  };
  // The same scene is rendered twice, with the effect on the control or on a full-size parent
  // block, and cropped with 20 px of margin to take in the glow.
  auto faded = [&](bool itself) {
    KitStage stage(QBThemeMode::quorbi);
    auto* block = new QWidget(&stage.root);
    block->setGeometry(stage.root.rect());
    auto* seg = new LightDarkSegmented(QStringLiteral("light"), {}, block);
    seg->move(90, 80);
    fade(itself ? static_cast<QWidget*>(seg) : block);
    return stage.render().copy(QRect(seg->geometry()).adjusted(-20, -20, 20, 20));
  };
  const QImage alone = faded(true), inBlock = faded(false);
  int most = 0;
  for (int y = 0; y < alone.height(); ++y)
    for (int x = 0; x < alone.width(); ++x) {
      const QRgb a = alone.pixel(x, y), b = inBlock.pixel(x, y);
      // The largest difference in any colour channel over the crop must stay within 2 levels.
      most = std::max({most, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
    }
  EXPECT_LE(most, 2);
}

}  // namespace
