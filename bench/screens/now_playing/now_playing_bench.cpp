// What one frame of the now-playing trace costs in the main window's home screen: the repaint of
// the pill's trace, and of the card's trace and pulse dot, each through every layer under it.
// The panel draws them on the kit clock's beat while a track plays and the trace moves.

#include <QMetaObject>
#include <QVariantMap>

#include "../../offscreen_bench.h"
#include "core/now_playing/method_channel.h"
#include "core/now_playing/now_playing.h"
#include "screens/home/home_screen.h"
#include "screens/now_playing/now_playing_widget.h"

namespace {

// The host's channel with one playing track.
struct OneTrackChannel : MethodChannel {
  OneTrackChannel() { methodchannels::registerChannel(kNowPlayingChannel, this); }
  ~OneTrackChannel() override { methodchannels::unregisterChannel(kNowPlayingChannel, this); }
  void invokeMethod(const QString& method, const QVariant&, QObject* context, std::function<void(ChannelReply)> done) override {
    const QVariant reply = method == "start" ? QVariant(true)
                                             : QVariant(QVariantMap{{"signature", "s"},
                                                                    {"title", "Quiet Orbit"},
                                                                    {"artist", "Lena Moss"},
                                                                    {"album", "Night Study"},
                                                                    {"source", "spotify"},
                                                                    {"isPlaying", true}});
    QMetaObject::invokeMethod(context, [done, reply] { done(reply); }, Qt::QueuedConnection);
  }
};

struct Scene {
  Scene() {
    offscreen::show(screen, QSize(1280, 720));
    NowPlayingService::instance().start();
    QElapsedTimer waited;
    waited.start();
    while (!screen.nowPlaying()->track() && waited.elapsed() < 5000) QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  QRect inScreen(const QRect& r) const { return r.translated(screen.nowPlaying()->pos()); }
  OneTrackChannel channel;
  HomeScreen screen{false};
};

void BM_PillTraceFrame(benchmark::State& state) {
  Scene& s = offscreen::shared<Scene>();
  s.screen.setUnfocused(false);
  offscreen::settle(1800);
  const QRect rect = s.inScreen(s.screen.nowPlaying()->pillTraceRect());
  // Each layer under the rectangle paints into the frame, as the window's backing store would.
  QImage frame(s.screen.size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) s.screen.render(&frame, rect.topLeft(), QRegion(rect));
  state.counters["px"] = rect.width() * rect.height();
}
BENCHMARK(BM_PillTraceFrame)->Unit(benchmark::kMicrosecond);

void BM_CardTraceAndDotFrame(benchmark::State& state) {
  Scene& s = offscreen::shared<Scene>();
  s.screen.setUnfocused(true);
  offscreen::settle(2200);
  const QRegion region = QRegion(s.inScreen(s.screen.nowPlaying()->cardTraceRect())) +
                         s.inScreen(s.screen.nowPlaying()->pulseDotRect());
  QImage frame(s.screen.size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) s.screen.render(&frame, region.boundingRect().topLeft(), region);
}
BENCHMARK(BM_CardTraceAndDotFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return offscreen::run(argc, argv); }
