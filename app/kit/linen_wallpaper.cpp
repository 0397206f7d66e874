/*
 * Paints a landscape wallpaper in a 1000 × 600 design space (sky, a sun or a moon, far and near
 * hills, a ground gradient and two curved bands) and animates between a dark and a light scene.
 * LinenWallpaperPalette holds the scene's colours; two resting palettes are built once and shared,
 * and lerp blends them field by field. QBLinenWallpaperPainter is a value snapshot of one state
 * (direction, eased and raw progress, dark flag, palette) that paints itself and reports whether
 * it differs from an earlier snapshot. QBLinenWallpaper drives a QBAnimated sweep from 0 to 1:
 * setDark starts or skips it, every step builds a new snapshot in _tick and asks for a repaint
 * only on a difference, and at rest paintEvent copies from a pixmap drawn once per size and device
 * pixel ratio.
 */
#include "kit/linen_wallpaper.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRadialGradient>

#include "kit/qb_paint.h"
#include "kit/theme/qb_style_types.h"

namespace {


QColor mix(const QColor& a, const QColor& b, qreal t) { return qbLerp(a, b, t); }

}  // namespace

// Built on the first call and returned by reference, so every resting painter holds the same
// pointer; shouldRepaint compares palettes by pointer, so two dark resting painters count as
// equal.
const std::shared_ptr<const LinenWallpaperPalette>& LinenWallpaperPalette::dark() {
  static const auto p = std::make_shared<const LinenWallpaperPalette>(LinenWallpaperPalette{
      argb(0xFF3D3340), argb(0xF2FFE6B5), argb(0x66F2B257), argb(0x00F2B257), argb(0xFF5B4A52), argb(0xFF2E2530), 1.0,
      argb(0xFF2A2330), argb(0xE6C99973), argb(0xF23D3340), argb(0x2EF2B257), argb(0x1AF4D9A7)});
  return p;
}

const std::shared_ptr<const LinenWallpaperPalette>& LinenWallpaperPalette::light() {
  static const auto p = std::make_shared<const LinenWallpaperPalette>(LinenWallpaperPalette{
      argb(0xFFF4ECDF), argb(0xFFFFFAEB), argb(0x80FFD480), argb(0x00FFD480), argb(0xFFB5A2AA), argb(0xFF7E6A78), 1.0,
      argb(0xFF8A7280), argb(0xE6E6CDB0), argb(0xF2BC9A7C), argb(0x2EF2B257), argb(0x33F4D9A7)});
  return p;
}

// Each field is blended linearly, farHillOpacity included; t = 0 gives a and t = 1 gives b. The
// initializer's order must follow the struct's field order.
LinenWallpaperPalette LinenWallpaperPalette::lerp(const LinenWallpaperPalette& a, const LinenWallpaperPalette& b, qreal t) {
  return {mix(a.sky, b.sky, t),
          mix(a.sunCore, b.sunCore, t),
          mix(a.sunMid, b.sunMid, t),
          mix(a.sunEdge, b.sunEdge, t),
          mix(a.farHillTop, b.farHillTop, t),
          mix(a.farHillBottom, b.farHillBottom, t),
          a.farHillOpacity + (b.farHillOpacity - a.farHillOpacity) * t,
          mix(a.nearHills, b.nearHills, t),
          mix(a.groundTop, b.groundTop, t),
          mix(a.groundBottom, b.groundBottom, t),
          mix(a.bandUpper, b.bandUpper, t),
          mix(a.bandLower, b.bandLower, t)};
}

// During a sweep each call makes a new blended palette whose pointer differs from the previous
// painter's, so shouldRepaint reports a change on every tick; at rest the shared palette is
// reused.
QBLinenWallpaperPainter QBLinenWallpaperPainter::forState(SweepDirection direction, qreal eased, qreal raw, bool dark) {
  QBLinenWallpaperPainter p;
  p.direction = direction;
  p.eased = eased;
  p.raw = raw;
  p.dark = dark;
  switch (direction) {
    // toLight blends from the dark palette towards the light one, so eased 0 shows the dark
    // colours and eased 1 the light ones.
    case SweepDirection::toLight:
      p.palette = std::make_shared<const LinenWallpaperPalette>(
          LinenWallpaperPalette::lerp(*LinenWallpaperPalette::dark(), *LinenWallpaperPalette::light(), eased));
      break;
    case SweepDirection::toDark:
      p.palette = std::make_shared<const LinenWallpaperPalette>(
          LinenWallpaperPalette::lerp(*LinenWallpaperPalette::light(), *LinenWallpaperPalette::dark(), eased));
      break;
    case SweepDirection::rest:
      p.palette = dark ? LinenWallpaperPalette::dark() : LinenWallpaperPalette::light();
      break;
  }
  return p;
}

