// What one frame of the resting home screen's animations costs: a step of the header pills'
// pulse (the pills and their glows), and the running clock's second (what its tick repaints),
// each through every layer under it, as the window's backing store paints them; in the painted
// linen scene and over the quorbi look's picture.

#include <QPaintEvent>
#include <functional>

#include "../../offscreen_bench.h"
#include "core/config/focus_config.h"
#include "kit/panels.h"
#include "screens/home/screen_layers.h"
#include "screens/home/timer_layer.h"

namespace {

template <bool Quorbi>
struct Scene {
  Scene() {
    FocusConfig config;
    config.quorbiMode = Quorbi;
    screen.setConfig(config);
    offscreen::show(screen, QSize(1280, 720));
    offscreen::settle(1500);
  }
  // The first shown widget of a kind (the kit's controls carry no meta-object of their own).
  template <class T>
  T* find(std::function<bool(T*)> which = {}) {
    for (QWidget* w : screen.findChildren<QWidget*>())
      if (auto* t = dynamic_cast<T*>(w); t && t->isVisible() && (!which || which(t))) return t;
    return nullptr;
  }
  QRect inScreen(const QWidget* w, const QRect& r) const { return QRect(w->mapTo(&screen, r.topLeft()), r.size()); }
  // Repaints `region` of the screen into a frame, each layer under it included.
  void frames(benchmark::State& state, const QRegion& region) {
    QImage frame(screen.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) screen.render(&frame, region.boundingRect().topLeft(), region);
    int px = 0;
    for (const QRect& r : region) px += r.width() * r.height();
    state.counters["px"] = px;
  }
  HomeScreen screen{false};
};

template <bool Quorbi>
void BM_PillPulseFrame(benchmark::State& state) {
  auto& s = offscreen::shared<Scene<Quorbi>>();
  // The active pills pulse together: each with its glow's reach, which its halo repaints.
  QRegion region;
  for (QWidget* w : s.screen.template findChildren<QWidget*>())
    if (auto* pill = dynamic_cast<QBHeaderPill*>(w); pill && pill->isVisible() && pill->active())
      region += s.inScreen(pill, pill->rect().adjusted(-12, -12, 12, 12));
  if (region.isEmpty()) return state.SkipWithError("no pulsing pill shown");
  s.frames(state, region);
}
BENCHMARK(BM_PillPulseFrame<false>)->Name("BM_PillPulseFrame/linen")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PillPulseFrame<true>)->Name("BM_PillPulseFrame/quorbi")->Unit(benchmark::kMicrosecond);

// What the screen's widgets are asked to repaint, in the screen's coordinates.
struct Damage : QObject {
  QWidget* root;
  QRegion region;
  explicit Damage(QWidget* r) : root(r) {
    for (QWidget* w : root->findChildren<QWidget*>()) w->installEventFilter(this);
  }
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Paint)
      region += static_cast<QPaintEvent*>(e)->region().translated(static_cast<QWidget*>(o)->mapTo(root, QPoint()));
    return false;
  }
};

template <bool Quorbi>
void BM_ClockSecondFrame(benchmark::State& state) {
  auto& s = offscreen::shared<Scene<Quorbi>>();
  if (!s.template find<TimerLayer>()) return state.SkipWithError("no clock shown");
  // What a second repaints: the tick from 24:59 to 24:58, with the progress it brings.
  s.screen.setTick(QStringLiteral("24:59"), 0.0006);
  offscreen::settle(50);
  QRegion region;
  {
    Damage damage(&s.screen);
    s.screen.setTick(QStringLiteral("24:58"), 0.0013);
    offscreen::settle(50);
    region = damage.region;
  }
  if (region.isEmpty()) return state.SkipWithError("the second repainted nothing");
  s.frames(state, region);
}
BENCHMARK(BM_ClockSecondFrame<false>)->Name("BM_ClockSecondFrame/linen")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClockSecondFrame<true>)->Name("BM_ClockSecondFrame/quorbi")->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return offscreen::run(argc, argv); }
