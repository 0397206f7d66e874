#include "kit/toast.h"

#include <QApplication>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>

#include "kit/frosted_panel.h"
#include "kit/qb_text.h"

// ---- QBToast

QBToast::QBToast(QString message, QBTheme::ThemeData theme, qint64 durationMs, std::function<void()> onDone,
                 QWidget* overlay)
    : QBControl(overlay), _message(std::move(message)), _theme(std::move(theme)), _duration(durationMs),
      _onDone(std::move(onDone)) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setThemeOverride(_theme.theme());
  _fade.setOwner(this, [this] { _repaintSelf(); });
  if (overlay) overlay->installEventFilter(this);
  // Paints of what lies under the toast tell its blurred backdrop to be captured again.
  qApp->installEventFilter(this);
  _place();
}

QBToast::~QBToast() { qApp->removeEventFilter(this); }

void QBToast::onLookChanged() {
  _theme = QBTheme::buildThemeData(QBTheme::of(parentWidget()).mode);
  setThemeOverride(_theme.theme());
  _blur.invalidate();
  _place();
  QBControl::onLookChanged();
}

void QBToast::paintEvent(QPaintEvent* e) {
  const bool whole = e->rect().contains(rect());
  QBControl::paintEvent(e);
  if (whole) {
    _ownFrame = _underChanged = false;
  } else if (_underChanged) {
    // The blur spreads a change over all of it: all of it shows the new capture, in a pass
    // asked for after this one (an update asked for while painting would come twice).
    _underChanged = false;
    QTimer::singleShot(0, this, [this] { _repaintSelf(); });
  }
}

void QBToast::_repaintSelf() {
  _ownFrame = true;
  refresh();
}

// Whether `painted` drew something in the same window under the toast that the toast did not
// cause itself.
bool QBToast::_paintUnderMe(QWidget* painted, const QRect& area) const {
  if (!_blurs || _painting || painted == this || isAncestorOf(painted) || isHidden()) return false;
  QWidget* top = window();
  if (painted->window() != top) return false;
  const QRect mine(mapTo(top, QPoint()), size());
  const QRect drawn(painted->mapTo(top, area.topLeft()), area.size());
  if (!drawn.intersects(mine)) return false;
  // The toast's own repaint repaints what lies under it, inside it only.
  return !(_ownFrame && mine.contains(drawn));
}

QSize QBToast::sizeHint() const {
  const QBToastLook& look = drawTheme().toast;
  const QBTextOptions o = QBTextOptions::paragraph();
  const qreal padX = 2 * look.paddingX, padY = 2 * look.paddingY;
  const QSizeF s = QBText::measure(look.text, _message, _maxWidth() - padX, o, this);
  return QSize(static_cast<int>(std::ceil(s.width() + padX)), static_cast<int>(std::ceil(s.height() + padY)));
}

bool QBToast::_narrow() const {
  // A narrow window (the compact one) keeps the toast inside it with slimmer margins.
  return parentWidget() && parentWidget()->width() < kMaxWidth + 2 * drawTheme().toast.left;
}

int QBToast::_maxWidth() const {
  if (!parentWidget()) return kMaxWidth;
  const int margin = _narrow() ? kNarrowMargin : static_cast<int>(drawTheme().toast.left);
  return std::clamp(parentWidget()->width() - 2 * margin, 80, kMaxWidth);
}

void QBToast::_place() {
  if (!parentWidget()) return;
  const QBToastLook& look = drawTheme().toast;
  const QSize s = sizeHint();
  const bool narrow = _narrow();
  const int left = narrow ? kNarrowMargin : static_cast<int>(look.left);
  const int bottom = narrow ? kNarrowMargin : static_cast<int>(look.bottom);
  setGeometry(left, parentWidget()->height() - bottom - s.height(), s.width(), s.height());
}

bool QBToast::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) _place();
  if (event->type() == QEvent::Paint && watched->isWidgetType() &&
      _paintUnderMe(static_cast<QWidget*>(watched), static_cast<QPaintEvent*>(event)->rect())) {
    // The toast paints over it later in this pass, with a new capture.
    _blur.invalidate();
    _underChanged = true;
  }
  return false;
}

void QBToast::showEvent(QShowEvent*) {
  if (_started) return;
  _started = true;
  _fade.animateTo(1, 180);
  QBAnimationClock::current().schedule(_duration, this, [this] { _fadeOut(); });
}

void QBToast::_fadeOut() {
  if (isHidden()) return;
  _fade.animateTo(0, 320, qbKitCurve(), [this] {
    if (_done || isHidden()) return;
    _done = true;
    if (_onDone) _onDone();
  });
}

void QBToast::paintControl(QPainter& p, const QRectF& box) {
  const QBTheme& t = drawTheme();
  const QBToastLook& look = t.toast;
  p.setOpacity(_fade.value());
  FrostedPanel::Params params;
  params.radius = look.radius;
  params.blurSigma = look.blurSigma;
  params.mediumShadow = true;
  params.fillOpacity = look.fillOpacity;
  const FrostedPanelStyle style = FrostedPanel::resolve(t, params);
  _blurs = style.blurSigma > 0.0001;
  _painting = true;
  FrostedPanel::paintPanel(p, box, style, &_blur);
  _painting = false;
  const QBTextOptions o = QBTextOptions::paragraph();
  QBText::draw(p, box.adjusted(look.paddingX, look.paddingY, -look.paddingX, -look.paddingY), look.text, _message, o);
}