// Scales by the larger ratio so the design covers the whole size, cropping the overflow equally on
// both sides: for 2000 × 600, s = max(2, 1) = 2, the design becomes 2000 × 1200 and is shifted up
// by (600 − 1200) / 2 = −300.
QTransform QBLinenWallpaperPainter::designTransform(QSizeF size) {
  const qreal s = std::max(size.width() / 1000.0, size.height() / 600.0);
  QTransform t;
  t.translate((size.width() - 1000 * s) / 2, (size.height() - 600 * s) / 2);
  t.scale(s, s);
  return t;
}

// Quadratic Bézier point: t = 0 gives p0, t = 1 gives p2, and t = 0.5 gives 0.25·p0 + 0.5·p1 +
// 0.25·p2.
QPointF QBLinenWallpaperPainter::bezier(QPointF p0, QPointF p1, QPointF p2, qreal t) {
  const qreal u = 1 - t;
  return u * u * p0 + 2 * u * t * p1 + t * t * p2;
}

// Design coordinates. At rest one body sits at (760, 240). During a sweep the outgoing body arcs
// from (760, 240) towards (−120, 460), off the left edge, while the incoming one rises along its
// own curve into (760, 240); the outgoing body is listed first, so the incoming one is painted
// over it. Towards dark the sun also shrinks, from radius 120 at t = 0 to 100 at t = 1.
QList<QBLinenWallpaperPainter::Body> QBLinenWallpaperPainter::bodies(SweepDirection direction, qreal t, bool dark) {
  switch (direction) {
    case SweepDirection::rest:
      if (dark) return {{true, {760, 240}, 70}};
      return {{false, {760, 240}, 120}};
    case SweepDirection::toDark:
      return {{false, bezier({760, 240}, {500, -200}, {-120, 460}, t), 120 - 20 * t},
              {true, bezier({870, 510}, {870, 340}, {760, 240}, t), 70}};
    case SweepDirection::toLight:
      return {{true, bezier({760, 240}, {500, -100}, {-120, 460}, t), 70},
              {false, bezier({850, 460}, {870, 340}, {760, 240}, t), 120}};
  }
  return {};
}

// raw is compared as well as eased, so a tick that moves raw without changing eased still counts
// as a change.
bool QBLinenWallpaperPainter::shouldRepaint(const QBLinenWallpaperPainter& old) const {
  return palette != old.palette || direction != old.direction || eased != old.eased || raw != old.raw ||
         dark != old.dark;
}

