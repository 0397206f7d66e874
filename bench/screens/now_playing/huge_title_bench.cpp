// What a pause or resume of a player costs the main window's UI thread, from the host's answer
// to the painted pill: the real host channel reading a scripted MPRIS player on the session bus,
// the service and the panel. Once with a title of usual length, once with a title of 2 MB.

#include <QVariantMap>

#include "../../offscreen_bench.h"
#include "core/now_playing/now_playing.h"
#include "fake_clock.h"
#include "kit/theme/qb_theme.h"
#include "now_playing/linux_media_sessions.h"
#include "now_playing/now_playing_channel.h"
#include "scripted_mpris_player.h"
#include "screens/now_playing/now_playing_widget.h"

namespace {

template <class Done>
void spinUntil(Done done) {
  QElapsedTimer waited;
  waited.start();
  while (!done() && waited.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

struct Scene {
  Scene() {
    QBTheme::attach(&window, QBTheme::fromMode(QBThemeMode::linenLight));
    offscreen::show(window, QSize(420, 170));
    service.start();
    panel = new NowPlayingPanel(true, &window, &service);
    panel->show();
  }
  ScriptedMprisPlayer player;  // answers on this thread's event loop
  NowPlayingChannel channel{[] { return std::make_unique<LinuxMediaSessions>(); }, 20};
  FakeClock clock;
  NowPlayingService service{clock};
  QWidget window;
  NowPlayingPanel* panel = nullptr;
  QImage frame{420, 170, QImage::Format_ARGB32_Premultiplied};
};

void BM_PauseOrResumeToPaintedPill(benchmark::State& state) {
  Scene& s = offscreen::shared<Scene>();
  s.player.title = state.range(0) ? QString(2 * 1024 * 1024, 'T') : QString("Quiet Orbit");
  bool playing = true;
  for (auto _ : state) {
    state.PauseTiming();
    playing = !playing;
    s.player.playing = playing;
    // The host's poll thread has read the player.
    spinUntil([&] {
      const auto now = s.channel.poller().current({});
      return now.kind == NowPlayingPoller::Current::Snapshot && now.snapshot.isPlaying == playing;
    });
    state.ResumeTiming();
    s.clock.advance(NowPlayingService::kPollPeriodMs);  // the service asks; the answer comes on the loop
    spinUntil([&] { return s.panel->track() && s.panel->track()->isPlaying == playing; });
    s.window.render(&s.frame);
  }
  state.counters["title_units"] = double(s.panel->track() ? s.panel->track()->title.size() : 0);
}
BENCHMARK(BM_PauseOrResumeToPaintedPill)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) { return offscreen::run(argc, argv); }
