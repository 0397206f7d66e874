// Panels and feedback: outline rules, frosted fill alpha, the close button's hover colour,
// the toast's timeline and the slim progress bar's first fill, on a manual clock.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <set>

#include "kit/fades.h"
#include "kit/frosted_panel.h"
#include "kit/header_pill.h"
#include "kit/info_tooltip.h"
#include "kit/modal_panel.h"
#include "kit/scroll_bars.h"
#include "kit/slim_progress.h"
#include "kit/toast.h"
#include "kit_fixture.h"

namespace {

TEST(PanelStyle, OutlinesAndFrostedFill) {
  // With no width given, quorbi outlines at 2.5 and linenDark at 1.0. A given width of 3.0 wins in
  // any look.
  EXPECT_EQ(QBModalPanel::outlineWidth(QBTheme::quorbi(), {}), 2.5);
  EXPECT_EQ(QBModalPanel::outlineWidth(QBTheme::linenDark(), {}), 1.0);
  EXPECT_EQ(QBModalPanel::outlineWidth(QBTheme::linenLight(), 3.0), 3.0);
  EXPECT_EQ(QBModalPanel::outlineWidth(QBTheme::quorbi(), 3.0), 3.0);

  FrostedPanel::Params p;
  p.fillOpacity = 0.92;
  // 0.92 × 255 = 234.6, which rounds to alpha 0xEB. Above 1, the opacity is clamped, so 1.7 gives
  // 255.
  EXPECT_EQ(FrostedPanel::resolve(QBTheme::linenLight(), p).fill.rgba(), 0xEBFFFAF2u);
  p.fillOpacity = 1.7;  // clamped
  EXPECT_EQ(FrostedPanel::resolve(QBTheme::linenDark(), p).fill.alpha(), 255);
  p.fillOpacity.reset();
  // With fillOpacity unset, opacity scales the look's own fill alpha. 0xC7 is 199, and 199 × 0.5 =
  // 99.5 rounds to 100. Blur and radius come from the look, and quorbi has no blur.
  p.opacity = 0.5;
  const auto half = FrostedPanel::resolve(QBTheme::linenLight(), p);
  EXPECT_EQ(half.fill.alpha(), 100);  // 0xC7 × 0.5
  EXPECT_EQ(half.blurSigma, 12);
  EXPECT_EQ(half.radius, 28);
  const auto q = FrostedPanel::resolve(QBTheme::quorbi(), p);
  EXPECT_EQ(q.blurSigma, 0);
  EXPECT_EQ(q.radius, 22);
  EXPECT_EQ(q.outlineWidth, 2.5);
}

TEST(Blur, FlatStaysFlatAndALineSpreadsEvenly) {
  // Far from the edges, every pixel the blur averages has the same colour, so the centre keeps it
  // exactly. At the border, pixels outside the image count as transparent, so the alpha drops.
  QImage flat(64, 64, QImage::Format_ARGB32_Premultiplied);
  flat.fill(qRgb(200, 100, 50));
  qbBlurImage(flat, 4);
  EXPECT_EQ(flat.pixel(32, 32), qRgb(200, 100, 50));  // far from the edges
  EXPECT_LT(qAlpha(flat.pixel(0, 32)), 255);           // outside reads as transparent

  // A one-pixel vertical line of 255 in column 32. Along row 32 the blur must spread it
  // symmetrically within 1 and never rise going outward. Its sum must stay about 255, and it must
  // still be lit 3 px out but gone 20 px out.
  QImage line(64, 64, QImage::Format_Alpha8);
  line.fill(0);
  for (int y = 0; y < 64; ++y) line.scanLine(y)[32] = 255;
  qbBlurImage(line, 3);
  const uchar* row = line.constScanLine(32);
  for (int d = 1; d < 12; ++d) {
    EXPECT_NEAR(row[32 - d], row[32 + d], 1) << d;
    EXPECT_LE(row[32 + d], row[32 + d - 1]);
  }
  int mass = 0;
  for (int x = 0; x < 64; ++x) mass += row[x];
  EXPECT_NEAR(mass, 255, 12);
  EXPECT_GT(row[32 + 3], 0);
  EXPECT_EQ(row[32 + 20], 0);
}

TEST(PanelPixels, FrostedPanelFillAlpha) {
  // Over black, the red channel at the centre is (almost only) the fill's 0xFF at its alpha.
  for (auto [fillOpacity, lo, hi] : {std::tuple{0.92, 233, 241}, std::tuple{0.5, 126, 140}}) {
    KitStage stage(QBThemeMode::linenLight, {400, 300}, Qt::black);
    FrostedPanel::Params p;
    p.fillOpacity = fillOpacity;
    auto* panel = new FrostedPanel(nullptr, p, &stage.root);
    panel->setGeometry(50, 50, 300, 200);
    const QImage img = stage.render();
    EXPECT_GE(qRed(img.pixel(200, 150)), lo) << fillOpacity;
    EXPECT_LE(qRed(img.pixel(200, 150)), hi) << fillOpacity;
    EXPECT_EQ(img.pixel(20, 20), qRgb(0, 0, 0));  // its shadows stay inside it
  }
}

TEST(PanelPixels, BackdropIsBlurredAgainOnlyWhenItChanged) {
  // With fill opacity 0, only the blurred backdrop shows. The white stripe covers rows 140 to 159,
  // which cross the panel.
  KitStage stage(QBThemeMode::linenLight, {400, 300}, Qt::black);
  auto* stripe = new QLabel(&stage.root);
  stripe->setAutoFillBackground(true);
  stripe->setStyleSheet(QStringLiteral("background: white"));
  stripe->setGeometry(0, 140, 400, 20);
  FrostedPanel::Params p;
  p.fillOpacity = 0.0;
  auto* panel = new FrostedPanel(nullptr, p, &stage.root);
  panel->setGeometry(50, 50, 300, 200);
  const QImage a = stage.render();
  stage.render();
  // The second render, with nothing changed, reuses the blur, so the count stays at one.
  EXPECT_EQ(panel->blurCount(), 1u);
  // The white stripe behind is blurred: light spills above it inside the panel, not outside.
  EXPECT_GT(qRed(a.pixel(200, 130)), 8);
  EXPECT_EQ(qRed(a.pixel(20, 130)), 0);
  // Moving the stripe up to rows 100–119 changes the backdrop, so the second render blurs again.
  // The new blur brightens row 90, inside the panel just above the stripe.
  stripe->move(0, 100);
  const QImage b = stage.render();
  EXPECT_EQ(panel->blurCount(), 2u);
  EXPECT_GT(qRed(b.pixel(200, 90)), qRed(a.pixel(200, 90)));
}

// Largest difference of any channel between two images of one size.
int maxDifference(const QImage& a, const QImage& b) {
  // Loops over a's size only, so both images must share one size.
  int most = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      most = std::max({most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                       std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
    }
  return most;
}

// Each case draws one scene three ways: straight onto the canvas, through a sprite, and through
// the same sprite again. The translation and device pixel ratio put it off the pixel grid, while
// the sprite must still match the direct paint.
TEST(Sprite, CopiesWhatItWouldHaveDrawnAtAnyScaleAndPixelPhase) {
  struct Case {
    const char* name;
    qreal dpr;
    QPointF shift;
  };
  const Case cases[] = {{"whole pixels", 1, {10, 6}}, {"half pixels", 1, {10.5, 6.25}}, {"scale 2", 2, {7.25, 3}},
                        {"scale 1.5", 1.5, {3, 3.5}}};
  auto scene = [](QPainter& p) {
    p.setPen(QPen(QColor(40, 120, 220), 2.5, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(QColor(250, 180, 40, 160));
    p.drawEllipse(QRectF(12, 8, 30, 18));
    p.drawLine(QPointF(14, 30), QPointF(50, 12));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto canvas = [&] {
      // The canvas is 80×60 logical pixels at the case's ratio, so scale 1.5 gives a 120×90 image.
      QImage img(QSize(80, 60) * c.dpr, QImage::Format_ARGB32_Premultiplied);
      img.setDevicePixelRatio(c.dpr);
      img.fill(Qt::white);
      return img;
    };
    QImage direct = canvas(), copied = canvas(), again = canvas();
    QBSprite sprite;
    for (QImage* img : {&direct, &copied, &again}) {
      QPainter p(img);
      p.setRenderHint(QPainter::Antialiasing);
      p.translate(c.shift);
      if (img == &direct) scene(p);
      else sprite.paint(p, QRectF(8, 4, 48, 30), scene);
    }
    // The sprite's copy may differ from the direct paint only by antialiasing rounding, 2 per
    // channel at most. The second paint must equal the first exactly, which shows it copies what
    // was cached.
    EXPECT_LE(maxDifference(direct, copied), 2);
    EXPECT_EQ(again, copied) << "the second paint copies the first";
  }
}

TEST(Sprite, PaintsInPiecesOfARegionThatMatchOneWholePaint) {
  // A 60×150 rectangle plus a separate 30×20 one.
  const QRegion region = QRegion(10, 10, 60, 150) + QRect(120, 40, 30, 20);
  auto scene = [](QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(30, 160, 90, 120));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(5, 5, 180, 170), 30, 30);
  };
  QImage whole(200, 200, QImage::Format_ARGB32_Premultiplied), pieces = whole;
  whole.fill(Qt::white);
  pieces.fill(Qt::white);
  {
    QPainter p(&whole);
    p.setClipRegion(region);
    scene(p);
  }
  QRegion covered;
  int paints = 0;
  {
    QPainter p(&pieces);
    p.setClipRegion(region);
    // The pieces must cover the region exactly and each be at most 90 px high. The 150 px tall
    // part therefore needs at least two bands, and the second rectangle adds one more, so more
    // than two paints are expected. Each piece draws the whole scene under the region's clip, so
    // the result must equal one whole paint.
    qbPaintInPieces(p, region, [&](const QRect& piece) {
      ++paints;
      covered += piece;
      EXPECT_LE(piece.height(), 90) << "a band stays under the height Qt would split across threads";
      scene(p);
    });
  }
  EXPECT_EQ(covered, region);
  EXPECT_GT(paints, 2);
  EXPECT_EQ(maxDifference(whole, pieces), 0);
}

TEST(PanelPixels, CloseButtonHoverColour) {
  KitStage stage(QBThemeMode::linenLight);
  auto* close = new QBModalCloseButton(QStringLiteral("Close"), {}, &stage.root);
  close->move(40, 40);
  // The sample point is inside the button at rest. Hover runs on the manual clock: 60 ms in, the
  // colour is between the rest and hover colours, and by 160 ms it has reached the hover colour.
  EXPECT_EQ(stage.render().pixel(46, 54), 0xFFFFFAF2u);
  KitStage::hover(close, QPointF(14, 14));
  stage.time.clock.advance(60);
  const QRgb mid = stage.render().pixel(46, 54);
  EXPECT_NE(mid, 0xFFFFFAF2u);
  EXPECT_NE(mid, 0xFFF0E6D3u);
  stage.time.clock.advance(100);
  EXPECT_EQ(stage.render().pixel(46, 54), 0xFFF0E6D3u);
}

TEST(Toast, ALongMessageFitsANarrowWindow) {
  // A window only 230×176 with a long message: the toast must wrap or shrink enough to fit inside
  // the window entirely.
  KitStage stage(QBThemeMode::linenLight, {230, 176});
  auto* toast = new QBToast(QStringLiteral("The widget window could not start: the program was not found"),
                            QBTheme::buildThemeData(QBThemeMode::linenLight), 1600, {}, &stage.root);
  stage.render();
  EXPECT_TRUE(QRect(0, 0, 230, 176).contains(toast->geometry()))
      << toast->x() << "," << toast->y() << " " << toast->width() << "x" << toast->height();
}

TEST(Toast, TimelineOnManualClock) {
  KitStage stage(QBThemeMode::linenLight, {600, 400});
  int done = 0;
  auto* toast = new QBToast(QStringLiteral("Saved"), QBTheme::buildThemeData(QBThemeMode::quorbi), 1600,
                            [&] { ++done; }, &stage.root);
  stage.render();
  // The toast sits 24 px from the left and ends 32 px above the window's bottom. It lets the
  // pointer through.
  EXPECT_EQ(toast->x(), 24);
  EXPECT_EQ(toast->geometry().bottom() + 1, 400 - 32);
  EXPECT_TRUE(toast->testAttribute(Qt::WA_TransparentForMouseEvents));
  // The timeline traced: the fade-in is under way at 90 ms and done by 180 ms. The toast holds
  // full opacity to 1600 ms and fades out over the next 320 ms. At 1760 it is halfway, at 1919
  // `done` has still not run, and at 1920 it has run exactly once, never again after.
  stage.time.clock.advance(90);
  EXPECT_GT(toast->opacity(), 0.0);
  EXPECT_LT(toast->opacity(), 1.0);
  stage.time.clock.advance(90);
  EXPECT_EQ(toast->opacity(), 1.0);
  stage.time.clock.advance(1600 - 180);
  EXPECT_EQ(toast->opacity(), 1.0);
  stage.time.clock.advance(160);
  EXPECT_GT(toast->opacity(), 0.0);
  EXPECT_LT(toast->opacity(), 1.0);
  EXPECT_EQ(done, 0);
  stage.time.clock.advance(159);
  EXPECT_EQ(done, 0);
  stage.time.clock.advance(1);  // 1920 ms
  EXPECT_EQ(done, 1);
  EXPECT_EQ(toast->opacity(), 0.0);
  stage.time.clock.advance(5000);
  EXPECT_EQ(done, 1);
}

// On a shown window: the toast's own fade never captures its backdrop again, a repaint of what
// lies under it does, once, and nothing repaints while nothing changes.
TEST(Toast, ItsBackdropFollowsWhatRepaintsUnderIt) {
  // This runs on a shown window, so repaints go through the real backing store. captureCount
  // counts how often the toast copies what lies behind it.
  loadKitFonts();
  QBManualClockScope time;
  QWidget root;
  root.resize(600, 400);
  QBTheme::buildThemeData(QBThemeMode::linenLight).applyTo(&root);
  auto* under = new QLabel(QStringLiteral("25:00"), &root);
  under->setAutoFillBackground(true);
  under->setGeometry(0, 300, 600, 100);
  auto* aside = new QLabel(QStringLiteral("aside"), &root);
  aside->setGeometry(400, 20, 100, 30);
  auto* edge = new QLabel(QStringLiteral("edge"), &root);
  root.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
  auto* toast = new QBToast(QStringLiteral("Saved"), QBTheme::buildThemeData(QBThemeMode::linenLight), 1600, {}, &root);
  toast->show();
  // Its left end starts 10 px before the toast's right edge, so only part of it lies under the
  // toast.
  edge->setGeometry(toast->geometry().right() - 10, toast->y() + 5, 60, 20);  // partly under its right end
  // Steps the clock 16 ms at a time and handles the events after each step. frames(100) takes 7
  // steps (t = 0 to 96), 112 ms in all.
  auto frames = [&](int ms) {
    for (int t = 0; t < ms; t += 16) {
      time.clock.advance(16);
      QApplication::processEvents();
    }
  };
  frames(240);
  ASSERT_EQ(toast->opacity(), 1.0);
  EXPECT_EQ(toast->captureCount(), 1u) << "fading in";
  aside->setText(QStringLiteral("elsewhere"));
  frames(100);
  EXPECT_EQ(toast->captureCount(), 1u) << "a change beside it";
  under->setText(QStringLiteral("24:59"));
  frames(100);
  EXPECT_EQ(toast->captureCount(), 2u) << "a change under it";
  frames(500);
  EXPECT_EQ(toast->captureCount(), 2u) << "at rest";
  edge->setText(QStringLiteral("edge 2"));
  frames(500);
  EXPECT_EQ(toast->captureCount(), 3u) << "a change under a part of it";
}

TEST(Toast, RemovedEarlyNeverCallsDone) {
  // Deleting the toast 1000 ms in, before its end, must leave `done` uncalled and no callbacks
  // waiting on the clock.
  KitStage stage(QBThemeMode::linenDark, {600, 400});
  int done = 0;
  auto* toast = new QBToast(QStringLiteral("Old"), QBTheme::buildThemeData(QBThemeMode::linenDark), 1600,
                            [&] { ++done; }, &stage.root);
  stage.render();
  stage.time.clock.advance(1000);
  delete toast;
  stage.time.clock.advance(5000);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(stage.time.clock.pending(), 0);
}

TEST(SlimProgress, FirstFillAfterTwoFramesThenQuickChanges) {
  KitStage stage(QBThemeMode::linenLight);
  // The bar first shows nothing for two 16 ms frames and settles on the second. It then takes over
  // 500 ms to fill to 0.6, and all of it by 1100 ms.
  auto* bar = new QBSlimProgress(0.6, &stage.root);
  bar->setGeometry(10, 10, 300, 6);
  stage.render();
  stage.time.clock.advance(16);
  EXPECT_EQ(bar->shownProgress(), 0.0);
  EXPECT_FALSE(bar->settled());
  stage.time.clock.advance(16);
  EXPECT_TRUE(bar->settled());
  stage.time.clock.advance(500);
  EXPECT_GT(bar->shownProgress(), 0.3);
  EXPECT_LT(bar->shownProgress(), 0.6);
  stage.time.clock.advance(600);
  EXPECT_DOUBLE_EQ(bar->shownProgress(), 0.6);
  bar->setProgress(0.61);
  stage.time.clock.advance(200);
  EXPECT_DOUBLE_EQ(bar->shownProgress(), 0.61);
  // From 0.61 to 0.612 is 0.002 of 300 px, which is 0.6 px. Under a pixel, so there is no
  // animation.
  bar->setProgress(0.612);  // a clock tick's step, under a pixel: shown at once
  EXPECT_DOUBLE_EQ(bar->shownProgress(), 0.612);
  // 1.4 is clamped to 1.0. The pixel at x 300 lies inside the bar's last 10 px, and it must not be
  // the stage's grey there.
  bar->setProgress(1.4);
  stage.time.clock.advance(200);
  EXPECT_EQ(bar->shownProgress(), 1.0);
  const QImage img = stage.render();
  EXPECT_NE(img.pixel(300, 13), qRgb(0x80, 0x80, 0x80));  // full to the right end
  EXPECT_EQ(QBTheme::quorbi().progressStyle.barHeight, 14);
  EXPECT_EQ(QBTheme::quorbi().progressStyle.glowColor.alpha(), 0);
}

// Each look's bar part-filled: the fill runs the whole ramp from its first to its last colour,
// the rest is the sunken track; the quorbi bar is 14 px high inside a 2 px outline.
TEST(SlimProgress, TheFillRunsTheWholeRampOverTheLooksTrack) {
  // Each look's bar is set to 0.4 of 300 px, which fills 120 px, from x 10 to 130. The clock is
  // advanced 32 ms for the two starting frames plus 1100 ms to settle. The samples are one bar
  // height in from each end of the fill, and at x 210 in the empty track.
  struct Case {
    QBThemeMode mode;
  };
  for (const Case c : {Case{QBThemeMode::linenLight}, Case{QBThemeMode::linenDark}, Case{QBThemeMode::quorbi}}) {
    const QBTheme t = QBTheme::fromMode(c.mode);
    const QBProgressStyle& st = t.progressStyle;
    SCOPED_TRACE(int(c.mode));
    KitStage stage(c.mode, {320, 60});
    auto* bar = new QBSlimProgress(0.4, &stage.root);
    bar->setGeometry(10, 20, 300, 20);
    stage.render();
    stage.time.clock.advance(32 + 1100);
    const QImage img = stage.render();
    // mid is row 30, the middle of a bar spanning rows 20 to 39.
    const int h = int(st.barHeight), mid = bar->y() + bar->height() / 2;
    auto near = [](QRgb a, QColor b, int tolerance) {
      return std::abs(qRed(a) - b.red()) <= tolerance && std::abs(qGreen(a) - b.green()) <= tolerance &&
             std::abs(qBlue(a) - b.blue()) <= tolerance;
    };
    // Inside the rounded ends and clear of the outline.
    EXPECT_TRUE(near(img.pixel(10 + h, mid), st.colors.first(), 40));
    EXPECT_TRUE(near(img.pixel(10 + 120 - h, mid), st.colors.last(), 40));
    EXPECT_TRUE(near(img.pixel(10 + 200, mid), t.surfaceSunken, 2));
    const QRgb above = img.pixel(10 + 200, mid - h / 2 - 1);
    // For quorbi, row mid − 7 is the top of the 14 px bar, where the outline is drawn. For the
    // linen looks, the row just above the bar must not be track.
    if (c.mode == QBThemeMode::quorbi) {
      EXPECT_EQ(h, 14);
      EXPECT_TRUE(near(img.pixel(10 + 200, mid - h / 2), t.border, 12));  // the outline's row
    } else {
      EXPECT_FALSE(near(above, t.surfaceSunken, 2));  // 6 px: nothing of the track above
    }
  }
}

// A growing bar's glow: one blur serves every width, and it looks as the exact blur of the width.
TEST(SlimProgress, AGrowingGlowIsBlurredOnceAndMatchesTheExactBlur) {
  // The first call blurs width 100 once and fills the cache before the count is read. Each
  // following width must then come from that one blur, within 2 of its own exact blur. Only the
  // four exact shadows may miss the cache, so the misses grow by exactly 4.
  const QBBoxShadow glow{QColor(0xD9, 0x52, 0x7A, 0x73), {0, 0}, 12, -2};
  auto shadowOf = [&](qreal width, bool across) {
    QImage img(460, 60, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    const QRectF box(40, 27, width, 6);
    if (across) qbPaintShadowAcross(p, box, 3, glow);
    else qbPaintShadow(p, box, 3, glow);
    return img;
  };
  (void)shadowOf(100, true);
  const quint64 blurs = QBShadowCache::instance().misses();
  for (qreal width : {100.0, 101.25, 187.5, 360.0}) {
    SCOPED_TRACE(width);
    const QImage across = shadowOf(width, true), exact = shadowOf(width, false);
    int worst = 0;
    for (int y = 0; y < exact.height(); ++y)
      for (int x = 0; x < exact.width(); ++x)
        for (int shift : {0, 8, 16, 24})
          worst = std::max(worst, std::abs(int(across.pixel(x, y) >> shift & 0xFF) - int(exact.pixel(x, y) >> shift & 0xFF)));
    EXPECT_LE(worst, 2);
  }
  EXPECT_EQ(QBShadowCache::instance().misses(), blurs + 4) << "only the exact ones were blurred";
}

// The look's slim bar: 8 px wide with a 2 px margin, its handle in the look's colour on no track.
TEST(ScrollBar, SlimHandleFromTheLook) {
  // The content is 1000 px tall in a 200 px view, so the handle covers about a fifth of the track
  // near the top. It lies far from y 190.
  KitStage stage(QBThemeMode::linenLight, {120, 200});
  auto* area = new QScrollArea(&stage.root);
  area->setGeometry(stage.root.rect());
  area->setFrameShape(QFrame::NoFrame);
  auto* tall = new QWidget;
  tall->resize(100, 1000);
  area->setWidget(tall);
  qbStyleScrollBar(area->verticalScrollBar(), QBTheme::of(&stage.root));
  const QImage img = stage.render();
  QScrollBar* bar = area->verticalScrollBar();
  EXPECT_EQ(bar->width(), 8);
  const QColor handle = QBTheme::linenLight().scrollBar.handle;
  // Inside the handle near the top: the handle colour over the stage's grey; below it, the grey.
  const QPoint top = bar->mapTo(&stage.root, QPoint(4, 8));
  const QRgb grey = qRgb(0x80, 0x80, 0x80);
  // The expected colour is the handle blended over the grey by its alpha: base + (channel − base)
  // × alpha. A handle channel of 0 at alpha 0.5 over 0x80 gives 64.
  const auto over = [&](int channel, int base) { return qRound(base + (channel - base) * handle.alphaF()); };
  EXPECT_NEAR(qRed(img.pixel(top)), over(handle.red(), 0x80), 2);
  EXPECT_NEAR(qBlue(img.pixel(top)), over(handle.blue(), 0x80), 2);
  EXPECT_EQ(img.pixel(bar->mapTo(&stage.root, QPoint(4, 190))), grey);
}

TEST(HeaderPill, NoTapNoHoverNoTooltip) {
  // A pill that cannot be tapped ignores hover and drops the tooltip it was given. One that can be
  // tapped fires once per tap, keeps its tip and is drawn at scale 1.06.
  KitStage stage(QBThemeMode::linenLight);
  auto* plain = new QBHeaderPill(QStringLiteral("timer"), QStringLiteral("Study"), false, {}, QStringLiteral("tip"),
                                 &stage.root);
  KitStage::hover(plain, QPointF(5, 5));
  EXPECT_FALSE(plain->hovered());
  EXPECT_TRUE(plain->toolTip().isEmpty());
  int taps = 0;
  auto* tappable = new QBHeaderPill(QStringLiteral("timer"), QStringLiteral("Study"), true, [&] { ++taps; },
                                    QStringLiteral("tip"), &stage.root);
  KitStage::tap(tappable, QPointF(5, 5));
  EXPECT_EQ(taps, 1);
  EXPECT_EQ(tappable->toolTip(), QStringLiteral("tip"));
  EXPECT_EQ(tappable->scale(), 1.06);
  // The pulse goes on where it is seen.
  stage.root.setAttribute(Qt::WA_DontShowOnScreen, false);
  stage.root.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&stage.root));
  stage.time.clock.advance(1200);
  EXPECT_NEAR(tappable->pulse(), 0.5, 0.01);
  stage.time.clock.advance(2400);
  EXPECT_NEAR(tappable->pulse(), 0.5, 0.01);  // on its way back
  // colors() is called on its own, without a pill, to check the dark look's colours when the flag
  // is true.
  const auto dark = QBHeaderPill::colors(QBTheme::linenDark(), true, false);
  EXPECT_EQ(dark.fill.rgba(), 0xFFE8854Au);
  EXPECT_EQ(dark.content.rgba(), 0xFFFFEFD3u);
}

// Slow motions wake on the clock's shared beat, so that those running together repaint in one
// frame; a stepped one wakes once a step and misses none.
TEST(SlowAnimation, FramesFallOnTheBeatOnceAStep) {
  // Starting the clock at 37 puts the animation off the beat. Frames landing on multiples of
  // kBeatMs therefore show that they are aligned to the beat, not to the start.
  QBManualClockScope time;
  time.clock.advance(37);  // off the beat
  QObject owner;
  struct Case {
    qint64 frameMs;
    int steps;
  };
  for (const Case c : {Case{128, 0}, Case{QBAnimationClock::kBeatMs, 10}}) {
    SCOPED_TRACE(c.steps ? "stepped" : "every 128 ms");
    QBAnimated<qreal> value(0);
    std::vector<std::pair<qint64, qreal>> frames;
    value.setOwner(&owner, [&] { frames.emplace_back(time.clock.nowMs(), value.value()); });
    // The first case uses 128 ms frames with no steps. The second uses beat-long frames with 10
    // steps: each frame must show a new step, and steps 1 to 9 must all appear.
    value.setSlowFrames(c.frameMs, c.steps);
    const qint64 start = time.clock.nowMs();
    value.animateTo(1, 2400, QEasingCurve(QEasingCurve::Linear));
    time.clock.advance(2500);
    ASSERT_GT(frames.size(), 2u);
    // The final frame is exempt from the beat rule, because it falls exactly on the end.
    EXPECT_EQ(frames.back().first, start + 2400) << "the last frame falls on the end";
    frames.pop_back();
    std::set<long> steps;
    for (size_t i = 0; i < frames.size(); ++i) {
      EXPECT_EQ(frames[i].first % QBAnimationClock::kBeatMs, 0) << "a frame off the beat at " << frames[i].first;
      const long step = std::lround(frames[i].second * c.steps);
      if (c.steps && i > 0) EXPECT_NE(step, std::lround(frames[i - 1].second * c.steps)) << "a frame with no new step";
      steps.insert(step);
    }
    for (int k = 1; c.steps && k < c.steps; ++k) EXPECT_TRUE(steps.count(k)) << "step " << k << " never drawn";
  }
}

// A motion drawn on the window's ticks wakes only with them: every frame, the last one too,
// falls on a tick, one a step; sweeps chained from its end keep their period though that last
// frame comes after the end.
TEST(SlowAnimation, TickFramesFallOnTheTicksAndChainedSweepsKeepTheirPeriod) {
  QBManualClockScope time;
  // Off the ticks, so frames on multiples of kTickMs show they follow the window's ticks. Each
  // sweep's end calls sweep with the opposite target, so the value runs back and forth forever.
  time.clock.advance(37);  // off the ticks
  QObject owner;
  QBAnimated<qreal> value(0);
  std::vector<std::pair<qint64, qreal>> frames;
  value.setOwner(&owner, [&] { frames.emplace_back(time.clock.nowMs(), value.value()); });
  value.setTickFrames(5);
  const qint64 start = time.clock.nowMs();
  int sweeps = 0;
  std::function<void(qreal)> sweep = [&](qreal target) {
    value.continueTo(target, 2400, QEasingCurve(QEasingCurve::Linear), [&, target] {
      ++sweeps;
      sweep(1 - target);
    });
  };
  sweep(1);
  const qint64 tick = QBAnimationClock::kTickMs;
  // The end, start + 2400, rounded up to the next multiple of the tick by integer division.
  const qint64 firstTickAfterEnd = (start + 2400 + tick - 1) / tick * tick;
  time.clock.advance(firstTickAfterEnd - start);
  ASSERT_EQ(sweeps, 1);
  ASSERT_GT(frames.size(), 2u);
  EXPECT_EQ(frames.back().first, firstTickAfterEnd) << "the last frame on the first tick after the end";
  std::set<long> steps;
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].first % QBAnimationClock::kTickMs, 0) << "a frame off the ticks at " << frames[i].first;
    steps.insert(std::lround(frames[i].second * 5));
  }
  for (int k = 1; k < 5; ++k) EXPECT_TRUE(steps.count(k)) << "step " << k << " never drawn";
  // The way back began at the end, not at the late frame.
  time.clock.advance(start + 3600 - time.clock.nowMs());
  EXPECT_NEAR(value.value(), 0.5, 1e-9);
  // After this step, 27600 ms have passed since the start. 27600 / 2400 = 11.5, so 11 sweeps are
  // complete. The value is a triangle wave with a 4800 ms period: fmod gives 3600, and |3600 −
  // 2400| / 2400 = 0.5.
  time.clock.advance(24000);
  EXPECT_EQ(sweeps, 11);
  EXPECT_NEAR(value.value(), std::abs(std::fmod(qreal(time.clock.nowMs() - start), 4800) - 2400) / 2400, 1e-9);
}

