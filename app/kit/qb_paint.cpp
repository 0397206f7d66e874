/*
 * Implements the kit's shared painting helpers: rounded paths, an in-place three-pass box blur, a
 * process-wide cache of blurred shadow images, a halo widget that paints glows around a sibling,
 * and a blurred capture of a widget's backdrop. qbPaintShadow and qbPaintShadowAcross get their
 * images from QBShadowCache::shadow, which fills a rounded mask, blurs it with qbBlurImage and
 * tints it. QBBackdropBlur renders the widgets beneath its owner into an image and blurs it with
 * the same routine. It then hands the result to a QBSprite, so later frames only copy pixels.
 * QBHalo's paint event calls QBInPlace::keep before drawing, so its own changes can later be
 * painted in place.
 */
#include "kit/qb_paint.h"

#include <QPaintEvent>
#include <QVarLengthArray>
#include <algorithm>

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGraphicsOpacityEffect>
#include <QHash>
#include <QPainter>
#include <QSet>
#include <cmath>
#include <cstring>
#include <vector>

QPainterPath qbRoundedRect(const QRectF& r, qreal radius) {
  QPainterPath path;
  // The radius is clamped to half the shorter side so opposite corners never overlap; a negative
  // radius becomes a square corner.
  const qreal rr = std::clamp(radius, 0.0, std::min(r.width(), r.height()) / 2);
  path.addRoundedRect(r, rr, rr);
  return path;
}

QRegion qbRoundedRegion(const QRect& r, qreal radius) {
  return QRegion(qbRoundedRect(QRectF(r), radius).toFillPolygon().toPolygon());
}

void qbStrokeRoundedBox(QPainter& p, const QRectF& box, qreal radius, qreal width, const QColor& color) {
  if (width <= 0 || color.alpha() == 0) return;
  // The pen is centred on its path, so the box is inset by half the width to keep the whole stroke
  // inside box; the radius shrinks by the same amount so the outline stays concentric.
  const qreal h = width / 2;
  p.save();
  p.setPen(QPen(color, width));
  p.setBrush(Qt::NoBrush);
  p.drawPath(qbRoundedRect(box.adjusted(h, h, -h, -h), std::max<qreal>(0, radius - h)));
  p.restore();
}

