/*
 * Turns pointer, key and focus events into hover, press and focus state, each change ending in
 * onStateChanged() (a refresh by default), and runs the click callback on a left release over the
 * hit area, a Space release or an Enter press. Tooltips wait on the animation clock rather than
 * Qt's own, and go away on leave, hide or press. A control that draws beyond its box
 * (outsideReach() above 0) gets a QBHalo, made lazily, which paints it instead of paintEvent.
 * Refreshes repaint only what the window's cover leaves in view.
 */
#include "kit/qb_control.h"

#include <QApplication>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QToolTip>
#include <QVBoxLayout>

QBControl::QBControl(QWidget* parent) : QWidget(parent) {
  // Tracking lets mouseMoveEvent see moves with no button held, so hover follows hitArea() within
  // the widget.
  setMouseTracking(true);
  setAttribute(Qt::WA_Hover, false);
}

void QBControl::setTooltip(const QString& text, int delayMs, TipPlace place) {
  _tip = text;
  _tipDelay = delayMs;
  _tipPlace = place;
}

void QBControl::_showTip() {
  QToolTip::showText(mapToGlobal(QPoint(width() / 2, height() + 4)), _tip, this);
  if (_tipPlace != TipPlace::above) return;
  // Qt places a tip below the point it is given; the shown label is moved above the control,
  // unless that leaves the screen.
  for (QWidget* label : QApplication::topLevelWidgets()) {
    if (!label->inherits("QTipLabel") || !label->isVisible()) continue;
    // Puts the label's bottom centre 4 px above the control's top centre: a 100 px wide control
    // with a 60x20 label gives (20, -24) before mapping.
    const QPoint at = mapToGlobal(QPoint(width() / 2, -4)) - QPoint(label->width() / 2, label->height());
    const QScreen* screen = this->screen();
    // With no screen known the label is moved anyway; otherwise it stays below when moving it
    // would cross the screen's top.
    if (!screen || at.y() >= screen->geometry().top()) label->move(at);
  }
}

QBControl::~QBControl() {
  if (_tipTimer) QBAnimationClock::current().cancel(_tipTimer);
  // _halo is a QPointer, so a halo already destroyed is not deleted again.
  if (_halo) delete _halo.data();
}

void QBControl::setChild(QWidget* child, QMargins margins) {
  if (_child == child) return;
  // A widget holds one layout, so the old one goes before a new one is made; the old child is
  // deleted later, not at once.
  delete layout();
  if (_child) _child->deleteLater();
  _child = child;
  if (!child) return;
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(margins);
  l->setSpacing(0);
  l->addWidget(child);
}

void QBControl::setThemeOverride(std::optional<QBTheme> theme) {
  _themeOverride = std::move(theme);
  refresh();
}

void QBControl::_ensureHalo() {
  const qreal reach = outsideReach();
  // The halo is hidden rather than destroyed, so a later reach above 0 reuses it.
  if (reach <= 0 || !parentWidget()) {
    if (_halo) _halo->hide();
    return;
  }
  if (!_halo) {
    _halo = new QBHalo(this, reach, [this](QPainter& p, const QRectF& box) { paintControl(p, box); });
    _halo->setKeepsBackdrop(_inPlace);
  } else if (_halo->margin() != static_cast<int>(std::ceil(reach))) {
    _halo->setMargin(reach);
  } else if (_halo->parentWidget() != parentWidget()) {
    _halo->sync();
  }
}

void QBControl::updateHalo() {
  _ensureHalo();
  if (_halo) _halo->sync();
}

QRect QBControl::paintedRect() const {
  // Reach 2.5 rounds up to 3: a 40x20 box becomes (-3, -3, 46, 26).
  const int reach = static_cast<int>(std::ceil(outsideReach()));
  return rect().adjusted(-reach, -reach, reach, reach);
}

void QBControl::refresh() { _refresh(false); }

