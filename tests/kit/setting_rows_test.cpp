// Setting rows and chips: dash segments, chip hit areas, selection fades, card translucency.

#include <gtest/gtest.h>

#include "kit/buttons.h"
#include "kit/form_controls.h"
#include "kit/setting_rows.h"
#include "kit_fixture.h"

namespace {

// Each case feeds a contour length to dashSegments and lists the expected dash spans. Dashes are 4
// long and start every 7, so the gap is 3. The last dash is cut at the length: for length 10 the
// second dash runs 7 to 10, and length 3 gives one short dash. Length 0 gives no segments.
TEST(Dashes, SegmentsAlongAContour) {
  using Seg = std::pair<qreal, qreal>;
  struct Case {
    qreal length;
    QList<Seg> segments;
  } cases[] = {
      {20, {{0, 4}, {7, 11}, {14, 18}}},
      {10, {{0, 4}, {7, 10}}},
      {3, {{0, 3}}},
      {0, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(DashedRRectPainter::dashSegments(c.length), c.segments) << c.length;
  // shouldRepaint is false for an equal painter and true when only the stroke width or only the
  // colour differs. The shared 999 stays fixed so that neither of those changes is masked.
  const DashedRRectPainter a{Qt::red, 999, 1};
  EXPECT_FALSE(a.shouldRepaint(DashedRRectPainter{Qt::red, 999, 1}));
  EXPECT_TRUE(a.shouldRepaint(DashedRRectPainter{Qt::red, 999, 2}));
  EXPECT_TRUE(a.shouldRepaint(DashedRRectPainter{Qt::blue, 999, 1}));
}

TEST(Chips, AddChipDashesFollowTheLookAndTheSize) {
  KitStage stage(QBThemeMode::quorbi, {300, 100}, Qt::white);
  auto* add = new QBChipAdd({}, &stage.root);
  // The chip's dash stroke width is taken from the active look's setting-row outline width.
  EXPECT_EQ(add->dashPainter().strokeWidth, QBTheme::quorbi().settingRows.outlineWidth);
  add->setGeometry(10, 10, 60, 28);
  const QImage small = stage.render();
  add->setGeometry(10, 10, 120, 28);
  const QImage wide = stage.render();
  // Along the top edge, dashes and gaps alternate; the wider chip has dashes further right.
  int inked = 0, blank = 0;
  // Row 11 is one pixel inside the chip's top edge at y 10. Over 20 columns, more than four inked
  // and more than four blank pixels show dashes alternating with gaps rather than a solid line.
  for (int x = 30; x < 50; ++x) (small.pixel(x, 11) != qRgb(255, 255, 255) ? inked : blank)++;
  EXPECT_GT(inked, 4);
  EXPECT_GT(blank, 4);
  bool beyond = false;
  // Columns 90 to 109 lie past the small chip's right edge at 70 but inside the wide chip, which
  // reaches 130. Ink there shows the dashes were laid out again for the new width.
  for (int x = 90; x < 110; ++x) beyond |= wide.pixel(x, 11) != qRgb(255, 255, 255);
  EXPECT_TRUE(beyond);
}

TEST(Chips, OnlyTheRemoveButtonReacts) {
  KitStage stage(QBThemeMode::linenLight);
  int removed = 0;
  auto* chip = new QBChip(QStringLiteral("pubmed.gov"), [&] { ++removed; }, &stage.root);
  chip->setGeometry(10, 10, chip->sizeHint().width(), 28);
  stage.render();
  // The hover and tap at (14, 14) land on the label. Neither sets the hover state nor fires the
  // remove callback.
  KitStage::hover(chip, QPointF(14, 14));  // over the label
  EXPECT_FALSE(chip->hovered());
  KitStage::tap(chip, QPointF(14, 14));
  EXPECT_EQ(removed, 0);
  // Only a point inside removeButtonRect both hovers the chip and calls the callback, once per
  // tap.
  const QPointF button = chip->removeButtonRect().center();
  KitStage::hover(chip, button);
  EXPECT_TRUE(chip->hovered());
  KitStage::tap(chip, button);
  EXPECT_EQ(removed, 1);
}

// The chips' offset shadow is their look's: taken from the quorbi look's record, or given to a
// linen look's, the chips follow.
TEST(Chips, TheOffsetShadowIsTheLooks) {
  QBTheme unshaded = QBTheme::quorbi();
  unshaded.settingRows.chipSolidShadow.reset();
  QBTheme shaded = QBTheme::linenLight();
  shaded.settingRows.chipSolidShadow = QPointF(1.5, 1.5);
  // The list covers the two stock looks, plus each one with its chipSolidShadow switched to the
  // opposite state. Both chip kinds must then follow the record rather than the look's mode.
  for (const QBTheme& t : {QBTheme::quorbi(), unshaded, QBTheme::linenLight(), shaded}) {
    SCOPED_TRACE(qPrintable(qbThemeModeName(t.mode)));
    KitStage stage(t.mode, {200, 90}, Qt::white);
    QBTheme::attach(&stage.root, t);
    auto* word = new QBChip(QStringLiteral("pubmed.gov"), {}, &stage.root);
    word->setGeometry(10, 10, word->sizeHint().width(), 28);
    auto* field = new SmartContextFieldChip(QStringLiteral("Medicine"), false, {}, &stage.root);
    field->setGeometry(10, 50, field->sizeHint().width(), 28);
    const QImage img = stage.render();
    for (QWidget* chip : {static_cast<QWidget*>(word), static_cast<QWidget*>(field)}) {
      // Just below the chip's bottom edge, halfway along.
      const QRgb below = img.pixel(chip->geometry().center().x(), chip->geometry().bottom() + 2);
      // The pixel two rows under the chip's bottom edge on a white stage is non-white exactly when
      // the look has a shadow offset.
      EXPECT_EQ(below != qRgb(255, 255, 255), t.settingRows.chipSolidShadow.has_value()) << std::hex << below;
    }
  }
}

TEST(Chips, FieldChipSelectionColoursAndCheckFade) {
  // These colour checks are computed straight from the theme record, with no widget involved.
  const auto dark = SmartContextFieldChip::colors(QBTheme::linenDark(), true, false);
  EXPECT_EQ(dark.fill.rgba(), 0xFFE8854Au);
  EXPECT_EQ(dark.content, QColor(Qt::white));
  EXPECT_EQ(SmartContextFieldChip::colors(QBTheme::quorbi(), true, false).fill.rgba(), 0xFFF2B257u);
  EXPECT_EQ(SmartContextFieldChip::colors(QBTheme::linenLight(), false, true).outline.rgba(), 0xFFC9B791u);

  KitStage stage(QBThemeMode::linenDark);
  auto* chip = new SmartContextFieldChip(QStringLiteral("Medicine"), true, {}, &stage.root);
  const int selectedWidth = chip->sizeHint().width();
  chip->setSelected(false);
  // The check fades over time instead of vanishing: at 60 ticks it is partway, and by 130 it is
  // fully gone.
  stage.time.clock.advance(60);
  EXPECT_GT(chip->checkOpacity(), 0.0);
  EXPECT_LT(chip->checkOpacity(), 1.0);
  stage.time.clock.advance(70);
  EXPECT_EQ(chip->checkOpacity(), 0.0);
  // Once deselected, the chip asks for less width than it did when selected.
  EXPECT_LT(chip->sizeHint().width(), selectedWidth);
}

TEST(Rows, CardShowsThePageThroughItsSurface) {
  KitStage stage(QBThemeMode::linenDark, {400, 200}, Qt::black);
  auto* card = new SettingCard(QStringLiteral("Timer"), nullptr, &stage.root);
  card->setGeometry(10, 10, 380, 180);
  const QImage img = stage.render();
  const QColor s = QBTheme::linenDark().surface;
  const qreal opacity = QBTheme::linenDark().settingRows.cardFillOpacity;
  ASSERT_LT(opacity, 1);
  // On a black stage, a fill drawn at partial opacity yields each channel as surface times
  // opacity, within rounding. The sample sits inside the card near its bottom.
  const QRgb got = img.pixel(200, 170);
  EXPECT_NEAR(qRed(got), s.red() * opacity, 1.5);
  EXPECT_NEAR(qBlue(got), s.blue() * opacity, 1.5);
  // The quorbi look's card fill is fully opaque.
  EXPECT_EQ(SettingCard::fill(QBTheme::quorbi()).alpha(), 255);
}

TEST(Rows, FileRowButtonsAndSubtext) {
  KitStage stage(QBThemeMode::linenLight, {500, 120});
  QBTextController path(QStringLiteral("sounds/chime.wav"));
  int browse = 0, reset = 0;
  auto* plain = new FileRow(QStringLiteral("Warning sound"), &path, [&] { ++browse; }, [&] { ++reset; }, {}, &stage.root);
  auto* withSub = new FileRow(QStringLiteral("Background"), &path, {}, {}, QStringLiteral("Leave empty"), &stage.root);
  EXPECT_LT(plain->sizeHint().height(), withSub->sizeHint().height());
  plain->setGeometry(0, 0, 500, plain->sizeHint().height());
  stage.render();
  KitStage::tap(plain->browseButton(), QPointF(10, 10));
  KitStage::tap(plain->defaultButton(), QPointF(10, 10));
  EXPECT_EQ(browse, 1);
  EXPECT_EQ(reset, 1);
  const QBSettingRowLook& look = QBTheme::linenLight().settingRows;
  // QRect::right is inclusive, hence the +1. Field, gap and both buttons with the gap between them
  // must add up to exactly the 500-px row.
  EXPECT_EQ(plain->field()->geometry().right() + 1 + look.fileFieldRightGap + 2 * look.fileButtonWidth + look.fileButtonGap,
            500);
  // The default button is flush with the row's right edge.
  EXPECT_EQ(plain->defaultButton()->geometry().right() + 1, 500);
}

}  // namespace