namespace {

// Box sizes of three passes approximating a Gaussian of `sigma`.
std::array<int, 3> boxesForGauss(qreal sigma) {
  // Boxes of odd widths wl and wl+2 are mixed so that their summed variance comes closest to
  // sigma². For sigma 2: wIdeal is √17 ≈ 4.12, wl becomes 3 and wu 5, mIdeal (48−27−36−9)/−16 =
  // 1.5 rounds to 2, giving sizes {3, 3, 5}.
  const qreal wIdeal = std::sqrt(12 * sigma * sigma / 3 + 1);
  int wl = static_cast<int>(std::floor(wIdeal));
  if (wl % 2 == 0) --wl;
  const int wu = wl + 2;
  const qreal mIdeal = (12 * sigma * sigma - 3 * wl * wl - 12 * wl - 9) / (-4.0 * wl - 4);
  const int m = static_cast<int>(std::lround(mIdeal));
  std::array<int, 3> sizes{};
  for (int i = 0; i < 3; ++i) sizes[i] = i < m ? wl : wu;
  return sizes;
}

// Running-sum box passes over interleaved 8-bit samples (`ch` per pixel); samples outside
// the image read as transparent. Division by the window uses a fixed-point reciprocal.
template <int ch>
[[gnu::optimize("O3")]] void boxHorizontal(const uchar* src, uchar* dst, int w, int h, qsizetype bpl, int r) {
  const int window = 2 * r + 1;
  // Fixed point: mul is 2^24/window, so sum·mul>>24 divides by the window, and adding 2^23 rounds
  // to nearest. A sum is at most 255·window, so sum·mul is at most 255·2^24 and still fits 32 bits
  // with the rounding term.
  const quint32 mul = (1u << 24) / static_cast<quint32>(window);
  for (int y = 0; y < h; ++y) {
    const uchar* in = src + y * bpl;
    uchar* out = dst + y * bpl;
    quint32 sum[ch] = {};
    // The sum starts as the window centred on x = 0: samples 0..r, with the r samples left of the
    // image counting as zero.
    for (int x = 0; x <= r && x < w; ++x)
      for (int c = 0; c < ch; ++c) sum[c] += in[x * ch + c];
    for (int x = 0; x < w; ++x) {
      for (int c = 0; c < ch; ++c) out[x * ch + c] = static_cast<uchar>((sum[c] * mul + (1u << 23)) >> 24);
      // The window slides: the sample r+1 ahead enters and the one r behind leaves. Either is
      // skipped when it falls outside the row, which is how the edges fade to transparent.
      const int add = x + r + 1, sub = x - r;
      if (add < w)
        for (int c = 0; c < ch; ++c) sum[c] += in[add * ch + c];
      if (sub >= 0)
        for (int c = 0; c < ch; ++c) sum[c] -= in[sub * ch + c];
    }
  }
}

[[gnu::optimize("O3")]] void boxVertical(const uchar* src, uchar* dst, int w, int h, qsizetype bpl, int ch, int r,
                                           std::vector<quint32>& sums) {
  const int window = 2 * r + 1;
  const quint32 mul = (1u << 24) / static_cast<quint32>(window);
  // Each row is treated as w·ch bytes with one running sum per byte, so the vertical pass needs no
  // loop over channels.
  const int n = w * ch;
  sums.assign(static_cast<size_t>(n), 0);
  quint32* s = sums.data();
  for (int y = 0; y <= r && y < h; ++y) {
    const uchar* row = src + y * bpl;
    for (int i = 0; i < n; ++i) s[i] += row[i];
  }
  for (int y = 0; y < h; ++y) {
    uchar* out = dst + y * bpl;
    for (int i = 0; i < n; ++i) out[i] = static_cast<uchar>((s[i] * mul + (1u << 23)) >> 24);
    const int add = y + r + 1, sub = y - r;
    if (add < h) {
      const uchar* row = src + add * bpl;
      for (int i = 0; i < n; ++i) s[i] += row[i];
    }
    if (sub >= 0) {
      const uchar* row = src + sub * bpl;
      for (int i = 0; i < n; ++i) s[i] -= row[i];
    }
  }
}

}  // namespace

void qbBlurImage(QImage& image, qreal sigma) {
  // Any sigma below 0.3 yields boxes of width 1 in every pass, which change nothing, so the work
  // is skipped.
  if (sigma < 0.3 || image.isNull()) return;
  int channels = 0;
  // Alpha8 and Grayscale8 are blurred as one channel. Any other format except premultiplied ARGB32
  // is converted to it first, so the caller's image can come back in a new format.
  if (image.format() == QImage::Format_Alpha8 || image.format() == QImage::Format_Grayscale8) channels = 1;
  else if (image.format() == QImage::Format_ARGB32_Premultiplied) channels = 4;
  else image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied), channels = 4;
  const int w = image.width(), h = image.height();
  const qsizetype bpl = image.bytesPerLine();
  uchar* data = image.bits();
  // Kept for the next blur of this thread, up to a size: an animated blur allocates nothing.
  constexpr size_t kKeptScratch = size_t(2) << 20;
  thread_local std::vector<uchar> kept;
  std::vector<uchar> own;
  const size_t bytes = static_cast<size_t>(bpl) * h;
  // A thread_local buffer serves images up to 2 MiB (512×1024 ARGB32). A larger image gets a local
  // vector that is freed on return, so one big blur does not pin its memory.
  std::vector<uchar>& scratch = bytes <= kKeptScratch ? kept : own;
  if (scratch.size() < bytes) scratch.resize(bytes);
  std::vector<quint32> sums;
  // Each box is one horizontal pass into scratch and one vertical pass back into image, so the
  // result ends up in image.
  for (int box : boxesForGauss(sigma)) {
    const int r = (box - 1) / 2;
    if (r <= 0) continue;
    if (channels == 4) boxHorizontal<4>(data, scratch.data(), w, h, bpl, r);
    else boxHorizontal<1>(data, scratch.data(), w, h, bpl, r);
    boxVertical(scratch.data(), data, w, h, bpl, channels, r, sums);
  }
}