void QBControl::refreshInPlace() { _refresh(true); }

void QBControl::_refresh(bool inPlace) {
  const QRect painted = paintedRect();
  const QRegion shown = qbUncovered(this, painted);
  // A wholly covered control repaints nothing and makes no halo.
  if (shown.isEmpty()) return;
  _ensureHalo();
  // The halo's box is the painted one, placed at its origin.
  if (_halo && _halo->isVisibleTo(_halo->parentWidget())) {
    // The painted box starts at (-reach, -reach), so the control's (0, 0) is (reach, reach) in the
    // halo.
    const QRegion inHalo = shown.translated(-painted.topLeft());
    // Only when the in-place paint succeeds are both updates skipped; otherwise the halo is
    // updated normally.
    if (inPlace && _halo->repaintInPlace(inHalo)) return;
    _halo->update(inHalo);
  }
  update(shown & rect());
}

void QBControl::setRepaintsInPlace(bool on) {
  _inPlace = on;
  if (_halo) _halo->setKeepsBackdrop(on);
}

void QBControl::setVisible(bool visible) {
  const bool hidden = isHidden();
  QWidget::setVisible(visible);
  if (_halo && hidden != isHidden()) _halo->sync();
}

void QBControl::onLookChanged() {
  updateGeometry();
  // Old and new size are equal, so a subclass lays out again without a size change.
  QResizeEvent same(size(), size());
  resizeEvent(&same);
  updateHalo();
  refresh();
}

bool QBControl::event(QEvent* e) {
  // Swallowing Qt's ToolTip event keeps Qt's own tip away when the control times one itself; -1
  // means none.
  if (e->type() == QEvent::ToolTip && _tipDelay >= 0) return true;  // shown on our own delay
  if (e->type() == QBTheme::changeEventType()) {
    onLookChanged();
    return true;
  }
  if (e->type() == QEvent::ParentChange || e->type() == QEvent::Show) _ensureHalo();
  // A control hidden under the pointer gets no leave: its tip, shown or due, goes with it.
  if (e->type() == QEvent::Hide && (_hovered || _tipTimer)) _setHovered(false);
  return QWidget::event(e);
}

void QBControl::paintEvent(QPaintEvent* e) {
  _ensureHalo();
  // A hidden halo (say, never shown) leaves the control to paint itself.
  if (_halo && !_halo->isHidden()) return;  // the halo draws the whole control
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  qbPaintInPieces(p, e->region(), [&](const QRect&) { paintControl(p, QRectF(rect())); });
}

void QBControl::_setHovered(bool on) {
  if (!on) {
    if (_tipTimer) QBAnimationClock::current().cancel(_tipTimer);
    _tipTimer = 0;
    if (_tipDelay >= 0 && !_tip.isEmpty()) QToolTip::hideText();
    const bool changed = _hovered || _pressed;
    _hovered = false;
    _pressed = false;
    // onStateChanged runs only when hover or press actually flipped.
    if (changed) onStateChanged();
    unsetCursor();
    return;
  }
  // A repeated enter does not restart the tip delay.
  if (_hovered) return;
  _hovered = true;
  setCursor(Qt::PointingHandCursor);
  if (_tipDelay >= 0 && !_tip.isEmpty() && !_tipTimer) {
    _tipTimer = QBAnimationClock::current().schedule(_tipDelay, this, [this] {
      _tipTimer = 0;
      if (_hovered) _showTip();
    });
  }
  onStateChanged();
}

void QBControl::click() {
  if (isEnabled() && _onClick) _onClick();
}

void QBControl::_setPressed(bool on) {
  if (_tracksPress) {
    _pressed = on;
    onStateChanged();
  } else {
    refresh();
  }
}

void QBControl::enterEvent(QEnterEvent* e) {
  // An enter outside the hit area sets no hover; a later move into it does.
  if (isEnabled() && interactive() && hitArea(e->position())) _setHovered(true);
}

