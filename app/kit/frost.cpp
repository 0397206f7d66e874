/*
 * Paints a card behind a child widget in one of two theme looks: a solid card with a hard offset
 * shadow, drawn once into a sprite and reused while a hash of its inputs holds, or a frosted face
 * over a blurred backdrop with a soft shadow. The three clamped opacities scale the frost face,
 * the solid fill and the shadow.
 */
#include "kit/frost.h"

#include <QPainter>

// ---- QBFrost

QBFrost::QBFrost(QWidget* child, qreal frostOpacity, qreal solidOpacity, qreal shadowOpacity, qreal width,
                 qreal height, QWidget* parent)
    : QBControl(parent) {
  setFixedSize(static_cast<int>(std::lround(width)), static_cast<int>(std::lround(height)));
  setOpacities(frostOpacity, solidOpacity, shadowOpacity);
  setChild(child);
}

void QBFrost::resizeEvent(QResizeEvent*) {
  // The quorbi look clips the child to the outline.
  if (!child()) return;
  // The mask follows the child's own rect, so it is redone on each resize; in the frosted look any
  // earlier mask is cleared.
  if (drawTheme().frost.solid) child()->setMask(qbRoundedRegion(child()->rect(), drawTheme().frost.radius));
  else child()->clearMask();
}

void QBFrost::setOpacities(qreal frostOpacity, qreal solidOpacity, qreal shadowOpacity) {
  _frost = std::clamp(frostOpacity, 0.0, 1.0);
  _solid = std::clamp(solidOpacity, 0.0, 1.0);
  _shadow = std::clamp(shadowOpacity, 0.0, 1.0);
  refresh();
}

void QBFrost::paintControl(QPainter& p, const QRectF& box) {
  const QBTheme& t = drawTheme();
  const QBFrostLook& f = t.frost;
  const qreal radius = f.radius;
  const QPainterPath shape = qbRoundedRect(box, radius);
  // The theme's gain can lift the shadow past the set opacity, capped at 1: e.g. 0.6 with a gain
  // of 2 gives 1.
  const qreal shadow = std::min(1.0, _shadow * f.shadowGain);
  QtPrivate::QHashCombine combine;
  if (f.solid) {
    // A solid card: a hard offset shadow and the outline, no blur.
    const QColor shadowColor = qbWithOpacity(f.shadow.color, shadow), fill = qbWithOpacity(f.fill, _solid);
    const QColor outline = qbWithOpacity(f.outline, f.outlineOpacity * _solid);
    const QRectF cast = box.translated(f.shadow.offset);
    size_t key = qHash(box.width());
    for (size_t v : {qHash(box.height()), qHash(shadowColor.rgba()), qHash(fill.rgba()), qHash(outline.rgba()),
                     qHash(f.outlineWidth), qHash(cast.x() - box.x()), qHash(cast.y() - box.y())})
      key = combine(key, v);
    // A change in size, colours, outline width or shadow offset drops the cached card, so the
    // sprite draws it again.
    if (key != _cardKey) {
      _card.clear();
      _cardKey = key;
    }
    _card.paint(p, box.united(cast), [&](QPainter& c) {
      if (shadow > 0.0001) c.fillPath(qbRoundedRect(cast, radius), shadowColor);
      if (_solid > 0) c.fillPath(shape, fill);
      qbStrokeRoundedBox(c, box, radius, f.outlineWidth, outline);
    });
    return;
  }
  if (shadow > 0.0001) {
    // One cached image at the colour's full strength, drawn with the fading opacity.
    QBBoxShadow s = f.shadow;
    s.color.setAlpha(255);
    qbPaintShadow(p, box, radius, s, shadow);
  }
  const QColor fill = qbWithOpacity(f.fill, _frost);
  const QColor outline = qbWithOpacity(f.outline, f.outlineOpacity * _frost);
  auto paintFace = [&](QPainter& c) {
    if (_frost <= 0) return;
    c.fillPath(shape, fill);
    qbStrokeRoundedBox(c, box, radius, f.outlineWidth, outline);
  };
  const size_t faceKey = combine(combine(qHash(fill.rgba()), qHash(outline.rgba())), qHash(f.outlineWidth));
  // The blur's strength follows the frost opacity: at 0 the sigma is 0 and the face draws nothing.
  _blur.paint(p, box, radius, f.blurSigma * _frost, paintFace, faceKey);
}
