// The now-playing panel: its pure parts (source refinement, cover colour, morph, trace), how it
// follows the service, where and when it repaints, and pictures of it in the three looks.

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QThreadPool>

#include "kit/kit_fonts.h"
#include "screens/now_playing/now_playing_widget.h"
#include "scripted_channel.h"
#include "test_output.h"

namespace {

// Builds a playing track whose artist defaults and whose album is empty, so a case can place a
// source keyword in the title, the artist or the album alone.
NowPlayingTrack makeTrack(QString title, NowPlayingSource source, QString artist = "Lena Moss", QString album = "") {
  NowPlayingTrack t;
  t.title = std::move(title);
  t.artist = std::move(artist);
  t.album = std::move(album);
  t.source = source;
  t.isPlaying = true;
  return t;
}

// Encodes the image as PNG bytes in memory; these bytes stand in for cover data in replies and for
// averageColor's input.
QByteArray png(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}
// One row with one pixel per colour, in order; ARGB32 keeps the alpha, so the transparent cases
// survive encoding.
QByteArray pixels(std::initializer_list<QColor> colors) {
  QImage image(int(colors.size()), 1, QImage::Format_ARGB32);
  int x = 0;
  for (const QColor& c : colors) image.setPixelColor(x++, 0, c);
  return png(image);
}

// The cases show refinement reading the title, the artist and the album, ignoring case ("TWITCH"),
// and needing "Apple Music" rather than a bare "Apple". It only replaces the browser and unknown
// sources; a track already marked spotify keeps that source even with "YouTube" in its title.
TEST(NowPlayingPanelParts, RefineSource) {
  using S = NowPlayingSource;
  struct Case {
    NowPlayingTrack track;
    S refined;
  };
  const Case cases[] = {
      {makeTrack("Quiet Orbit - YouTube", S::browser), S::youtube},
      {makeTrack("Quiet Orbit", S::unknown, "Spotify"), S::spotify},
      {makeTrack("Quiet Orbit", S::browser, "Lena Moss", "on Apple Music"), S::apple},
      {makeTrack("live on TWITCH", S::unknown), S::twitch},
      {makeTrack("youtube and spotify", S::browser), S::youtube},
      {makeTrack("Apple", S::browser), S::browser},
      {makeTrack("Quiet Orbit", S::unknown), S::unknown},
      {makeTrack("Quiet Orbit - YouTube", S::spotify), S::spotify},  // a specific source stays
  };
  for (const Case& c : cases) EXPECT_EQ(refineSource(c.track), c.refined) << c.track.title.toStdString();
}

// Counting rules the cases pin down: alpha 99 is left out, as is (29,30,30) near black and pure
// white, while 240 grey counts. The means truncate: (90+240)/2 gives 165 and (0+240)/2 gives 120,
// and (100+101)/2 gives 100. Undecodable or empty bytes give no colour.
TEST(NowPlayingPanelParts, AverageColorOfTheCountingPixels) {
  struct Case {
    const char* name;
    QByteArray bytes;
    std::optional<QColor> average;
  };
  const Case cases[] = {
      {"only transparent", pixels({QColor(200, 40, 40, 0), QColor(10, 200, 90, 99)}), std::nullopt},
      {"only near black", pixels({QColor(10, 20, 30), QColor(29, 30, 30)}), std::nullopt},
      {"too light is left out", pixels({QColor(255, 255, 255), QColor(100, 0, 0)}), QColor(100, 0, 0)},
      {"bounds count", pixels({QColor(90, 0, 0), QColor(240, 240, 240)}), QColor(165, 120, 120)},
      {"means are truncated", pixels({QColor(100, 0, 0), QColor(101, 0, 0)}), QColor(100, 0, 0)},
      {"not a picture", QByteArray("not an image"), std::nullopt},
      {"empty", QByteArray(), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(averageColor(c.bytes), c.average) << c.name;
}

// The rows fit width 300+30v, height 38+72v, pill opacity max(0, 1−2v), pill shift −6v and card
// shift 6(1−v). Card opacity fits (v−0.3)/0.7 above 0.3, so v = 0.5 gives 0.2/0.7 = 2/7.
TEST(NowPlayingPanelParts, MorphValues) {
  struct Case {
    qreal v;
    NowPlayingMorph m;
  };
  const Case cases[] = {
      {0, {300, 38, 1, 0, 0, 6}},
      {0.3, {309, 59.6, 0.4, -1.8, 0, 4.2}},
      {0.5, {315, 74, 0, -3, 2.0 / 7, 3}},
      {1, {330, 110, 0, -6, 1, 0}},
  };
  for (const Case& c : cases) {
    const NowPlayingMorph m = nowPlayingMorph(c.v);
    for (auto [got, want] : {std::pair{m.width, c.m.width}, {m.height, c.m.height}, {m.pillOpacity, c.m.pillOpacity},
                             {m.pillShift, c.m.pillShift}, {m.cardOpacity, c.m.cardOpacity}, {m.cardShift, c.m.cardShift}})
      EXPECT_NEAR(got, want, 1e-9) << "v = " << c.v;
  }
}

// Sums the lengths of consecutive point pairs; an empty or one-point polygon gives 0.
qreal polylineLength(const QPolygonF& line) {
  qreal total = 0;
  for (qsizetype i = 1; i < line.size(); ++i) total += QLineF(line[i - 1], line[i]).length();
  return total;
}

TEST(NowPlayingPanelParts, TraceSweepSegments) {
  const EkgGeometry& g = EkgGeometry::forSize({44, 16});
  // The same address on a second call means the geometry is cached per size, not rebuilt.
  EXPECT_EQ(&g, &EkgGeometry::forSize({44, 16})) << "computed once per size";
  // The trace spans the full 44 px width at half of the 16 px height.
  EXPECT_EQ(g.trace.first(), QPointF(0, 8));
  EXPECT_EQ(g.trace.last(), QPointF(44, 8));
  const qreal L = polylineLength(g.trace);
  struct Case {
    qreal t;
    qreal from, to;  // covered part, as fractions of the trace, from its start
  };
  // Each row takes t to one of 64 steps (0.1 to 6, 0.2 to 13, 0.5 to 32). The head sits at
  // step·5/63 of the trace, and from step 32 on the tail sits 2.5 behind it. Example: t = 0.5
  // gives 160/63 − 2.5 ≈ 0.04 to 1; t = 0.9 puts the tail past 1, so nothing is covered.
  const Case cases[] = {
      {0.0, 0, 0},                      // nothing yet
      {0.1, 0, 6 * 5.0 / 63 - 0},       // a little less than the first half
      {0.2, 0, 13 * 5.0 / 63 - 0},      // drawn in whole by a fifth
      {0.5, 32 * 5.0 / 63 - 2.5, 1},    // wiping out from the left
      {0.7, 44 * 5.0 / 63 - 2.5, 1},
      {0.9, 0, 0},                      // only the faint trace
      {-1, 0, 0},                       // clamped to step 0
  };
  for (const Case& c : cases) {
    const QPolygonF& segment = g.segments[size_t(EkgGeometry::segmentFor(c.t))];
    // Heads past the end of the trace, such as 65/63 at step 13, are capped at the whole trace.
    const qreal to = std::min(c.to, 1.0);
    if (to <= c.from) {
      EXPECT_TRUE(segment.isEmpty()) << "t = " << c.t;
      continue;
    }
    // Assert rather than expect, so an empty segment is not measured against a nonzero share.
    ASSERT_FALSE(segment.isEmpty()) << "t = " << c.t;
    EXPECT_NEAR(polylineLength(segment) / L, to - c.from, 1e-6) << "t = " << c.t;
  }
  // Step 6 is the "little less than half" row, checked directly for its bounds.
  EXPECT_LT(polylineLength(g.segments[6]) / L, 0.5);
  EXPECT_GT(polylineLength(g.segments[6]) / L, 0.45);
  // A t past the sweep clamps to the last step, as −1 clamps to step 0.
  EXPECT_EQ(EkgGeometry::segmentFor(2), 63);
}

// The browser and unknown colours change with the look. The linenLight browser colour equals
// brandTint(browser), and YouTube's brand tint is the one the panel shows after refinement.
TEST(NowPlayingPanelParts, ColoursOfTheSources) {
  using S = NowPlayingSource;
  EXPECT_EQ(sourceColor(S::spotify, QBThemeMode::quorbi), QColor::fromRgba(0xFF1DB954));
  EXPECT_EQ(sourceColor(S::twitch, QBThemeMode::linenDark), QColor::fromRgba(0xFF9146FF));
  EXPECT_EQ(sourceColor(S::browser, QBThemeMode::quorbi), QColor::fromRgba(0xFFFFE9B0));
  EXPECT_EQ(sourceColor(S::unknown, QBThemeMode::linenDark), QColor::fromRgba(0xFFF2B257));
  EXPECT_EQ(sourceColor(S::browser, QBThemeMode::linenLight), QColor::fromRgba(0xFFF4D26B));
  EXPECT_EQ(brandTint(S::browser), QColor::fromRgba(0xFFF4D26B));
  EXPECT_EQ(brandTint(S::youtube), QColor::fromRgba(0xFFFF3344));
}

// A service fed by a scripted host, and a panel on it in a themed window.
struct PanelRig {
  // Clock the kit's animations run on; only kitAdvance moves it.
  QBManualClockScope kitClock;
  // Separate clock for the service's polling; deliver moves it, and the scripted channel is built
  // on it.
  FakeClock clock;
  ScriptedChannel channel{clock};
  NowPlayingService service{clock, kScriptedChannel};
  QWidget window;
  // Owned by the window through its parent, so the raw pointer needs no delete.
  NowPlayingPanel* panel = nullptr;

  // The theme is attached before the panel exists, and the service is started and settled first,
  // so the panel is built on a running service.
  explicit PanelRig(bool compact = true, QBThemeMode look = QBThemeMode::linenLight) {
    QBTheme::attach(&window, QBTheme::fromMode(look));
    window.resize(420, 170);
    service.start();
    settle();
    panel = new NowPlayingPanel(compact, &window, &service);
    panel->move(10, 10);
  }
  // Several rounds, so events posted while handling earlier ones are also delivered.
  void settle() {
    for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
  }
  // The host answers the next poll with `reply`.
  void deliver(const ChannelReply& reply) {
    channel.replies.push_back(reply);
    // Moves the service clock 1000 ms so a poll takes the queued reply, then lets its signals
    // reach the panel.
    clock.advance(1000);
    settle();
  }
  // Until the covers decoding off the UI thread are done and shown.
  static bool awaitCovers() {
    // Waits up to 5 s for the pool; processEvents then delivers the decoded results queued back to
    // the UI thread.
    const bool done = QThreadPool::globalInstance()->waitForDone(5000);
    QCoreApplication::processEvents();
    return done;
  }
  // Steps in 16 ms frames with events pumped after each; ms is effectively rounded up, so 800 runs
  // 50 frames and 16 runs one.
  void kitAdvance(qint64 ms) {
    for (qint64 done = 0; done < ms; done += 16) {
      kitClock.clock.advance(16);
      settle();
    }
  }
};

TEST(NowPlayingPanelTest, FollowsTheServiceWithTintAndTooltip) {
  PanelRig rig;
  // With no track the panel collapses to zero size.
  EXPECT_EQ(rig.panel->size(), QSize(0, 0)) << "nothing playing draws nothing";

  rig.deliver(trackReply("Quiet Orbit - YouTube", "browser"));
  ASSERT_TRUE(rig.panel->track());
  EXPECT_EQ(rig.panel->tint(), QColor::fromRgba(0xFFFF3344));
  // The tooltip names both sources only when refinement changed one; spotify shows just
  // "detected".
  EXPECT_EQ(rig.panel->sourceTooltip(), QString("detected: browser \u2192 refined: youtube"));
  EXPECT_GT(rig.panel->width(), 300 * rig.panel->scale());

  rig.deliver(trackReply("Quiet Orbit", "spotify"));
  EXPECT_EQ(rig.panel->sourceTooltip(), QString("detected: spotify"));
  EXPECT_EQ(rig.panel->tint(), QColor::fromRgba(0xFF1DB954));

  // An empty reply clears the track and collapses the panel again.
  rig.deliver(QVariantMap{{"empty", true}, {"signature", ""}});
  EXPECT_FALSE(rig.panel->track());
  EXPECT_EQ(rig.panel->size(), QSize(0, 0));
}

TEST(NowPlayingPanelTest, CoverTintFallsBackToTheSource) {
  struct Case {
    const char* source;
    QByteArray cover;
    QColor tint;
  };
  // Cases: a cover with no counting pixels, a usable cover, undecodable bytes, and a usable cover
  // on twitch. The first and third fall back to the source colour, and twitch keeps its own colour
  // despite the usable cover.
  const Case cases[] = {
      {"spotify", pixels({QColor(0, 0, 0, 0), QColor(5, 5, 5)}), QColor::fromRgba(0xFF1DB954)},
      {"spotify", pixels({QColor(30, 90, 200)}), QColor(30, 90, 200)},
      {"browser", QByteArray("broken cover"), QColor::fromRgba(0xFFF4D26B)},
      {"twitch", pixels({QColor(30, 90, 200)}), QColor::fromRgba(0xFF9146FF)},
  };
  for (const Case& c : cases) {
    // A fresh rig per case, so no tint carries over between cases.
    PanelRig rig;
    rig.deliver(trackReply("Quiet Orbit", c.source, true, c.cover));
    ASSERT_TRUE(PanelRig::awaitCovers());
    EXPECT_EQ(rig.panel->tint(), c.tint) << c.source;
  }
}

TEST(NowPlayingPanelTest, MorphReversesFromWhereItIs) {
  PanelRig rig(true);
  rig.deliver(trackReply("Quiet Orbit"));
  // A panel that starts compact sits at 0 with no animation.
  EXPECT_EQ(rig.panel->morphValue(), 0);
  rig.panel->setCompact(false);
  rig.kitAdvance(800);
  // Half way after 800 ms; reversing at 0.5 then loses 0.25 in 400 ms, running back from where it
  // was rather than restarting.
  EXPECT_NEAR(rig.panel->morphValue(), 0.5, 0.02);
  rig.panel->setCompact(true);
  rig.kitAdvance(400);
  EXPECT_NEAR(rig.panel->morphValue(), 0.25, 0.02);
  rig.kitAdvance(600);
  // The last 600 ms overshoot what is left, and the value stops at exactly 0.
  EXPECT_EQ(rig.panel->morphValue(), 0);
}

// The folder the pictures go to, with the kit's fonts loaded for them.
QString screenshotFolder() {
  loadKitFonts();
  return testOutputFolder("screenshots/now_playing");
}

QImage gradientCover() {
  QImage image(64, 64, QImage::Format_RGB32);
  QPainter p(&image);
  QLinearGradient g(0, 0, 64, 64);
  g.setColorAt(0, QColor(46, 111, 181));
  g.setColorAt(1, QColor(200, 90, 140));
  p.fillRect(image.rect(), g);
  return image;
}

// The card's cover and trace reach below the growing panel while it fades in; nothing cuts them.
// Pictures of the middle frames go to the screenshot folder for a person to look at.
TEST(NowPlayingPanelTest, TheCardIsNotClippedWhileItMorphs) {
  const QString folder = screenshotFolder();
  ASSERT_FALSE(folder.isEmpty());
  PanelRig rig(true);
  rig.window.resize(420, 200);
  rig.window.setAutoFillBackground(true);
  rig.deliver(trackReply("Quiet Orbit", "spotify", true, png(gradientCover())));
  ASSERT_TRUE(PanelRig::awaitCovers());
  rig.settle();
  rig.panel->setCompact(false);
  int checked = 0;
  for (int step = 0; step < 100; ++step) {
    rig.kitAdvance(16);
    const qreal v = rig.panel->morphValue();
    const NowPlayingMorph m = nowPlayingMorph(v);
    // Frames where the card is still mostly transparent are skipped; only from opacity 0.2 is the
    // cover expected to be visible.
    if (m.cardOpacity < 0.2) continue;
    SCOPED_TRACE("v = " + std::to_string(v));
    const QRect panel = rig.panel->rect();
    EXPECT_TRUE(panel.contains(rig.panel->cardTraceRect())) << "the trace is cut off";
    // A point low on the cover, in the window, and one right of the panel on the same row.
    const qreal s = rig.panel->scale();
    // The panel's content origin in window coordinates, from which the cover point is measured in
    // unscaled units times scale.
    const QPointF corner = QPointF(rig.panel->pos()) + rig.panel->contentOffset();
    const QPoint cover = (corner + QPointF(14 + 41, m.cardShift + 90) * s).toPoint();
    const QImage frame = rig.window.grab().toImage();
    // The pixel near the window's right edge on the same row is background, so a difference means
    // the cover is drawn at that low point.
    EXPECT_NE(frame.pixelColor(cover), frame.pixelColor(QPoint(frame.width() - 2, cover.y())))
        << "the cover's lower part is not drawn";
    ++checked;
    // Saves only frames within 0.006 of 0.5, 0.6 or 0.8, named by percent.
    for (const qreal at : {0.5, 0.6, 0.8})
      if (std::abs(v - at) < 0.006) frame.save(QString("%1/morph-%2.png").arg(folder).arg(int(at * 100)));
  }
  // Over 20 checked frames, so the loop cannot pass by skipping everything.
  EXPECT_GT(checked, 20);
}

// Counts the panel's paints and the area they cover, and keeps each one's place in the sweep.
struct PaintSpy : QObject {
  explicit PaintSpy(const NowPlayingPanel* panel) : panel(panel) {}
  const NowPlayingPanel* panel;
  int paints = 0;
  QRegion painted;
  struct Frame {
    qreal t;
    QRegion region;
  };
  std::vector<Frame> frames;
  // Returning false lets the panel still paint; only counting is added. The sweep value is read at
  // each paint to place it in the sweep.
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) {
      ++paints;
      painted += static_cast<QPaintEvent*>(e)->region();
      frames.push_back({panel->sweepValue(), static_cast<QPaintEvent*>(e)->region()});
    }
    return false;
  }
};

TEST(NowPlayingPanelTest, TheTraceRepaintsOnlyItselfOnItsTicksWhilePlaying) {
  for (const bool compact : {true, false}) {
    SCOPED_TRACE(compact ? "pill" : "card");
    PanelRig rig(compact);
    rig.deliver(trackReply("Quiet Orbit"));
    rig.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&rig.window));
    rig.settle();
    ASSERT_TRUE(rig.panel->sweeping());

