// What one frame of the resting home screen's animations costs: a step of the header pills'
// pulse (the pills and their glows), and the running clock's second (what its tick repaints),
// each through every layer under it, as a repaint of the window paints them, in the painted
// linen scene and over the quorbi look's picture; and each painted in place, as the shown
// window paints them at rest.

#include <QPaintEvent>
#include <functional>

#include "../../offscreen_bench.h"
#include "core/config/focus_config.h"
#include "kit/header_pill.h"
#include "screens/home/home_screen.h"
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

// The same frames as the window paints them at rest: in place, over the copy of what lies under
// them, into the backing store of a window the platform shows.
struct Shown {
  Shown() {
    screen.resize(1280, 720);
    screen.show();
    offscreen::settle(1500);
  }
  // Runs the in-place paints asked for, as the next turn of the event loop does.
  static void paintAsked() { QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall); }
  HomeScreen screen{false};
};

void BM_PillPulseInPlace(benchmark::State& state) {
  auto& s = offscreen::shared<Shown>();
  std::vector<QBHeaderPill*> pills;
  QBHalo* halo = nullptr;
  for (QWidget* w : s.screen.findChildren<QWidget*>())
    if (auto* pill = dynamic_cast<QBHeaderPill*>(w); pill && pill->isVisible() && pill->active()) pills.push_back(pill);
  for (QWidget* w : s.screen.findChildren<QWidget*>())
    if (auto* h = dynamic_cast<QBHalo*>(w); h && !pills.empty() && h->owner() == pills.front()) halo = h;
  if (pills.empty() || !halo) return state.SkipWithError("no pulsing pill shown");
  const quint64 before = halo->inPlaceFrames();
  for (auto _ : state) {
    for (QBHeaderPill* pill : pills) pill->refreshInPlace();
    Shown::paintAsked();
  }
  if (halo->inPlaceFrames() == before) state.SkipWithError("nothing was painted in place");
}
BENCHMARK(BM_PillPulseInPlace)->Name("BM_PillPulseFrame/linen/in-place")->Unit(benchmark::kMicrosecond);

void BM_ClockSecondInPlace(benchmark::State& state) {
  auto& s = offscreen::shared<Shown>();
  TimerLayer* layer = nullptr;
  for (QWidget* w : s.screen.findChildren<QWidget*>())
    if (auto* l = dynamic_cast<TimerLayer*>(w)) layer = l;
  if (!layer) return state.SkipWithError("no clock shown");
  const quint64 before = layer->inPlaceFrames();
  bool odd = false;
  for (auto _ : state) {
    s.screen.setTick((odd = !odd) ? QStringLiteral("24:58") : QStringLiteral("24:59"), 0.0013);
    Shown::paintAsked();
  }
  if (layer->inPlaceFrames() == before) state.SkipWithError("nothing was painted in place");
}
BENCHMARK(BM_ClockSecondInPlace)->Name("BM_ClockSecondFrame/linen/in-place")->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return offscreen::run(argc, argv); }