QBShadowCache& QBShadowCache::instance() {
  static QBShadowCache cache;
  return cache;
}

void QBShadowCache::clear() { _cache.clear(); }

const QBShadowCache::Entry& QBShadowCache::shadow(QSizeF size, qreal radius, qreal spread, qreal sigma, QColor color,
                                                  qreal dpr) {
  // Values are quantised to quarter units: widths 100.1 and 99.95 both key as 400 and share one
  // image.
  auto q = [](qreal v) { return QString::number(std::lround(v * 4)); };
  const QString key = q(size.width()) + u',' + q(size.height()) + u',' + q(radius) + u',' + q(spread) + u',' + q(sigma) +
                      u',' + QString::number(color.rgba(), 16) + u',' + q(dpr);
  if (Entry* hit = _cache.object(key)) return *hit;
  ++_misses;
  // The image reaches ceil(3·sigma) + 1 past the box on each side, enough for the blur's visible
  // tail; for sigma 4 that is 13 logical pixels.
  const qreal margin = std::ceil(3 * sigma) + 1;
  // The box sits at (margin, margin) in the image, and the spread grows the shape around it. If a
  // negative spread leaves no area, the mask stays empty and the tinted image comes out fully
  // transparent.
  const QRectF shape(margin - spread, margin - spread, size.width() + 2 * spread, size.height() + 2 * spread);
  const QSizeF logical(size.width() + 2 * margin, size.height() + 2 * margin);
  const QSize device(static_cast<int>(std::ceil(logical.width() * dpr)), static_cast<int>(std::ceil(logical.height() * dpr)));
  QImage mask(device, QImage::Format_Alpha8);
  mask.fill(0);
  if (shape.width() > 0 && shape.height() > 0) {
    QPainter p(&mask);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(dpr, dpr);
    p.fillPath(qbRoundedRect(shape, std::max<qreal>(0, radius + spread)), QColor(0, 0, 0, 255));
  }
  qbBlurImage(mask, sigma * dpr);
  QImage out(device, QImage::Format_ARGB32_Premultiplied);
  // The image is filled with the colour, and DestinationIn then multiplies it by the blurred
  // mask's alpha.
  out.fill(color);
  {
    QPainter p(&out);
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    p.drawImage(0, 0, mask);
  }
  out.setDevicePixelRatio(dpr);
  auto* entry = new Entry{out, QPointF(-margin, -margin)};
  // The cost is the image's byte size against the 64 MiB budget. QCache does not keep an entry
  // costing more than that, so the lookup below misses and the image is served from the static
  // slot.
  const qsizetype cost = std::max<qsizetype>(1, out.sizeInBytes());
  _cache.insert(key, entry, cost);
  if (Entry* e = _cache.object(key)) return *e;
  static Entry empty;  // too large for the cache: kept until the next oversized one
  empty = Entry{out, QPointF(-margin, -margin)};
  return empty;
}