// A slow motion nobody can see asks for no time, however long; seen again, it draws at once.
TEST(SlowAnimation, UnseenItWaitsToBeSeenAgain) {
  struct Way {
    const char* name;
    std::function<void(QWidget& window, QWidget& owner, bool unseen)> set;
  };
  // The motion is hidden from view in three ways: the owner widget is hidden, the window's cover
  // spans its whole rectangle, or the window carries the qbCovered property.
  const Way ways[] = {
      {"the owner hidden", [](QWidget&, QWidget& owner, bool unseen) { owner.setVisible(!unseen); }},
      {"under its window's cover",
       [](QWidget& window, QWidget&, bool unseen) {
         qbSetWindowCover(&window, unseen ? QRegion(window.rect()) : QRegion(), nullptr);
       }},
      {"its window covered by another",
       [](QWidget& window, QWidget&, bool unseen) { window.setProperty("qbCovered", unseen); }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    QBManualClockScope time;
    QWidget window;
    window.resize(200, 100);
    auto* owner = new QWidget(&window);
    owner->setGeometry(10, 10, 50, 20);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QBAnimated<qreal> value(0);
    int frames = 0;
    value.setOwner(owner, [&] { ++frames; });
    value.setTickFrames(5);
    value.animateTo(1, 2400, QEasingCurve(QEasingCurve::Linear));
    time.clock.advance(QBAnimationClock::kTickMs * 2);
    ASSERT_GT(frames, 0);
    way.set(window, *owner, true);
    QApplication::processEvents();
    // One more tick lets the motion notice it is unseen. After that, nothing may be waiting on the
    // clock, and ten minutes of clock time add no frame.
    time.clock.advance(QBAnimationClock::kTickMs);  // the tick that finds it unseen
    const int before = frames;
    EXPECT_EQ(time.clock.pending(), 0) << "a look scheduled while unseen";
    time.clock.advance(600000);
    EXPECT_EQ(frames, before);
    way.set(window, *owner, false);
    // Waits up to 5 s of real time for a frame once the widget is seen again. The 2400 ms motion
    // ended long ago by the clock, so its first frame is also its last.
    EXPECT_TRUE(QTest::qWaitFor([&] { return frames > before; }, 5000)) << "not drawn when seen again";
    EXPECT_FALSE(value.isRunning()) << "its end, long past, comes with the first frame";
  }
}

TEST(InfoTooltip, ShowsAfter200msForSixSeconds) {
  // The tip appears only after 200 ms of hover: not at 199 ms, but by 201 ms. It hides again
  // within 6000 ms more. Leaving before the delay cancels it.
  KitStage stage(QBThemeMode::linenDark);
  auto* help = new InfoTooltip(QStringLiteral("Counts reviews made in Anki."), &stage.root);
  help->move(40, 40);
  stage.render();
  KitStage::hover(help, QPointF(7, 7));
  EXPECT_EQ(help->cursor().shape(), Qt::WhatsThisCursor);
  stage.time.clock.advance(199);
  EXPECT_FALSE(help->tipShown());
  stage.time.clock.advance(2);
  EXPECT_TRUE(help->tipShown());
  stage.time.clock.advance(6000);
  EXPECT_FALSE(help->tipShown());
  KitStage::leave(help);
  KitStage::hover(help, QPointF(7, 7));
  KitStage::leave(help);  // left before the delay: nothing shows
  stage.time.clock.advance(500);
  EXPECT_FALSE(help->tipShown());
}

// The help box shows whole on the screen, beside its icon and never over it: below it where
// there is room, else above it, moved in sideways at the screen's edges.
TEST(InfoTooltip, TheBoxShowsWholeOnTheScreenBelowOrAboveItsIcon) {
  // Each case puts the icon at a different spot on a stage the size of the available screen. Near
  // the bottom there is no room below, so the box must go above the icon. The shown box is found
  // as the visible top-level tool-tip window.
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  const struct {
    const char* where;
    QPoint icon;
    bool below;
  } cases[] = {
      {"middle", screen.center(), true},
      {"at the bottom", {screen.center().x(), screen.height() - 40}, false},
      {"in the bottom right corner", {screen.width() - 16, screen.height() - 16}, false},
      {"in the top left corner", {2, 2}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    KitStage stage(QBThemeMode::linenLight, screen.size());
    stage.root.move(screen.topLeft());
    auto* help = new InfoTooltip(QStringLiteral("Counts the reviews made in Anki during a study block and since the "
                                                "app started, as AnkiConnect reports them."),
                                 &stage.root);
    help->move(c.icon);
    stage.render();
    KitStage::hover(help, QPointF(7, 7));
    stage.time.clock.advance(201);
    ASSERT_TRUE(help->tipShown());
    QRect box;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->windowType() == Qt::ToolTip && w->isVisible()) box = w->geometry();
    const QRect icon(help->mapToGlobal(QPoint()), help->size());
    EXPECT_TRUE(screen.contains(box)) << box.x() << "," << box.y() << " " << box.width() << "x" << box.height();
    EXPECT_FALSE(box.intersects(icon));
    EXPECT_EQ(box.top() > icon.bottom(), c.below);
  }
}

// The toast and the help tip are made in a look; shown when another look is announced to the
// overlay they sit in, each draws in the new one, as one made in it does.
TEST(LookChange, TheToastAndTheHelpTipTakeANewLookWhileShown) {
  // The toast's picture, or the shown help tip's, `change` giving the stage another look first.
  auto toastPicture = [](QBThemeMode made, std::function<void(KitStage&)> change) {
    // Each picture is taken 200 ms in, after the 180 ms fade-in, so the toast is at full opacity.
    // The change of look is applied only after that.
    KitStage stage(made, {600, 400});
    auto* toast = new QBToast(QStringLiteral("Saved"), QBTheme::buildThemeData(made), 1600, {}, &stage.root);
    stage.render();
    stage.time.clock.advance(200);
    if (change) change(stage);
    return toast->grab().toImage();
  };
  auto tipPicture = [](QBThemeMode made, std::function<void(KitStage&)> change) {
    KitStage stage(made);
    auto* help = new InfoTooltip(QStringLiteral("Counts reviews made in Anki."), &stage.root);
    help->move(40, 40);
    stage.render();
    KitStage::hover(help, QPointF(7, 7));
    stage.time.clock.advance(201);
    EXPECT_TRUE(help->tipShown());
    if (change) change(stage);
    EXPECT_TRUE(help->tipShown()) << "the change of look keeps it shown";
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->windowType() == Qt::ToolTip && w->isVisible()) return w->grab().toImage();
    return QImage();
  };
  const std::pair<const char*, std::function<QImage(QBThemeMode, std::function<void(KitStage&)>)>> pictures[] = {
      {"toast", toastPicture}, {"help tip", tipPicture}};
  for (const auto& [name, picture] : pictures) {
    SCOPED_TRACE(name);
    for (const auto& [from, to] : {std::pair{QBThemeMode::linenLight, QBThemeMode::linenDark},
                                   std::pair{QBThemeMode::linenDark, QBThemeMode::quorbi}}) {
      // The look is changed while the toast or tip is shown: the new theme is attached to the root
      // and the change is announced. The result must equal, pixel for pixel, a picture made in the
      // new look from the start.
      const QImage changed = picture(from, [to](KitStage& stage) {
        QBTheme::attach(&stage.root, QBTheme::fromMode(to));
        QBTheme::announceChange(&stage.root);
      });
      const QImage made = picture(to, {});
      ASSERT_FALSE(made.isNull());
      EXPECT_EQ(changed, made) << qbThemeModeName(from).toStdString() << " to " << qbThemeModeName(to).toStdString();
    }
  }
}

TEST(ControllerFade, FadesOutAndLetsPointerThrough) {
  KitStage stage(QBThemeMode::linenLight);
  QBAnimationController controller;
  // The fade's opacity is 1 minus the eased controller value, so 0.5 gives 1 − ease(0.5). At 1 the
  // opacity is 0 and the chrome is hidden, so it no longer takes the pointer. Back at 0 it is
  // visible again.
  auto* fade = new ControllerFade(&controller, new QLabel(QStringLiteral("chrome")), &stage.root);
  stage.render();
  EXPECT_EQ(fade->currentOpacity(), 1.0);
  controller.setValue(0.5);
  EXPECT_NEAR(fade->currentOpacity(), 1 - qbEaseCurve().valueForProgress(0.5), 1e-9);
  controller.setValue(1.0);
  EXPECT_EQ(fade->currentOpacity(), 0.0);
  EXPECT_FALSE(fade->isVisibleTo(&stage.root));
  controller.setValue(0.0);
  EXPECT_TRUE(fade->isVisibleTo(&stage.root));
}

}  // namespace
