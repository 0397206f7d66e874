// Painting costs of the kit: a frosted 760 x 580 panel over a changing or still backdrop,
// and blurred shadows from the cache.

#include <QImage>
#include <QPainter>

#include "../offscreen_bench.h"
#include "kit/frosted_panel.h"
#include "kit/linen_wallpaper.h"
#include "kit/qb_paint.h"

namespace {

struct FrostedScene {
  FrostedScene() {
    QBAnimationClock::setCurrent(&clock);
    QBTheme::buildThemeData(QBThemeMode::linenLight).applyTo(&root);
    wallpaper = new QBLinenWallpaper(false, 1800, &root);
    wallpaper->setGeometry(0, 0, 1000, 700);
    FrostedPanel::Params p;
    p.width = 760;
    p.height = 580;
    p.blurSigma = 24;
    panel = new FrostedPanel(nullptr, p, &root);
    panel->move(120, 60);
    offscreen::show(root, QSize(1000, 700));
    target = QImage(panel->size(), QImage::Format_ARGB32_Premultiplied);
  }
  ~FrostedScene() { QBAnimationClock::setCurrent(nullptr); }
  QBManualClock clock;
  QWidget root;
  QBLinenWallpaper* wallpaper;
  FrostedPanel* panel;
  QImage target;
};

// Each frame the wallpaper sweeps on, so the backdrop is captured and blurred again.
void BM_FrostedPanelChangingBackdrop(benchmark::State& state) {
  FrostedScene scene;
  bool dark = false;
  for (auto _ : state) {
    state.PauseTiming();
    if (!scene.wallpaper->currentPainter().raw || scene.wallpaper->direction() == SweepDirection::rest) {
      dark = !dark;
      scene.wallpaper->setDark(dark);
    }
    scene.clock.advance(16);
    state.ResumeTiming();
    scene.panel->render(&scene.target);
  }
  state.counters["blurs"] = static_cast<double>(scene.panel->blurCount());
}
BENCHMARK(BM_FrostedPanelChangingBackdrop)->Unit(benchmark::kMillisecond);

// A still backdrop: the cached blur is drawn, nothing is captured.
void BM_FrostedPanelStillBackdrop(benchmark::State& state) {
  FrostedScene scene;
  for (auto _ : state) scene.panel->render(&scene.target);
  state.counters["blurs"] = static_cast<double>(scene.panel->blurCount());
}
BENCHMARK(BM_FrostedPanelStillBackdrop)->Unit(benchmark::kMillisecond);

// A button's glow drawn from the cache.
void BM_CachedShadowButton(benchmark::State& state) {
  QImage img(200, 120, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::white);
  const QBBoxShadow glow{QColor::fromRgba(0x8CE89B3F), {0, 6}, 14, -4};
  QPainter p(&img);
  qbPaintShadow(p, QRectF(40, 40, 120, 40), 14, glow);
  for (auto _ : state) qbPaintShadow(p, QRectF(40, 40, 120, 40), 14, glow);
}
BENCHMARK(BM_CachedShadowButton)->Unit(benchmark::kMicrosecond);

// The large panel shadow: the cache lookup alone, and lookup plus drawing.
void BM_CachedShadowLargeLookup(benchmark::State& state) {
  const QBBoxShadow s = QBTheme::linenLight().shadowLarge.front();
  QBShadowCache::instance().shadow(QSizeF(760, 580), 20, s.spreadRadius, qbSigmaForBlur(s.blurRadius), s.color, 1);
  for (auto _ : state)
    benchmark::DoNotOptimize(
        &QBShadowCache::instance().shadow(QSizeF(760, 580), 20, s.spreadRadius, qbSigmaForBlur(s.blurRadius), s.color, 1));
}
BENCHMARK(BM_CachedShadowLargeLookup)->Unit(benchmark::kMicrosecond);

void BM_CachedShadowLargeDraw(benchmark::State& state) {
  QImage img(1000, 800, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::white);
  QPainter p(&img);
  const QBShadowList& shadows = QBTheme::linenLight().shadowLarge;
  qbPaintShadows(p, QRectF(120, 60, 760, 580), 20, shadows);
  for (auto _ : state) qbPaintShadows(p, QRectF(120, 60, 760, 580), 20, shadows);
}
BENCHMARK(BM_CachedShadowLargeDraw)->Unit(benchmark::kMicrosecond);

// For comparison: making the large shadow from nothing (blur included).
void BM_UncachedShadowLarge(benchmark::State& state) {
  const QBBoxShadow s = QBTheme::linenLight().shadowLarge.front();
  for (auto _ : state) {
    QBShadowCache::instance().clear();
    benchmark::DoNotOptimize(
        &QBShadowCache::instance().shadow(QSizeF(760, 580), 20, s.spreadRadius, qbSigmaForBlur(s.blurRadius), s.color, 1));
  }
}
BENCHMARK(BM_UncachedShadowLarge)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return offscreen::run(argc, argv); }