void qbPaintShadow(QPainter& p, const QRectF& box, qreal radius, const QBBoxShadow& s, qreal opacity) {
  // The scaled colour only tests for an invisible shadow; the cache is keyed on the unscaled
  // colour, and opacity is applied through the painter.
  const QColor color = qbScaleAlpha(s.color, opacity);
  if (color.alpha() == 0) return;
  const QRectF moved = box.translated(s.offset);
  // Without blur the shadow is a solid rounded fill of the offset box grown by the spread, and no
  // cache is needed.
  if (s.blurRadius <= 0) {
    const QRectF grown = moved.adjusted(-s.spreadRadius, -s.spreadRadius, s.spreadRadius, s.spreadRadius);
    if (grown.width() <= 0 || grown.height() <= 0) return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(qbRoundedRect(grown, radius + s.spreadRadius), color);
    p.restore();
    return;
  }
  // The device pixel ratio sets the cached image's resolution, so the blur happens in device
  // pixels; a painter without a device uses 1.
  const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
  // Cache the shadow at its own alpha; the opacity factor is applied when drawing.
  const auto& e = QBShadowCache::instance().shadow(box.size(), radius, s.spreadRadius, qbSigmaForBlur(s.blurRadius),
                                                   s.color, dpr);
  p.save();
  p.setOpacity(p.opacity() * std::clamp(opacity, 0.0, 1.0));
  p.drawImage(moved.topLeft() + e.origin, e.image);
  p.restore();
}

void qbPaintShadowAcross(QPainter& p, const QRectF& box, qreal radius, const QBBoxShadow& s, qreal opacity) {
  const qreal sigma = qbSigmaForBlur(s.blurRadius);
  // Each end's blur reaches this far into the box; between the ends every column is the same.
  const qreal margin = std::ceil(3 * sigma) + 1;
  // end is how far in from each side the shadow differs from its middle. For sigma 4 (margin 13),
  // radius 8 and no spread, end is 23, and one box 46 wide is blurred for every width.
  const qreal end = std::ceil(margin + std::max<qreal>(0, radius + s.spreadRadius)) + 2;
  const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
  // The whole-box path is used when there is no blur, when the box is too narrow to have a uniform
  // middle, or when the device pixel ratio is fractional.
  if (s.blurRadius <= 0 || box.width() <= 2 * end || dpr != std::round(dpr)) {
    qbPaintShadow(p, box, radius, s, opacity);
    return;
  }
  const QColor color = qbScaleAlpha(s.color, opacity);
  if (color.alpha() == 0) return;
  const auto& e = QBShadowCache::instance().shadow(QSizeF(2 * end, box.height()), radius, s.spreadRadius, sigma,
                                                   s.color, dpr);
  const QImage& image = e.image;
  // In the example above at dpr 1, middle is column 23 + 13 = 36 of a 72-wide image: the centre of
  // the cached box.
  const int middle = static_cast<int>((end - e.origin.x()) * dpr);  // the column between the two ends
  const QRectF moved = box.translated(s.offset);
  // On whole device pixels, so that the three pieces neither overlap nor part.
  const auto snap = [dpr](qreal v) { return std::round(v * dpr) / dpr; };
  const qreal left = snap(moved.left() + e.origin.x()), top = snap(moved.top() + e.origin.y());
  const qreal height = image.height() / dpr, leftWidth = middle / dpr;
  // The right piece is every column after middle, 35 in the example. For a box at x 0 that is 200
  // wide, it starts at 200 + 13 − 35 = 178, and the middle column is stretched from 23 to 178.
  const qreal rightWidth = (image.width() - middle - 1) / dpr;
  const qreal right = snap(moved.right() - e.origin.x() - rightWidth);
  p.save();
  p.setOpacity(p.opacity() * std::clamp(opacity, 0.0, 1.0));
  // With smoothing off, the one-column stretch repeats that column exactly instead of blending it
  // with its neighbours.
  p.setRenderHint(QPainter::SmoothPixmapTransform, false);
  p.drawImage(QRectF(left, top, leftWidth, height), image, QRectF(0, 0, middle, image.height()));
  p.drawImage(QRectF(left + leftWidth, top, right - left - leftWidth, height), image,
              QRectF(middle, 0, 1, image.height()));
  p.drawImage(QRectF(right, top, rightWidth, height), image,
              QRectF(middle + 1, 0, image.width() - middle - 1, image.height()));
  p.restore();
}