namespace {

// Radial gradient from sunCore at the centre, through sunMid halfway out, to sunEdge at the rim.
void paintSun(QPainter& p, QPointF c, qreal r, const LinenWallpaperPalette& pal) {
  QRadialGradient g(c, r);
  g.setColorAt(0, pal.sunCore);
  g.setColorAt(0.5, pal.sunMid);
  g.setColorAt(1, pal.sunEdge);
  p.setPen(Qt::NoPen);
  p.setBrush(g);
  p.drawEllipse(c, r, r);
}

// The moon's own inks: the night sky has one moon whatever the look.
struct MoonInks {
  QColor haloInner, haloOuter, discLight, discMid, discShade, crescentShade, crater;
};
// Fixed colours, not taken from the palette, so the moon looks the same at every point of a blend.
const MoonInks& moonInks() {
  static const MoonInks inks{argb(0x59DCE6F5), argb(0x00DCE6F5), argb(0xFFFBF6E8), argb(0xFFE8DEC8),
                             argb(0xFFBCAE91), argb(0x52282337), argb(0x4778695A)};
  return inks;
}

// Drawn at a fixed size around c, whatever the body's radius: a halo of radius 112, a disc of 70
// lit from its upper left, a shading disc shifted right and clipped to the disc so that a crescent
// stays lit, then three craters. save and restore keep the clip to the shading step alone.
void paintMoon(QPainter& p, QPointF c) {
  const MoonInks& ink = moonInks();
  p.setPen(Qt::NoPen);
  QRadialGradient halo(c, 112);
  halo.setColorAt(0, ink.haloInner);
  halo.setColorAt(1, ink.haloOuter);
  p.setBrush(halo);
  p.drawEllipse(c, 112, 112);
  QRadialGradient disc(QPointF(c.x() - 17.5, c.y() - 21), 70);
  disc.setColorAt(0, ink.discLight);
  disc.setColorAt(0.6, ink.discMid);
  disc.setColorAt(1, ink.discShade);
  p.setBrush(disc);
  p.drawEllipse(c, 70, 70);
  p.save();
  QPainterPath clip;
  clip.addEllipse(QRectF(c.x() - 70, c.y() - 70, 140, 140));
  p.setClipPath(clip, Qt::IntersectClip);
  p.setBrush(ink.crescentShade);
  p.drawEllipse(QPointF(c.x() + 38.5, c.y() - 3.5), 70, 70);
  p.restore();
  p.setBrush(ink.crater);
  p.drawEllipse(QPointF(c.x() - 21, c.y() - 14), 9.1, 9.1);
  p.drawEllipse(QPointF(c.x() - 3.5, c.y() + 17.5), 7, 7);
  p.drawEllipse(QPointF(c.x() - 31.5, c.y() + 14), 4.9, 4.9);
}

// Closed shape whose top edge is two quadratic curves from start to e2, followed by straight lines
// down to (1000, bottom) and back to (0, bottom); both callers end e2 at x = 1000, so the right
// edge is vertical.
QPainterPath band(QPointF start, QPointF c1, QPointF e1, QPointF c2, QPointF e2, qreal bottom) {
  QPainterPath path(start);
  path.quadTo(c1, e1);
  path.quadTo(c2, e2);
  path.lineTo(1000, bottom);
  path.lineTo(0, bottom);
  path.closeSubpath();
  return path;
}

}  // namespace

// Without a palette nothing is drawn, not even the sky. The sky is filled over the whole size
// before the design transform is set, and everything after is in design units, with the bodies
// first so the hills cover their lower parts. The outer save and restore hand the painter back to
// the caller with its transform, hints and pen unchanged.
void QBLinenWallpaperPainter::paint(QPainter& p, QSizeF size) const {
  if (!palette) return;
  const LinenWallpaperPalette& pal = *palette;
  p.save();
  p.fillRect(QRectF(QPointF(), size), pal.sky);
  p.setRenderHint(QPainter::Antialiasing);
  p.setTransform(designTransform(size), true);
  // The bodies move by the eased progress, the same value the palette was blended by in forState.
  for (const Body& b : bodies(direction, eased, dark)) {
    if (b.moon) paintMoon(p, b.centre);
    else paintSun(p, b.centre, b.radius, pal);
  }
  p.setPen(Qt::NoPen);
  const QPolygonF far{{0, 360}, {120, 300}, {240, 350}, {380, 280}, {520, 340}, {640, 290},
                      {780, 330}, {900, 295}, {1000, 320}, {1000, 600}, {0, 600}};
  QLinearGradient farFill(0, 0, 0, 600);
  farFill.setColorAt(0, pal.farHillTop);
  farFill.setColorAt(1, pal.farHillBottom);
  // The opacity multiplies the painter's current opacity, so a caller's opacity still applies;
  // save and restore limit it to the far hills.
  p.save();
  p.setOpacity(p.opacity() * std::clamp(pal.farHillOpacity, 0.0, 1.0));  // one shape: same as its own layer
  p.setBrush(farFill);
  p.drawPolygon(far);
  p.restore();
  const QPolygonF nearHills{{0, 420}, {150, 360}, {260, 410}, {420, 340}, {540, 410},
                            {700, 380}, {840, 410}, {1000, 380}, {1000, 600}, {0, 600}};
  p.setBrush(pal.nearHills);
  p.drawPolygon(nearHills);
  // The ground starts at y = 430, over the lower part of the near hills, so its gradient spans the
  // last 170 design units.
  QLinearGradient ground(0, 430, 0, 600);
  ground.setColorAt(0, pal.groundTop);
  ground.setColorAt(1, pal.groundBottom);
  p.fillRect(QRectF(0, 430, 1000, 170), ground);
  p.fillPath(band({0, 470}, {200, 460}, {500, 480}, {800, 500}, {1000, 490}, 540), pal.bandUpper);
  p.fillPath(band({0, 510}, {300, 500}, {600, 520}, {900, 540}, {1000, 530}, 600), pal.bandLower);
  p.restore();
}

