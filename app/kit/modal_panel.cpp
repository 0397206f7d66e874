/*
 * Implements the modal card control and its round close button. The panel paints the theme's large
 * shadows, a rounded background and an outline behind one child, and masks the child to the same
 * corner radius; the button fades its fill and icon colour between the plain and hovered looks.
 * Both read sizes, radii, timings and colours from the theme's modal look at paint time.
 */
#include "kit/modal_panel.h"

#include <QPainter>

#include "kit/qb_paint.h"
#include "kit/qb_text.h"

// ---- QBModalPanel

QBModalPanel::QBModalPanel(QWidget* child, std::optional<qreal> width, std::optional<qreal> height,
                           std::optional<qreal> borderWidth, QWidget* parent)
    : QBControl(parent), _borderWidth(borderWidth) {
  // Sizes are rounded to whole pixels; an unset width or height leaves that side free.
  if (width) setFixedWidth(static_cast<int>(std::lround(*width)));
  if (height) setFixedHeight(static_cast<int>(std::lround(*height)));
  setChild(child);
}

void QBModalPanel::setBorderWidth(std::optional<qreal> borderWidth) {
  // An equal value skips the repaint; an empty value falls back to the theme's outline width when
  // painted.
  if (borderWidth == _borderWidth) return;
  _borderWidth = borderWidth;
  refresh();
}

// The reach of the large shadows beyond the box.
qreal QBModalPanel::outsideReach() const { return qbShadowReach(drawTheme().shadowLarge); }

void QBModalPanel::resizeEvent(QResizeEvent*) {
  // The child is cut to the modal radius so its corners stay inside the rounded card.
  if (child()) child()->setMask(qbRoundedRegion(child()->rect(), drawTheme().modal.radius));
}

void QBModalPanel::paintControl(QPainter& p, const QRectF& box) {
  const QBTheme& t = drawTheme();
  const qreal r = t.modal.radius;
  qbPaintShadows(p, box, r, t.shadowLarge);
  p.fillPath(qbRoundedRect(box, r), t.background);
  qbStrokeRoundedBox(p, box, r, outlineWidth(t, _borderWidth), t.border);
}

// ---- QBModalCloseButton

QBModalCloseButton::QBModalCloseButton(QString tooltip, std::function<void()> onTap, QWidget* parent)
    : QBControl(parent) {
  setOnClick(std::move(onTap));
  // Fixed at sizeHint, so the side is the theme's closeSize at construction.
  setFixedSize(sizeHint());
  setToolTip(tooltip);
  setTracksPress(false);
  _hover.setOwner(this, [this] { refresh(); });
}

QSize QBModalCloseButton::sizeHint() const {
  const int side = int(std::lround(QBTheme::of(this).modal.closeSize));
  return {side, side};
}

void QBModalCloseButton::onStateChanged() {
  // The hover value animates towards 1 or 0 over the theme's closeHoverMs; paintControl blends the
  // fill and icon colours by it.
  _hover.setTarget(hovered() ? 1.0 : 0.0, drawTheme().modal.closeHoverMs);
  refresh();
}

void QBModalCloseButton::paintControl(QPainter& p, const QRectF& box) {
  const QBTheme& t = drawTheme();
  const QBModalLook& m = t.modal;
  const qreal h = _hover.value();
  // The offset shadow is drawn only when the look defines a colour for it.
  if (m.closeShadow) p.fillPath(qbRoundedRect(box.translated(m.closeShadowOffset), m.closeRadius), *m.closeShadow);
  p.fillPath(qbRoundedRect(box, m.closeRadius), qbLerpColor(fill(t, false), fill(t, true), h));
  qbStrokeRoundedBox(p, box, m.closeRadius, m.closeOutlineWidth, t.border);
  qbPaintIcon(p, box, QString::fromLatin1(qbicon::close), m.closeIconSize, qbLerpColor(t.inkSoft, t.ink, h));
}