void qbPaintShadows(QPainter& p, const QRectF& box, qreal radius, const QBShadowList& shadows, qreal opacity) {
  for (const auto& s : shadows) qbPaintShadow(p, box, radius, s, opacity);
}

qreal qbShadowReach(const QBBoxShadow& s) {
  // Blur radius 10 (sigma ≈ 6.27), no spread and offset (0, 4) give ⌈18.8 + 4 + 2⌉ = 25.
  return std::ceil(3 * qbSigmaForBlur(s.blurRadius) + std::max(0.0, s.spreadRadius) +
                   std::max(std::abs(s.offset.x()), std::abs(s.offset.y())) + 2);
}

qreal qbShadowReach(const QBShadowList& list) {
  qreal r = 0;
  for (const auto& s : list) r = std::max(r, qbShadowReach(s));
  return r;
}

void qbPaintInPieces(QPainter& p, const QRegion& region, const std::function<void(const QRect&)>& paint) {
  // Qt blends a fill of 96 spans or more on its thread pool and waits for it. Under a clip, a
  // rectangle's fill or an image's copy is a span a row: a region of fewer rows never splits,
  // and a plain rectangle clip lets an image be copied with no spans at all.
  constexpr int kRows = 90, kMostPieces = 8;
  int rows = 0;
  for (const QRect& r : region) rows += r.height();
  QVarLengthArray<QRect, kMostPieces> pieces;
  // A region is cut only when it has more than 90 rows in all. Each rectangle is split into equal
  // bands of at most 90 rows: a rectangle 200 rows tall gives bands of 66, 67 and 67 rows.
  if (rows > kRows) {
    for (const QRect& r : region) {
      const int bands = (r.height() + kRows - 1) / kRows;
      // Appending stops at a ninth piece, which is already enough to send the region to the
      // single-paint fallback below.
      for (int i = 0; i < bands && pieces.size() <= kMostPieces; ++i) {
        const int top = r.top() + r.height() * i / bands, bottom = r.top() + r.height() * (i + 1) / bands;
        pieces.append(QRect(r.left(), top, r.width(), bottom - top));
      }
    }
  }
  if (pieces.size() <= 1 || pieces.size() > kMostPieces) {
    // A small region needs no pieces; a large repaint may use the pool.
    paint(region.boundingRect());
    return;
  }
  for (const QRect& piece : pieces) {
    p.save();
    p.setClipRect(piece);
    paint(piece);
    p.restore();
  }
}

bool QBSprite::fits(const QPainter& p) {
  const QTransform t = p.deviceTransform();
  // The transform must be a translation plus an even, positive scale; rotation, shear, mirroring
  // or uneven scale make paint() call draw directly.
  return t.type() <= QTransform::TxScale && t.m11() == t.m22() && t.m11() > 0;
}

