/*
 * Turns panel parameters and the theme into a resolved style, then paints it as a blurred backdrop
 * under an overlay image of shadows, fill and outline. The overlay depends only on size, style and
 * pixel ratio, so it sits in one shared cache keyed by all of them, and only the blur is redone
 * each frame.
 */
#include "kit/frosted_panel.h"

#include <QCache>
#include <QPainter>

// ---- FrostedPanel

FrostedPanel::FrostedPanel(QWidget* child, Params params, QWidget* parent) : QBControl(parent), _params(params) {
  // Only the given dimensions are fixed; a missing one is left to the layout.
  if (_params.width) setFixedWidth(static_cast<int>(std::lround(*_params.width)));
  if (_params.height) setFixedHeight(static_cast<int>(std::lround(*_params.height)));
  setChild(child);
}

FrostedPanelStyle FrostedPanel::resolve(const QBTheme& t, const Params& pr) {
  const QBFrostedPanelLook& look = t.frostedPanel;
  FrostedPanelStyle s;
  const qreal op = std::clamp(pr.opacity, 0.0, 1.0);
  QColor fill = look.fill;
  // A given fill opacity replaces the theme fill's alpha, and the overall opacity then scales it
  // again.
  if (pr.fillOpacity) fill.setAlpha(qbAlpha(std::clamp(*pr.fillOpacity, 0.0, 1.0)));
  s.fill = qbScaleAlpha(fill, op);
  s.outline = qbScaleAlpha(look.outline, op);
  s.outlineWidth = look.outlineWidth;
  s.radius = pr.radius ? *pr.radius : look.radius;
  // A look with a solid shadow uses only that one shadow and no backdrop blur.
  if (look.solidShadow) {
    QBBoxShadow sh = *look.solidShadow;
    sh.color = qbWithOpacity(sh.color, look.solidShadowOpacity * op);
    s.shadows = {sh};
    s.blurSigma = 0;
  } else {
    for (QBBoxShadow sh : pr.mediumShadow ? t.shadowMedium : t.shadowLarge) {
      sh.color = qbScaleAlpha(sh.color, op);
      s.shadows.append(sh);
    }
    // Blur fades with opacity: the default sigma 24 at opacity 0.5 gives 12.
    s.blurSigma = pr.blurSigma * op;
  }
  return s;
}

namespace {

// The part of a frosted panel that does not depend on what lies behind it: its shadows cut to
// the outline, the fill and the outline, drawn once per size and style.
const QImage& frostedOverlay(QSizeF size, const FrostedPanelStyle& s, qreal dpr) {
  static QCache<QString, QImage> cache(32 * 1024 * 1024);
  QString key = QStringLiteral("%1,%2,%3,%4,%5,%6,%7").arg(size.width()).arg(size.height()).arg(s.fill.rgba())
                    .arg(s.outline.rgba()).arg(s.outlineWidth).arg(s.radius).arg(dpr);
  for (const auto& sh : s.shadows)
    key += QStringLiteral(";%1,%2,%3,%4,%5").arg(sh.color.rgba()).arg(sh.offset.x()).arg(sh.offset.y())
               .arg(sh.blurRadius).arg(sh.spreadRadius);
  if (QImage* hit = cache.object(key)) return *hit;
  // Pixels round up, e.g. a 100.5 by 40 box at ratio 2 gives 201 by 80.
  const QSize px(static_cast<int>(std::ceil(size.width() * dpr)), static_cast<int>(std::ceil(size.height() * dpr)));
  auto* img = new QImage(px, QImage::Format_ARGB32_Premultiplied);
  img->setDevicePixelRatio(dpr);
  img->fill(Qt::transparent);
  {
    QPainter p(img);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(QPointF(), size);
    // Clipping keeps the shadows inside the outline with the fill over them; the stroke is drawn
    // unclipped so its outer half shows.
    p.setClipPath(qbRoundedRect(box, s.radius));
    qbPaintShadows(p, box, s.radius, s.shadows);
    p.fillPath(qbRoundedRect(box, s.radius), s.fill);
    p.setClipping(false);
    qbStrokeRoundedBox(p, box, s.radius, s.outlineWidth, s.outline);
  }
  const qsizetype cost = std::max<qsizetype>(1, img->sizeInBytes());
  cache.insert(key, img, cost);
  // QCache deletes an object whose cost exceeds its 32 MiB limit, so such a panel gets an empty
  // image and only its blur is drawn.
  if (QImage* e = cache.object(key)) return *e;
  static QImage oversized;
  oversized = QImage();
  return oversized;
}

}  // namespace

void FrostedPanel::paintPanel(QPainter& p, const QRectF& box, const FrostedPanelStyle& s, QBBackdropBlur* blur) {
  if (blur) blur->paint(p, box, s.radius, s.blurSigma);
  const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
  p.drawImage(box.topLeft(), frostedOverlay(box.size(), s, dpr));
}

void FrostedPanel::paintControl(QPainter& p, const QRectF& box) {
  paintPanel(p, box, resolve(drawTheme(), _params), &_blur);
}