    PaintSpy spy(rig.panel);
    rig.panel->installEventFilter(&spy);
    // 1600 ms is taken as one sweep, 100 frames of 16 ms.
    rig.kitAdvance(1600);  // one sweep: 100 frames of 16 ms
    const QRegion allowed = compact ? QRegion(rig.panel->pillTraceRect())
                                    : QRegion(rig.panel->cardTraceRect()) + rig.panel->pulseDotRect();
    // One paint per panel tick over the sweep, plus one for a tick boundary.
    EXPECT_LE(spy.paints, 1600 / NowPlayingPanel::kTickMs + 1) << "at most one paint a tick";
    EXPECT_TRUE((spy.painted - allowed).isEmpty()) << "only the trace and the dot repaint";
    // The trace repaints while it draws in and wipes out, never while it stays whole or empty
    // (then only the card's dot may repaint).
    bool drewIn = false, wipedOut = false;
    int shown = -1;
    for (const PaintSpy::Frame& f : spy.frames) {
      const int step = EkgGeometry::segmentFor(f.t);
      // These ranges match the draw-in and wipe-out rows of the trace table.
      drewIn |= f.t > 0 && f.t < 0.2;
      wipedOut |= f.t > 0.5 && f.t < 0.7;
      // shown starts at −1 so the first frame is judged against nothing. A frame that draws like
      // the previous one may only repaint the card's pulse dot, which the pill has none of.
      if (EkgGeometry::drawAlike(step, shown))
        EXPECT_TRUE(!compact && (f.region - rig.panel->pulseDotRect()).isEmpty()) << "the still trace repainted at " << f.t;
      shown = step;
    }
    EXPECT_TRUE(drewIn && wipedOut);

