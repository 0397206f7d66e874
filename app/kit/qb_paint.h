#pragma once
// Painting shared by the kit: rounded shapes, blurred and solid box shadows from a cache,
// glows outside a control's box (QBHalo), and the frosted backdrop blur.

#include <QCache>
#include <QImage>
#include <QPainterPath>
#include <QPointer>
#include <QRegion>
#include <QWidget>
#include <functional>

class QGraphicsEffect;

#include "kit/qb_in_place.h"
#include "kit/theme/qb_theme.h"

QPainterPath qbRoundedRect(const QRectF& r, qreal radius);
// The same shape as a widget mask.
QRegion qbRoundedRegion(const QRect& r, qreal radius);
// An outline of `width` drawn inside `box`, its corners following `radius`.
void qbStrokeRoundedBox(QPainter& p, const QRectF& box, qreal radius, qreal width, const QColor& color);

// Gaussian blur (three box passes) in place; Alpha8 or ARGB32_Premultiplied images.
void qbBlurImage(QImage& image, qreal sigma);
// The blur sigma of a shadow's blur radius.
inline qreal qbSigmaForBlur(qreal blurRadius) { return blurRadius > 0 ? blurRadius * 0.57735 + 0.5 : 0; }

// Blurred rounded-rectangle shadows, each blurred once per size, radius, sigma, colour and
// device pixel ratio.
class QBShadowCache {
 public:
  static QBShadowCache& instance();
  struct Entry {
    QImage image;     // device pixels, devicePixelRatio set
    QPointF origin;   // logical offset of the image's top-left from the shape's top-left
  };
  // The shadow of a `size` box with corner `radius` grown by `spread`, blurred by `sigma`.
  const Entry& shadow(QSizeF size, qreal radius, qreal spread, qreal sigma, QColor color, qreal dpr);
  void clear();
  qsizetype count() const { return _cache.count(); }
  quint64 misses() const { return _misses; }

 private:
  QCache<QString, Entry> _cache{64 * 1024 * 1024};
  quint64 _misses = 0;
};

// Paints one box shadow of the rounded box `box`; `opacity` scales its alpha.
void qbPaintShadow(QPainter& p, const QRectF& box, qreal radius, const QBBoxShadow& shadow, qreal opacity = 1.0);
void qbPaintShadows(QPainter& p, const QRectF& box, qreal radius, const QBShadowList& shadows, qreal opacity = 1.0);
// The same for a box whose width keeps changing (a growing bar): one blur of a box just wide
// enough for its two ends serves every width, its middle column drawn out between them.
void qbPaintShadowAcross(QPainter& p, const QRectF& box, qreal radius, const QBBoxShadow& shadow, qreal opacity = 1.0);

// Room a shadow needs around its box.
qreal qbShadowReach(const QBBoxShadow& s);
qreal qbShadowReach(const QBShadowList& list);

// Runs `paint` for the pieces of a repaint `region`, each clipped to its own piece: its
// rectangles, cut into bands of at most 90 rows; once for a region of fewer rows or a large one.
// Each fill then stays on the painting thread, with no wait for Qt's pool.
void qbPaintInPieces(QPainter& p, const QRegion& region, const std::function<void(const QRect& piece)>& paint);

// A picture painted once at the painter's device resolution and after that only copied: a
// frame that shows it again fills no shape and scales no image. It lies on whole device
// pixels, from the corner of its area rounded down.
class QBSprite {
 public:
  // Draws what `draw` paints inside `area` (painter coordinates), painting the picture first
  // when it is empty or was made for another device scale or pixel phase.
  void paint(QPainter& p, const QRectF& area, const std::function<void(QPainter&)>& draw);
  void clear() { _image = QImage(); }
  // Paints the picture anew at the next paint, into the same memory while its size holds: a
  // picture redrawn each frame of an animation allocates nothing.
  void redraw() { _stale = true; }
  bool isNull() const { return _image.isNull() || _stale; }
  // Whether paint() can copy for this painter: its device transform only moves and scales evenly.
  static bool fits(const QPainter& p);

 private:
  QImage _image;
  qreal _scale = 0;
  QPointF _phase;
  bool _stale = false;
};

// A mouse-transparent sibling stacked just under `owner` and larger by `margin` on every side:
// paints what falls outside the owner's box (shadows, glows). `paint` gets the owner's box in
// the halo's coordinates. An opacity effect on the owner fades the halo's drawing as a whole.
class QBHalo : public QWidget {
 public:
  QBHalo(QWidget* owner, qreal margin, std::function<void(QPainter&, const QRectF& ownerBox)> paint);
  void setMargin(qreal margin);
  void sync();
  QWidget* owner() const { return _owner; }
  int margin() const { return _margin; }

  // Keeps a copy of what its window painted under the halo, so that a change of the halo's own
  // drawing can be painted straight into the window over that copy (repaintInPlace).
  void setKeepsBackdrop(bool keep) { _inPlace.setKeeping(keep); }
  // Paints `region` (halo coordinates) in place (QBInPlace::repaint); false: the caller updates.
  bool repaintInPlace(const QRegion& region) { return _inPlace.repaint(region); }
  // How many of those paints were made.
  quint64 inPlaceFrames() const { return _inPlace.frames(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent*) override;
  void hideEvent(QHideEvent*) override { _inPlace.forget(); }

 private:
  void _draw(QPainter& p, const QRegion& region);
  qreal _ownerOpacity();
  QPointer<QWidget> _owner;
  QPointer<QGraphicsEffect> _ownerEffect;  // the owner's effect whose changes repaint the halo
  int _margin;
  std::function<void(QPainter&, const QRectF&)> _paint;
  QBInPlace _inPlace{this, [this](QPainter& p, const QRegion& region) { _draw(p, region); }};
};

// The blurred picture of what lies behind a widget, captured at a reduced scale from the
// widgets painted under it. It is kept until the owner moves or resizes, a widget under it is
// moved, shown, hidden or restacked, or backdropChanged() says a painting under it changed;
// a repaint of the owner or of what lies above it reuses it.
class QBBackdropBlur {
 public:
  explicit QBBackdropBlur(QWidget* owner) : _owner(owner) {}
  // Draws the blurred backdrop of the owner into `box` (the owner's rectangle in the painter's
  // coordinates), clipped to the rounded outline of `radius`, with what `over` paints on top.
  // The result is kept as one picture until the backdrop, the box or `overKey` changes.
  void paint(QPainter& p, const QRectF& box, qreal radius, qreal sigma,
             const std::function<void(QPainter&)>& over = {}, size_t overKey = 0);
  // How often the backdrop was captured, and how often it was blurred.
  quint64 captureCount() const { return _captures; }
  quint64 blurCount() const { return _blurs; }
  // Called by whatever paints differently under a blurred widget (a sweeping wallpaper, a new
  // background picture or look): every backdrop is captured again at its next paint.
  static void backdropChanged();
  // Captures this backdrop again at its next paint.
  void invalidate() { _captured = QImage(); }

 private:
  size_t _layoutKey(qreal scale) const;
  QImage _capture(qreal scale) const;
  QWidget* _owner;
  QImage _captured, _blurred;
  size_t _key = 0;
  qreal _sigma = -1;
  quint64 _captures = 0, _blurs = 0;
  QBSprite _drawn;
  QRectF _drawnBox;
  qreal _drawnRadius = -1;
  size_t _drawnOverKey = 0;
};
