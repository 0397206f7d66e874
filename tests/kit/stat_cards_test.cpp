// Statistics cards: sparkline geometry and repaint rule, bar colours, profile summaries.

#include <gtest/gtest.h>

#include "kit/stat_cards.h"
#include "kit_fixture.h"

namespace {

TEST(Sparkline, PointsTable) {
  struct Case {
    QList<int> values;
    qreal w, h;
    QList<QPointF> points;
  } cases[] = {
      {{}, 200, 56, {}},
      {{5}, 200, 56, {{0, 3}}},
      {{0, 0, 0}, 200, 56, {{0, 53}, {100, 53}, {200, 53}}},
      {{2, 4}, 100, 56, {{0, 28}, {100, 3}}},
      {{-2, 1}, 100, 56, {{0, 153}, {100, 3}}},  // below zero falls under the box
  };
  // Points are spread evenly across the width. The largest value maps to y 3 and zero maps to h −
  // 3, here 53. For {2, 4}, 4 lands at y 3 and 2 halfway down at 28. Negative values extend past
  // the bottom: for {-2, 1}, −2 lands at 53 + 2·50 = 153. A single value sits at (0, 3), and an
  // empty list gives no points.
  for (const auto& c : cases) EXPECT_EQ(Sparkline::points(c.values, c.w, c.h), c.points);
}

TEST(Sparkline, PathsBendAtTheDataAndEndOnTheLastValue) {
  const QList<QPointF> pts = Sparkline::points({2, 4}, 100, 56);
  const QPainterPath line = Sparkline::linePath(pts);
  // moveTo, the quadratic as a cubic (two controls + end), lineTo.
  ASSERT_EQ(line.elementCount(), 5);
  EXPECT_EQ(QPointF(line.elementAt(0)), QPointF(0, 28));
  EXPECT_EQ(QPointF(line.elementAt(1)), QPointF(0, 28));     // control at the previous point
  EXPECT_EQ(QPointF(line.elementAt(3)), QPointF(50, 15.5));  // end: the midpoint
  EXPECT_EQ(QPointF(line.elementAt(4)), QPointF(100, 3));
  EXPECT_TRUE(line.elementAt(4).isLineTo());

  // With one point, the fill closes the line down to the bottom corners, giving a triangle through
  // (0, 3), (200, 56) and (0, 56).
  const QPainterPath single = Sparkline::fillPath(Sparkline::linePath(Sparkline::points({5}, 200, 56)), 200, 56);
  const QPolygonF triangle = single.toFillPolygon();
  EXPECT_TRUE(triangle.contains(QPointF(0, 3)));
  EXPECT_TRUE(triangle.contains(QPointF(200, 56)));
  EXPECT_TRUE(triangle.contains(QPointF(0, 56)));
}

TEST(Sparkline, RepaintsOnlyForNewContentOrColours) {
  KitStage stage(QBThemeMode::linenLight);
  auto* s = new Sparkline({1, 2, 3}, 56, &stage.root);
  // Setting identical values does not request a repaint.
  s->setValues(QList<int>{1, 2, 3});
  EXPECT_EQ(s->repaintRequests(), 0u);
  s->setValues({1, 2, 4});
  EXPECT_EQ(s->repaintRequests(), 1u);
  QBTheme::attach(&stage.root, QBTheme::linenDark());
  // The values are unchanged, but the attached theme's colours are new, so a repaint is requested.
  s->setValues({1, 2, 4});
  EXPECT_EQ(s->repaintRequests(), 2u);
}

TEST(Sparkline, DrawsDotAtTheLastValue) {
  KitStage stage(QBThemeMode::linenLight);
  auto* s = new Sparkline({0, 0, 0}, 56, &stage.root);
  s->setGeometry(10, 10, 200, 56);
  const QImage img = stage.render();
  EXPECT_EQ(img.pixel(10 + 198, 10 + 53), QBTheme::linenLight().accentStrong.rgba());
  // The grey stage colour shows through, because no fill is drawn above a line lying at zero.
  EXPECT_EQ(img.pixel(10 + 100, 10 + 20), qRgb(0x80, 0x80, 0x80));  // nothing above a flat zero line
}

// The dot at the right end is drawn whole, inside the line's box.
TEST(Sparkline, TheEndDotIsWhole) {
  KitStage stage(QBThemeMode::linenLight);
  auto* s = new Sparkline({0, 0, 3}, 56, &stage.root);
  s->setGeometry(10, 10, 200, 56);
  const QImage img = stage.render();
  const QRgb dot = QBTheme::linenLight().accentStrong.rgba();
  // Its top, 2 px above its centre at 3 px in from the right and 3 px down.
  EXPECT_EQ(img.pixel(10 + 197, 10 + 1), dot);
  // Column 200 is the first one outside the 200-wide box.
  EXPECT_EQ(img.pixel(10 + 200, 10 + 3), qRgb(0x80, 0x80, 0x80)) << "nothing right of the box";
}

TEST(Cards, BarColoursAndProfileSummaries) {
  // With first argument 1 the bar is opaque; with 3 its alpha comes from the look's barOpacity.
  EXPECT_EQ(DistractionBarRow::barColor(QBTheme::linenDark(), 1).alpha(), 255);
  for (const QBTheme& t : {QBTheme::linenDark(), QBTheme::quorbi()})
    EXPECT_EQ(DistractionBarRow::barColor(t, 3).alpha(), qbAlpha(t.statCards.barOpacity));
  ProfileRowValues p{.name = QStringLiteral("Deep work"), .studyMinutes = 25, .breakMinutes = 5};
  // Parts are joined with a middle dot. A zero term count is left out, a count of 1 takes "word",
  // and larger counts take "words".
  EXPECT_EQ(ProfileRow::summary(p), QStringLiteral("Study 25m \u00B7 Break 5m"));
  p.allowedTermCount = 1;
  EXPECT_EQ(ProfileRow::summary(p), QStringLiteral("Study 25m \u00B7 Break 5m \u00B7 1 word"));
  p.allowedTermCount = 2;
  EXPECT_TRUE(ProfileRow::summary(p).endsWith(QStringLiteral("2 words")));
}

TEST(Cards, DistractionBarClampsAndAnimates) {
  KitStage stage(QBThemeMode::linenLight);
  // The fraction 1.7 is clamped to 1.0 and shown at once, with no animation on construction.
  auto* row = new DistractionBarRow(1, QStringLiteral("Browser"), QStringLiteral("12m"), 1.7, &stage.root);
  EXPECT_EQ(row->shownFraction(), 1.0);
  row->setFraction(0.5);
  // The change to 0.5 animates: at 100 ticks it has not arrived, and by 200 it has.
  stage.time.clock.advance(100);
  EXPECT_GT(row->shownFraction(), 0.5);
  stage.time.clock.advance(100);
  EXPECT_EQ(row->shownFraction(), 0.5);
}

TEST(Cards, ProfileRowTapsAndEdits) {
  KitStage stage(QBThemeMode::linenLight, {400, 100});
  int taps = 0, edits = 0;
  auto* row = new ProfileRow(ProfileRowValues{}, true, true, [&] { ++taps; }, [&] { ++edits; }, &stage.root);
  row->setGeometry(0, 0, 360, 58);
  stage.render();
  // Each callback fires once, so tapping the edit button does not also count as a tap on the row.
  KitStage::tap(row, QPointF(40, 20));
  KitStage::tap(row->editButton(), QPointF(10, 10));
  EXPECT_EQ(taps, 1);
  EXPECT_EQ(edits, 1);
}

// The tile's offset shadow is its look's: the quorbi look's, or one a look's record is given.
TEST(Cards, StatTileDrawsTheSolidShadowItsLookGives) {
  QBTheme unshaded = QBTheme::quorbi();
  unshaded.statCards.tileSolidShadow.reset();
  QBTheme shaded = QBTheme::linenLight();
  shaded.statCards.tileSolidShadow = QPointF(3, 3);
  const QRgb stageColour = qRgb(0x80, 0x80, 0x80);
  for (const QBTheme& t : {QBTheme::quorbi(), unshaded, QBTheme::linenLight(), shaded}) {
    SCOPED_TRACE(qPrintable(qbThemeModeName(t.mode)));
    KitStage stage(t.mode);
    QBTheme::attach(&stage.root, t);
    auto* tile = new StatTile(QStringLiteral("timer"), QStringLiteral("12"), QStringLiteral("Study blocks"), &stage.root);
    tile->setGeometry(20, 20, 150, 80);
    const QImage img = stage.render();
    // The tile's right edge is at column 169. The pixel at 171 is ink only when the look casts a
    // shadow, and 174 lies past the 3-px offset, so the stage colour shows there.
    EXPECT_EQ(img.pixel(20 + 150 + 1, 20 + 40), t.statCards.tileSolidShadow ? t.ink.rgba() : stageColour);
    EXPECT_EQ(img.pixel(20 + 150 + 4, 20 + 40), stageColour);
  }
}

}  // namespace