void QBSprite::paint(QPainter& p, const QRectF& area, const std::function<void(QPainter&)>& draw) {
  if (area.isEmpty()) return;
  if (!fits(p)) {
    draw(p);
    return;
  }
  const QTransform t = p.deviceTransform();
  const qreal scale = t.m11();
  const QPointF at = t.map(area.topLeft());
  const QPointF corner(std::floor(at.x()), std::floor(at.y()));
  // phase is the fractional device offset of the area's corner. For a device position of (10.3, 5)
  // at scale 2, the image goes to (10, 5) with phase (0.3, 0), and a 50-wide area needs ⌈100.3⌉ =
  // 101 pixels.
  const QPointF phase = at - corner;
  // Neither the area's size nor what draw paints is compared here. A caller that changes either
  // calls redraw() first, as QBBackdropBlur does.
  if (_image.isNull() || _stale || scale != _scale || phase != _phase) {
    const QSize size(static_cast<int>(std::ceil(area.width() * scale + phase.x())),
                     static_cast<int>(std::ceil(area.height() * scale + phase.y())));
    if (_image.size() != size || _image.devicePixelRatio() != scale) {
      _image = QImage(size, QImage::Format_ARGB32_Premultiplied);
      _image.setDevicePixelRatio(scale);  // text and icons are laid out for the device
    }
    _stale = false;
    _image.fill(Qt::transparent);
    QPainter c(&_image);
    c.setRenderHints(p.renderHints());
    // The image's pixel ratio is the scale, so this translation is in logical units: phase/scale
    // logical pixels shift the content by phase device pixels.
    c.translate(phase / scale - area.topLeft());
    draw(c);
    c.end();
    _scale = scale;
    _phase = phase;
  }
  p.save();
  // Unfiltered: at the device's own resolution a draw is a copy.
  p.setRenderHint(QPainter::SmoothPixmapTransform, false);
  // Mapping the device corner back into painter coordinates puts each image pixel on exactly one
  // device pixel.
  p.drawImage(t.inverted().map(corner), _image);
  p.restore();
}

QBHalo::QBHalo(QWidget* owner, qreal margin, std::function<void(QPainter&, const QRectF&)> paint)
    : QWidget(owner->parentWidget()), _owner(owner), _margin(static_cast<int>(std::ceil(margin))), _paint(std::move(paint)) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
  // Once the owner is destroyed, the halo hides and is deleted when control returns to the event
  // loop.
  owner->installEventFilter(this);
  connect(owner, &QObject::destroyed, this, [this] {
    hide();
    deleteLater();
  });
  sync();
}

void QBHalo::setMargin(qreal margin) {
  _margin = static_cast<int>(std::ceil(margin));
  sync();
}

void QBHalo::sync() {
  if (!_owner) return;
  // The halo follows the owner to a new parent so it stays a sibling; without a parent there is
  // nothing to stack under, so it hides.
  if (parentWidget() != _owner->parentWidget()) setParent(_owner->parentWidget());
  if (!parentWidget()) {
    hide();
    return;
  }
  setGeometry(_owner->geometry().adjusted(-_margin, -_margin, _margin, _margin));
  stackUnder(_owner);
  // The halo is visible exactly when the owner is visible within their shared parent.
  setVisible(_owner->isVisibleTo(parentWidget()));
  update();
}

bool QBHalo::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _owner) {
    switch (event->type()) {
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::Show:
      case QEvent::Hide:
      case QEvent::ParentChange:
      case QEvent::ZOrderChange:
        sync();
        break;
      default:
        break;
    }
  }
  // Returning false lets every event still reach the owner.
  return false;
}

void QBHalo::paintEvent(QPaintEvent* e) {
  QPainter p(this);
  // keep() runs first so QBInPlace can copy what the window painted underneath before the halo
  // draws over it.
  _inPlace.keep(p, e->region());
  _draw(p, e->region());
}

// The opacity the owner's own opacity effect draws it at, 1 without one.
qreal QBHalo::_ownerOpacity() {
  QGraphicsEffect* effect = _owner->graphicsEffect();
  // The halo tracks the owner's current effect. It disconnects the old one, and the new one
  // repaints the halo when it is enabled or disabled or, for an opacity effect, when its opacity
  // changes.
  if (effect != _ownerEffect) {
    if (_ownerEffect) disconnect(_ownerEffect, nullptr, this, nullptr);
    _ownerEffect = effect;
    if (effect) connect(effect, &QGraphicsEffect::enabledChanged, this, [this] { update(); });
    if (auto* fade = qobject_cast<QGraphicsOpacityEffect*>(effect))
      connect(fade, &QGraphicsOpacityEffect::opacityChanged, this, [this] { update(); });
  }
  auto* fade = qobject_cast<QGraphicsOpacityEffect*>(effect);
  // Only an enabled QGraphicsOpacityEffect fades the halo; any other effect leaves it at full
  // opacity.
  return fade && fade->isEnabled() ? std::clamp(fade->opacity(), 0.0, 1.0) : 1.0;
}

