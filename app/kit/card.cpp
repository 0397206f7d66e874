/*
 * Paints a rounded card from a look record chosen by a member pointer into the current theme's
 * card looks. It draws an optional offset shadow, the fill, an optional rule under a header, and
 * then the outline.
 */
#include "kit/card.h"

#include <QPainter>

#include "kit/qb_paint.h"

QBCard::QBCard(QBCardLook QBCardLooks::*look, QWidget* parent) : QWidget(parent), _look(look) {
  setAttribute(Qt::WA_NoSystemBackground);
}

// The record is looked up from the widget's theme on every call, so a theme change shows up at the
// next paint.
const QBCardLook& QBCard::look() const { return QBTheme::of(this).cards.*_look; }

void QBCard::setHeaderRule(std::optional<qreal> height) {
  _rule = height;
  update();
}

void QBCard::paintEvent(QPaintEvent*) {
  const QBCardLook& c = look();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QRectF box = QRectF(rect()).adjusted(c.inset, c.inset, -c.inset, -c.inset);
  if (c.shadow) {
    // The box leaves room for its shadow inside the widget.
    box.adjust(0, 0, -c.shadowOffset.x(), -c.shadowOffset.y());
    p.fillPath(qbRoundedRect(box.translated(c.shadowOffset), c.radius), *c.shadow);
  }
  p.fillPath(qbRoundedRect(box, c.radius), c.fill);
  if (_rule) {
    p.save();
    // The clip keeps the rule from running past the rounded corners.
    p.setClipPath(qbRoundedRect(box, c.radius));
    // The rule is one outline width thick, `*_rule` pixels below the box top.
    p.fillRect(QRectF(box.left(), box.top() + *_rule, box.width(), c.outlineWidth), c.outline);
    p.restore();
  }
  qbStrokeRoundedBox(p, box, c.radius, c.outlineWidth, c.outline);
}
