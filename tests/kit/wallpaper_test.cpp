// Linen wallpaper: design-space fit, sun and moon paths, sweeps and the repaint rule.

#include <gtest/gtest.h>

#include "kit/linen_wallpaper.h"
#include "kit_fixture.h"

namespace {

using Body = QBLinenWallpaperPainter::Body;

TEST(Wallpaper, DesignTransformCoversTheArea) {
  struct Case {
    QSizeF size;
    qreal scale;
    QPointF translation;
  } cases[] = {
      {{2000, 600}, 2, {0, -300}}, {{800, 960}, 1.6, {-400, 0}}, {{1000, 600}, 1, {0, 0}}, {{500, 300}, 0.5, {0, 0}}};
  for (const auto& c : cases) {
    const QTransform t = QBLinenWallpaperPainter::designTransform(c.size);
    EXPECT_DOUBLE_EQ(t.m11(), c.scale);
    EXPECT_DOUBLE_EQ(t.m22(), c.scale);
    EXPECT_NEAR(t.dx(), c.translation.x(), 1e-9);
    EXPECT_NEAR(t.dy(), c.translation.y(), 1e-9);
  }
}

TEST(Wallpaper, SunAndMoonPositions) {
  using P = QBLinenWallpaperPainter;
  EXPECT_EQ(P::bodies(SweepDirection::rest, 1, false), (QList<Body>{{false, {760, 240}, 120}}));
  EXPECT_EQ(P::bodies(SweepDirection::rest, 1, true).front().centre, QPointF(760, 240));
  EXPECT_TRUE(P::bodies(SweepDirection::rest, 1, true).front().moon);
  const auto start = P::bodies(SweepDirection::toDark, 0, true);
  EXPECT_EQ(start, (QList<Body>{{false, {760, 240}, 120}, {true, {870, 510}, 70}}));
  const auto end = P::bodies(SweepDirection::toDark, 1, true);
  EXPECT_EQ(end, (QList<Body>{{false, {-120, 460}, 100}, {true, {760, 240}, 70}}));
  const auto light = P::bodies(SweepDirection::toLight, 0.5, false);
  ASSERT_EQ(light.size(), 2);
  EXPECT_TRUE(light[0].moon);  // the setting moon first, the rising sun over it
  EXPECT_EQ(light[0].centre, P::bezier({760, 240}, {500, -100}, {-120, 460}, 0.5));
  EXPECT_EQ(light[1].centre, QPointF(0.25 * 850 + 0.5 * 870 + 0.25 * 760, 0.25 * 460 + 0.5 * 340 + 0.25 * 240));
}

TEST(Wallpaper, SweepFlipAndRest) {
  KitStage stage(QBThemeMode::linenLight, {1000, 600});
  auto* w = new QBLinenWallpaper(true, 1800, &stage.root);
  w->setGeometry(0, 0, 1000, 600);
  EXPECT_EQ(w->direction(), SweepDirection::rest);
  EXPECT_EQ(w->currentPainter().palette, LinenWallpaperPalette::dark());
  const QImage night = stage.render();
  EXPECT_GT(qRed(night.pixel(700, 240)), 0xC0);  // the lit side of the moon, not the dusk sky
  EXPECT_EQ(night.pixel(100, 50), LinenWallpaperPalette::dark()->sky.rgba());

  // At rest nothing is rebuilt into a repaint.
  stage.time.clock.advance(1000);
  EXPECT_EQ(w->repaintRequests(), 0u);

  w->setDark(false);
  EXPECT_EQ(w->direction(), SweepDirection::toLight);
  stage.time.clock.advance(900);
  EXPECT_GT(w->repaintRequests(), 10u);
  const qreal halfway = w->currentPainter().eased;
  EXPECT_GT(halfway, 0.3);
  EXPECT_LT(halfway, 0.7);
  // Back to dark halfway: the sweep to dark starts from its beginning and the light palette.
  w->setDark(true);
  EXPECT_EQ(w->direction(), SweepDirection::toDark);
  EXPECT_EQ(w->currentPainter().eased, 0.0);
  EXPECT_EQ(*w->currentPainter().palette, *LinenWallpaperPalette::light());
  stage.time.clock.advance(1790);
  EXPECT_EQ(w->direction(), SweepDirection::toDark);
  stage.time.clock.advance(30);  // the frame after the end
  EXPECT_EQ(w->direction(), SweepDirection::rest);
  EXPECT_EQ(w->currentPainter().palette, LinenWallpaperPalette::dark());
}

TEST(Wallpaper, PaletteBlend) {
  const auto mid = LinenWallpaperPalette::lerp(*LinenWallpaperPalette::light(), *LinenWallpaperPalette::dark(), 0.5);
  EXPECT_EQ(mid.sky, QColor((0xF4 + 0x3D + 1) / 2, (0xEC + 0x33 + 1) / 2, (0xDF + 0x40 + 1) / 2));
  EXPECT_EQ(mid.bandUpper, LinenWallpaperPalette::dark()->bandUpper);
}

}  // namespace