    // Paused: the trace keeps its frame and nothing repaints.
    rig.deliver(trackReply("Quiet Orbit", "spotify", false));
    EXPECT_FALSE(rig.panel->sweeping());
    const qreal stoppedAt = rig.panel->sweepValue();
    spy.paints = 0;
    rig.kitAdvance(500);
    EXPECT_EQ(rig.panel->sweepValue(), stoppedAt);
    EXPECT_EQ(spy.paints, 0);

    // Playing again goes on from there.
    rig.deliver(trackReply("Quiet Orbit"));
    EXPECT_TRUE(rig.panel->sweeping());
    // Resuming continues from the stored value instead of restarting at 0.
    EXPECT_NEAR(rig.panel->sweepValue(), stoppedAt, 1e-9);
    rig.panel->removeEventFilter(&spy);
  }
}

TEST(NowPlayingPanelTest, NothingMovesWhileTheWindowIsMinimised) {
  PanelRig rig;
  rig.deliver(trackReply("Quiet Orbit"));
  rig.window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&rig.window));
  rig.settle();
  ASSERT_TRUE(rig.panel->sweeping());
  // Minimising and hiding both stop the sweep; restoring starts it again.
  rig.window.showMinimized();
  rig.settle();
  EXPECT_FALSE(rig.panel->sweeping());
  rig.window.showNormal();
  rig.settle();
  EXPECT_TRUE(rig.panel->sweeping());
  rig.window.hide();
  rig.settle();
  EXPECT_FALSE(rig.panel->sweeping());
}