void QBControl::leaveEvent(QEvent*) { _setHovered(false); }

void QBControl::mouseMoveEvent(QMouseEvent* e) {
  if (!interactive()) {
    if (claimsPointer()) e->accept();
    else e->ignore();
    return;
  }
  e->accept();  // a drag that starts here stays here
  const bool inside = rect().contains(e->position().toPoint()) && hitArea(e->position());
  if (inside != _hovered) {
    if (inside) {
      _setHovered(true);
    } else {
      // Unlike _setHovered(false), this keeps the press and the tip timer; the timer's callback
      // then finds no hover and shows nothing.
      _hovered = false;
      unsetCursor();
      onStateChanged();
    }
  }
}

void QBControl::mousePressEvent(QMouseEvent* e) {
  if (!interactive()) {
    if (claimsPointer()) e->accept();
    else e->ignore();
    return;
  }
  e->accept();
  // A press puts the control's tip away, shown or due: what it opens may cover the control.
  if (_tipTimer) QBAnimationClock::current().cancel(_tipTimer);
  _tipTimer = 0;
  // The tip is hidden only while the text shown is this control's.
  if (!_tip.isEmpty() && QToolTip::isVisible() && QToolTip::text() == _tip) QToolTip::hideText();
  if (e->button() != Qt::LeftButton || !hitArea(e->position())) return;
  _setPressed(true);
}

void QBControl::mouseReleaseEvent(QMouseEvent* e) {
  if (!interactive()) {
    if (claimsPointer()) e->accept();
    else e->ignore();
    return;
  }
  e->accept();
  if (e->button() != Qt::LeftButton) return;
  const bool wasPressed = _pressed || !_tracksPress;
  _setPressed(false);
  // Releasing outside the box or hit area after a press clicks nothing, so dragging off cancels.
  if (wasPressed && rect().contains(e->position().toPoint()) && hitArea(e->position())) click();
}

// The second press of a double click counts as a press, so its release clicks as well.
void QBControl::mouseDoubleClickEvent(QMouseEvent* e) { mousePressEvent(e); }

namespace {

bool isActivationKey(const QKeyEvent* e) {
  return e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
}

}  // namespace

// Space clicks on release, like a push button; Enter clicks at once.
void QBControl::keyPressEvent(QKeyEvent* e) {
  // Any modifier but the keypad one passes the key on: Ctrl+Enter is no click, keypad Enter is.
  if (!interactive() || !isActivationKey(e) || e->modifiers() & ~Qt::KeypadModifier) {
    QWidget::keyPressEvent(e);
    return;
  }
  e->accept();
  // Auto-repeat is ignored, so a held Enter clicks once.
  if (e->isAutoRepeat()) return;
  if (e->key() == Qt::Key_Space) _setPressed(true);
  else click();
}

void QBControl::keyReleaseEvent(QKeyEvent* e) {
  if (!interactive() || e->key() != Qt::Key_Space) {
    QWidget::keyReleaseEvent(e);
    return;
  }
  e->accept();
  if (e->isAutoRepeat()) return;
  const bool wasPressed = _pressed || !_tracksPress;
  _setPressed(false);
  if (wasPressed) click();
}

void QBControl::focusInEvent(QFocusEvent* e) {
  QWidget::focusInEvent(e);
  _focused = true;
  onStateChanged();
}

void QBControl::focusOutEvent(QFocusEvent* e) {
  QWidget::focusOutEvent(e);
  _focused = false;
  // A press kept while the pointer is over the control survives the focus loss.
  if (_pressed && !_hovered) _pressed = false;  // a held Space ends with the focus
  onStateChanged();
}

void QBControl::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  // Disabling clears hover, press and tip; enabling only repaints.
  if (e->type() == QEvent::EnabledChange && !isEnabled()) _setHovered(false);
  else if (e->type() == QEvent::EnabledChange) refresh();
}