// WA_OpaquePaintEvent holds because paint fills the sky over the whole widget. The first painter
// is the resting scene, matching the sweep's starting value of 1.
QBLinenWallpaper::QBLinenWallpaper(bool dark, qint64 durationMs, QWidget* parent)
    : QWidget(parent), _dark(dark), _duration(durationMs) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  _painter = QBLinenWallpaperPainter::forState(SweepDirection::rest, 1, 1, dark);
  _sweep.setOwner(this, [this] { _tick(); });
}

// An unchanged value returns at once, so a repeated call neither restarts nor stops a running
// sweep.
void QBLinenWallpaper::setDark(bool dark, bool sweep) {
  if (dark == _dark) return;
  _dark = dark;
  if (!sweep) {
    _sweep.jumpTo(1);  // a running sweep stops too
    _direction = SweepDirection::rest;
    _tick();
    return;
  }
  // The sweep value runs linearly from 0 to 1; _tick applies the cubic easing, which leaves both
  // raw and eased available to the painter.
  _direction = dark ? SweepDirection::toDark : SweepDirection::toLight;
  _sweep.jumpTo(0);  // a running sweep stops where it is and does not count as finished
  // On completion the widget returns to rest and ticks once more, so the next paint rebuilds the
  // cached pixmap from the shared resting palette.
  _sweep.animateTo(1, _duration, QEasingCurve(QEasingCurve::Linear), [this] {
    _direction = SweepDirection::rest;
    _tick();
  });
  _tick();
}

// Runs on every sweep step and after every state change. At rest eased is forced to 1 whatever the
// sweep value. On a change it counts the request, drops the rest pixmap so it is drawn again,
// tells QBBackdropBlur the backdrop changed, and schedules an update.
void QBLinenWallpaper::_tick() {
  const qreal raw = _sweep.value();
  const qreal eased = _direction == SweepDirection::rest ? 1.0 : qbEaseInOutCubic().valueForProgress(raw);
  QBLinenWallpaperPainter next = QBLinenWallpaperPainter::forState(_direction, eased, raw, _dark);
  if (next.shouldRepaint(_painter)) {
    ++_repaints;
    _rest = QPixmap();
    QBBackdropBlur::backdropChanged();
    update();
  }
  _painter = std::move(next);
}

void QBLinenWallpaper::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  // While sweeping, every frame differs, so each paint draws the whole scene directly.
  if (_direction != SweepDirection::rest) {
    ++_sceneRenders;
    _painter.paint(p, size());
    return;
  }
  // At rest the scene is drawn once per size; a repaint of a small part copies that part.
  const qreal dpr = devicePixelRatioF();
  // Drawn again when missing, dropped by _tick, or when the widget's size or device pixel ratio
  // changed; the pixmap is sized in device pixels, so an 800 × 600 widget at ratio 2 gets a 1600 ×
  // 1200 pixmap.
  if (_rest.isNull() || _rest.deviceIndependentSize() != QSizeF(size()) || _rest.devicePixelRatio() != dpr) {
    ++_sceneRenders;
    _rest = QPixmap((QSizeF(size()) * dpr).toSize());
    _rest.setDevicePixelRatio(dpr);
    QPainter rp(&_rest);
    _painter.paint(rp, size());
  }
  // Copies only the exposed areas qbPaintInPieces hands over, each logical rect multiplied by dpr
  // to find its source rect in the pixmap.
  qbPaintInPieces(p, event->region(), [&](const QRect& area) {
    p.drawPixmap(area, _rest, QRectF(QPointF(area.topLeft()) * dpr, QSizeF(area.size()) * dpr).toRect());
  });
}
