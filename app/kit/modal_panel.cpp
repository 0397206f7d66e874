#include "kit/modal_panel.h"

#include <QPainter>

#include "kit/qb_paint.h"
#include "kit/qb_text.h"

// ---- QBModalPanel

QBModalPanel::QBModalPanel(QWidget* child, std::optional<qreal> width, std::optional<qreal> height,
                           std::optional<qreal> borderWidth, QWidget* parent)
    : QBControl(parent), _borderWidth(borderWidth) {
  if (width) setFixedWidth(static_cast<int>(std::lround(*width)));
  if (height) setFixedHeight(static_cast<int>(std::lround(*height)));
  setChild(child);
}

void QBModalPanel::setBorderWidth(std::optional<qreal> borderWidth) {
  if (borderWidth == _borderWidth) return;
  _borderWidth = borderWidth;
  refresh();
}

qreal QBModalPanel::outsideReach() const { return qbShadowReach(drawTheme().shadowLarge); }

void QBModalPanel::resizeEvent(QResizeEvent*) {
  if (child()) child()->setMask(qbRoundedRegion(child()->rect(), kRadius));
}

void QBModalPanel::paintControl(QPainter& p, const QRectF& box) {
  const QBTheme& t = drawTheme();
  qbPaintShadows(p, box, kRadius, t.shadowLarge);
  p.fillPath(qbRoundedRect(box, kRadius), t.background);
  qbStrokeRoundedBox(p, box, kRadius, outlineWidth(t, _borderWidth), t.border);
}

// ---- QBModalCloseButton

QBModalCloseButton::QBModalCloseButton(QString tooltip, std::function<void()> onTap, QWidget* parent)
    : QBControl(parent) {
  setOnClick(std::move(onTap));
  setFixedSize(28, 28);
  setToolTip(tooltip);
  setTracksPress(false);
  _hover.setOwner(this, [this] { refresh(); });
}

void QBModalCloseButton::onStateChanged() {
  _hover.setTarget(hovered() ? 1.0 : 0.0, 120);
  refresh();
}

void QBModalCloseButton::paintControl(QPainter& p, const QRectF& box) {
  const QBTheme& t = drawTheme();
  const qreal h = _hover.value();
  if (t.isQuorbi()) p.fillPath(qbRoundedRect(box.translated(2, 2), 14), t.ink);
  p.fillPath(qbRoundedRect(box, 14), qbLerpColor(fill(t, false), fill(t, true), h));
  qbStrokeRoundedBox(p, box, 14, t.outline(), t.border);
  qbPaintIcon(p, box, QString::fromLatin1(qbicon::close), 14, qbLerpColor(t.inkSoft, t.ink, h));
}
