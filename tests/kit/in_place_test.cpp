// Painting in place: a header pill's glow step is painted straight into the window's backing
// store over a copy of what lies under it; the store then holds what a whole repaint draws,
// with what lies under the pill never painted again, through changes under it; under a layer
// that does not paint in place (a dim) or a fade, the steps go through the window.

#include <gtest/gtest.h>

#include <QApplication>
#include <QBackingStore>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QTest>

#include "kit/header_pill.h"
#include "kit_fixture.h"

namespace {

// A gradient that counts its paints, under everything.
class Under : public QWidget {
 public:
  using QWidget::QWidget;
  int paints = 0;
  QColor tint = QColor(0x30, 0x60, 0x90);

 protected:
  void paintEvent(QPaintEvent*) override {
    ++paints;
    QPainter p(this);
    QLinearGradient g(0, 0, width(), height());
    g.setColorAt(0, tint);
    g.setColorAt(1, QColor(0xF0, 0xD0, 0x80));
    p.fillRect(rect(), g);
  }
};

// A layer over the whole window that draws one small square.
class Sparse : public QWidget, public QBSparseLayer {
 public:
  explicit Sparse(QWidget* parent) : QWidget(parent), QBSparseLayer(this) { setAttribute(Qt::WA_TransparentForMouseEvents); }
  QRect square{290, 95, 10, 10};
  int paints = 0;
  QRegion drawnRegion() const override { return square; }

 protected:
  void paintEvent(QPaintEvent*) override {
    ++paints;
    QPainter(this).fillRect(square, Qt::magenta);
  }
};

// How many pixels of `a` and `b` differ by more than `tolerance` in a channel, and by how much
// at most; empty: none.
std::string difference(const QImage& a, const QImage& b, int tolerance = 0) {
  if (a.size() != b.size()) return "sizes differ";
  int count = 0, most = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      int apart = 0;
      for (int shift : {0, 8, 16, 24}) apart = std::max(apart, std::abs(int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF)));
      if (apart <= tolerance) continue;
      ++count;
      most = std::max(most, apart);
    }
  return count ? std::to_string(count) + " pixels differ, by up to " + std::to_string(most) : std::string();
}

// A translucent layer over the whole window, as the notes sheet's dim.
class Dim : public QWidget {
 public:
  explicit Dim(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_NoSystemBackground); }
 protected:
  void paintEvent(QPaintEvent* e) override { QPainter(this).fillRect(e->rect(), QColor(0, 0, 0, 90)); }
};

struct Window {
  Window() {
    loadKitFonts();
    QBTheme::buildThemeData(QBThemeMode::linenLight).applyTo(&root);
    root.resize(320, 120);
    under = new Under(&root);
    under->setGeometry(root.rect());
    neighbour = new QBHeaderPill(QStringLiteral("person"), QStringLiteral("Profile 1"), false, {}, {}, &root);
    neighbour->move(40, 40);
    pill = new QBHeaderPill(QStringLiteral("shield"), QStringLiteral("Guard on"), true, {}, {}, &root);
    pill->move(40 + neighbour->sizeHint().width() + 6, 40);
    // Over the pill's glow: a layer drawing elsewhere.
    sparse = new Sparse(&root);
    sparse->setGeometry(root.rect());
    dim = new Dim(&root);
    dim->setGeometry(root.rect());
    dim->hide();
    root.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&root));
    QApplication::processEvents();
  }
  QBHalo* halo() const {
    for (QWidget* w : root.findChildren<QWidget*>())
      if (auto* h = dynamic_cast<QBHalo*>(w); h && h->owner() == pill) return h;
    return nullptr;
  }
  // The backing store as shown, and what a whole repaint draws now.
  QImage shown() const { return static_cast<QImage*>(root.backingStore()->paintDevice())->copy(); }
  QImage whole() { return root.grab().toImage().convertToFormat(shown().format()); }
  // To the next tick: a new step of the glow is drawn at each.
  void step() {
    time.clock.advance(QBAnimationClock::kTickMs);
    QApplication::processEvents();
  }

  QBManualClockScope time;
  QWidget root;
  Under* under;
  QBHeaderPill *neighbour, *pill;
  Sparse* sparse;
  Dim* dim;
};

TEST(InPlace, AGlowStepPaintsThePillAloneAndShowsWhatAWholeRepaintDraws) {
  Window w;
  QBHalo* halo = w.halo();
  ASSERT_TRUE(halo);
  ASSERT_EQ(w.root.backingStore()->paintDevice()->devType(), QInternal::Image);
  const QImage first = w.shown();
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const int underPaints = w.under->paints, sparsePaints = w.sparse->paints;
    w.step();
    EXPECT_EQ(w.under->paints, underPaints) << "what lies under the pill was painted again";
    EXPECT_EQ(w.sparse->paints, sparsePaints) << "a layer drawing elsewhere was painted";
    EXPECT_EQ(difference(w.shown(), w.whole()), "");
  }
  EXPECT_GE(halo->inPlaceFrames(), 4u);
  EXPECT_NE(w.shown(), first) << "the glow never changed";

  // A change under the pill repaints through the window, and the next step paints over it.
  w.under->tint = QColor(0x90, 0x30, 0x30);
  w.under->update();
  QApplication::processEvents();
  const quint64 frames = halo->inPlaceFrames();
  w.step();
  w.step();
  EXPECT_GT(halo->inPlaceFrames(), frames);
  EXPECT_EQ(difference(w.shown(), w.whole()), "");

  // Under a dimming layer, which does not paint in place, neither does the pill.
  w.dim->show();
  QApplication::processEvents();
  const quint64 dimmed = halo->inPlaceFrames();
  w.step();
  w.step();
  EXPECT_EQ(halo->inPlaceFrames(), dimmed);
  EXPECT_EQ(difference(w.shown(), w.whole(), 2), "") << "beyond the rounding of a blend over a blend";
  w.dim->hide();
  QApplication::processEvents();

  // Under a fade, nothing is painted in place; the steps still show (the fade's own pass
  // rounds otherwise than a grab's).
  auto* fade = new QGraphicsOpacityEffect(&w.root);
  fade->setOpacity(0.5);
  auto* box = new QWidget(&w.root);
  box->setGeometry(w.root.rect());
  box->show();
  w.pill->setParent(box);
  w.pill->show();
  box->setGraphicsEffect(fade);
  QApplication::processEvents();
  const quint64 before = halo->inPlaceFrames();
  w.step();
  w.step();
  EXPECT_EQ(halo->inPlaceFrames(), before);
  EXPECT_EQ(difference(w.shown(), w.whole(), 1), "") << "beyond the rounding of the fade";
}

}  // namespace
