// What one frame of the resting home screen's animations costs: a step of the header pills'
// pulse (the pills and their glows), and the running clock's second (its text and the progress
// bar), each through every layer under it, as the window's backing store paints them; in the
// painted linen scene and over the quorbi look's picture.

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

template <bool Quorbi>
void BM_ClockSecondFrame(benchmark::State& state) {
  auto& s = offscreen::shared<Scene<Quorbi>>();
  auto* layer = s.template find<TimerLayer>();
  auto* bar = s.template find<QBSlimProgress>();
  if (!layer || !bar) return state.SkipWithError("no clock shown");
  const QRegion region = QRegion(s.inScreen(layer, layer->textBox().toAlignedRect().adjusted(-4, -4, 4, 4))) +
                         s.inScreen(bar, bar->rect().adjusted(-24, -24, 24, 24));
  s.frames(state, region);
}
BENCHMARK(BM_ClockSecondFrame<false>)->Name("BM_ClockSecondFrame/linen")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClockSecondFrame<true>)->Name("BM_ClockSecondFrame/quorbi")->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return offscreen::run(argc, argv); }