void QBHalo::_draw(QPainter& p, const QRegion& region) {
  if (!_owner || !_paint) return;
  const QRectF box(_margin, _margin, _owner->width(), _owner->height());
  const qreal opacity = _ownerOpacity();
  if (opacity >= 1) {
    p.setRenderHint(QPainter::Antialiasing);
    qbPaintInPieces(p, region, [&](const QRect&) { _paint(p, box); });
    return;
  }
  if (opacity <= 0) return;
  // Drawn whole into a layer first, then faded: parts over one another do not show through.
  const QRect area = region.boundingRect();
  const qreal dpr = p.device()->devicePixelRatioF();
  QImage layer((QSizeF(area.size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
  layer.setDevicePixelRatio(dpr);
  layer.fill(Qt::transparent);
  {
    QPainter l(&layer);
    l.setRenderHint(QPainter::Antialiasing);
    l.translate(-area.topLeft());
    _paint(l, box);
  }
  p.save();
  p.setOpacity(p.opacity() * opacity);
  p.drawImage(area.topLeft(), layer);
  p.restore();
}

QImage QBBackdropBlur::_capture(qreal scale) const {
  const qreal dpr = _owner->devicePixelRatioF();
  // A 300×200 owner at scale 0.5 and dpr 2 is captured as 300×200 pixels; each side is at least
  // one pixel.
  const QSize size(std::max(1, static_cast<int>(std::ceil(_owner->width() * scale * dpr))),
                   std::max(1, static_cast<int>(std::ceil(_owner->height() * scale * dpr))));
  QImage img(size, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.scale(scale * dpr, scale * dpr);
  // Ancestors from the window down: each one's own painting, then its children stacked below
  // the branch that leads to the owner.
  std::vector<QWidget*> chain;
  for (QWidget* w = _owner; w; w = w->parentWidget()) {
    chain.push_back(w);
    if (w->isWindow()) break;
  }
  // The walk goes from the window down and skips the owner at index 0; branch is the ancestor's
  // child on the path to the owner.
  for (size_t i = chain.size(); i-- > 1;) {
    QWidget* ancestor = chain[i];
    QWidget* branch = chain[i - 1];
    const QPoint ownerPos = _owner->mapTo(ancestor, QPoint());
    const QRect area(ownerPos, _owner->size());
    // Only the owner's rectangle, in the ancestor's coordinates, is rendered, and without
    // children, so the ancestor's own painting lies at the bottom.
    ancestor->render(&p, QPoint(), QRegion(area), QWidget::DrawWindowBackground);
    // Children listed before branch are taken as lying under it, and the walk stops at branch, so
    // nothing stacked above the owner's path is captured.
    for (QObject* o : ancestor->children()) {
      if (o == branch) break;
      auto* child = qobject_cast<QWidget*>(o);
      if (!child || child->isHidden() || child->isWindow()) continue;
      if (auto* halo = dynamic_cast<QBHalo*>(child); halo && halo->owner() == _owner) continue;
      const QRect inChild = area.intersected(child->geometry()).translated(-child->pos());
      if (inChild.isEmpty()) continue;
      // The target offset is the child's overlapping part expressed in the owner's coordinates,
      // matching the painter's scaling above.
      child->render(&p, child->pos() + inChild.topLeft() - ownerPos, QRegion(inChild),
                    QWidget::DrawWindowBackground | QWidget::DrawChildren);
    }
  }
  return img;
}

namespace {
// Every backdropChanged() call bumps this counter, which enters every layout key, so every
// backdrop is captured again at its next paint.
quint64 g_backdropGeneration = 0;
}  // namespace

void QBBackdropBlur::backdropChanged() { ++g_backdropGeneration; }

size_t QBBackdropBlur::_layoutKey(qreal scale) const {
  // What the capture depends on besides the paintings themselves: where the owner sits and
  // which widgets lie under it, where.
  QtPrivate::QHashCombine combine;
  // The key hashes scale, pixel ratio, the owner's place and size in its window, each ancestor,
  // and the identity, geometry and hidden state of each child listed before the path. A moved,
  // shown or hidden widget underneath changes the key.
  size_t key = qHash(g_backdropGeneration);
  key = combine(key, qHash(scale));
  key = combine(key, qHash(_owner->devicePixelRatioF()));
  const QPoint pos = _owner->mapTo(_owner->window(), QPoint());
  for (int v : {pos.x(), pos.y(), _owner->width(), _owner->height()}) key = combine(key, qHash(v));
  QWidget* branch = _owner;
  for (QWidget* ancestor = _owner->parentWidget(); ancestor; branch = ancestor, ancestor = ancestor->parentWidget()) {
    key = combine(key, qHash(quintptr(ancestor)));
    for (QObject* o : ancestor->children()) {
      if (o == branch) break;
      auto* child = qobject_cast<QWidget*>(o);
      if (!child || child->isWindow()) continue;
      const QRect g = child->geometry();
      key = combine(key, qHash(quintptr(child)));
      for (int v : {g.x(), g.y(), g.width(), g.height(), int(child->isHidden())}) key = combine(key, qHash(v));
    }
    if (ancestor->isWindow()) break;
  }
  return key;
}

void QBBackdropBlur::paint(QPainter& p, const QRectF& box, qreal radius, qreal sigma,
                           const std::function<void(QPainter&)>& over, size_t overKey) {
  if (sigma <= 0.0001 || !_owner || _owner->width() <= 0 || _owner->height() <= 0) {
    if (over) over(p);
    return;
  }
  // Sigma 8 at dpr 2 captures at 0.25·2 = 0.5 pixels per logical pixel and blurs with sigma
  // 8·0.25·2 = 4.
  const qreal scale = sigma >= 6 ? 0.25 : sigma >= 2 ? 0.5 : 1.0;
  const size_t key = _layoutKey(scale);
  if (key != _key || _captured.isNull()) {
    _captured = _capture(scale);
    _key = key;
    // Resetting _sigma makes a new capture always get blurred below.
    _sigma = -1;
    ++_captures;
  }
  if (sigma != _sigma) {
    // A blur that animates blurs each frame: into the memory of the last one where it fits.
    if (_blurred.size() == _captured.size() && _blurred.format() == _captured.format() &&
        _blurred.bytesPerLine() == _captured.bytesPerLine()) {
      std::memcpy(_blurred.bits(), _captured.constBits(), size_t(_captured.sizeInBytes()));
      _blurred.setDevicePixelRatio(_captured.devicePixelRatio());
    } else {
      _blurred = _captured.copy();
    }
    qbBlurImage(_blurred, sigma * scale * _owner->devicePixelRatioF());
    _sigma = sigma;
    ++_blurs;
    // A new blur redraws the sprite, as does a change of box, radius or overKey below; otherwise a
    // repaint copies the sprite's picture.
    _drawn.redraw();
  }
  if (box != _drawnBox || radius != _drawnRadius || overKey != _drawnOverKey) {
    _drawn.redraw();
    _drawnBox = box;
    _drawnRadius = radius;
    _drawnOverKey = overKey;
  }
  // Scaled up and cut to the outline once; each paint after that copies the result.
  _drawn.paint(p, box, [&](QPainter& c) {
    c.save();
    c.setClipPath(qbRoundedRect(box, radius), Qt::IntersectClip);
    c.setRenderHint(QPainter::SmoothPixmapTransform);
    // The blurred image is smaller than box by the capture scale, so it is stretched with
    // smoothing inside the rounded clip; over then paints on top within the same sprite.
    c.drawImage(box, _blurred);
    c.restore();
    if (over) over(c);
  });
}