// Pictures of the pill and the card in each look, for a person to look at.
TEST(NowPlayingPanelTest, Screenshots) {
  const QString folder = screenshotFolder();
  ASSERT_FALSE(folder.isEmpty());
  const QByteArray cover = png(gradientCover());
  struct State {
    const char* name;
    QVariantMap reply;
  };
  const State states[] = {
      {"playing", trackReply("Quiet Orbit", "spotify", true, cover)},
      {"paused", trackReply("Quiet Orbit", "spotify", false, cover)},
      {"nocover", trackReply("Night Drive - YouTube", "browser", true, {}, "", "Late Sessions")},
      {"linebreak", trackReply("First line\nSecond", "spotify", true, cover, "Band")},
  };
  // Three looks, two forms and four states give 24 pictures, each from a new rig.
  for (QBThemeMode look : {QBThemeMode::linenLight, QBThemeMode::linenDark, QBThemeMode::quorbi}) {
    for (const bool compact : {true, false}) {
      for (const State& state : states) {
        PanelRig rig(compact, look);
        rig.window.setAutoFillBackground(true);
        QPalette palette = rig.window.palette();
        // The window is filled with the look's background so each picture shows the panel on its
        // own ground.
        palette.setColor(QPalette::Window, QBTheme::fromMode(look).background);
        rig.window.setPalette(palette);
        rig.deliver(state.reply);
        ASSERT_TRUE(PanelRig::awaitCovers());
        // 480 ms of kit time, 30 frames, before the grab.
        rig.kitAdvance(480);
        // Files are named look-form-state, for example linenDark-card-paused.png.
        const QString file = QString("%1/%2-%3-%4.png")
                                 .arg(folder, qbThemeModeName(look), compact ? "pill" : "card", state.name);
        EXPECT_TRUE(rig.window.grab().save(file)) << file.toStdString();
      }
    }
  }
}

}  // namespace
