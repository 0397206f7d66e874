#include "screens/home/modal_host.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

#include "kit/panels.h"
#include "kit/theme/qb_theme.h"

// The dim behind a dialog; it takes every press, and a dismissible dialog closes on a tap.
class ModalBarrier : public QWidget {
 public:
  explicit ModalBarrier(ModalHost* host) : QWidget(host), _host(host) { hide(); }

 protected:
  void paintEvent(QPaintEvent* e) override { QPainter(this).fillRect(e->rect(), QBTheme::of(this).home.barrier); }
  void mousePressEvent(QMouseEvent* e) override { e->accept(); }
  void mouseReleaseEvent(QMouseEvent* e) override {
    e->accept();
    if (e->button() == Qt::LeftButton) _host->_barrierTapped();
  }

 private:
  ModalHost* _host;
};

ModalHost::ModalHost(QWidget* screen) : QWidget(screen) {
  setObjectName(QStringLiteral("modalHost"));
  setAttribute(Qt::WA_NoSystemBackground);
  _barrier = new ModalBarrier(this);
  hide();
  screen->installEventFilter(this);
}

QString ModalHost::openName() const {
  if (_panel) return _options.name;
  return _full ? _fullName : QString();
}

void ModalHost::open(QWidget* content, const Options& options, std::function<void()> closed) {
  if (options.fullWindow) {
    closeAll();
    _full = content;
    _fullName = options.name;
    _fullClosed = std::move(closed);
    content->setParent(this);
    content->setAccessibleName(options.name);
    content->show();
  } else {
    _closeDialog();
    _options = options;
    _closed = std::move(closed);
    _content = content;
    auto* panel = new QBModalPanel(content, std::nullopt, std::nullopt, options.outline.value_or(QBTheme::of(this).home.dialogOutline), this);
    panel->setAccessibleName(options.name);
    _panel = panel;
    _barrier->show();
    _barrier->raise();
    _panel->show();
    _panel->raise();
  }
  setAccessibleName(openName());
  _layout();
  show();
  raise();
  // The keyboard leaves the layers beneath, and comes back to where it was once all is closed.
  if (QWidget* focus = QApplication::focusWidget(); !isAncestorOf(focus) && focus != this) {
    if (focus && focus->window() == window()) _focusBefore = focus;
    setFocus(Qt::OtherFocusReason);
  }
}

// Before a layer hides: hiding the focus widget would pass the keyboard on as Tab does, maybe to
// a layer beneath. The last layer gives it back to where it was before the first one opened.
void ModalHost::_passFocusOn(QWidget* closing, bool last) {
  QWidget* focus = QApplication::focusWidget();
  const bool inside = focus && (focus == this || isAncestorOf(focus));
  if (!last) {
    if (focus && closing->isAncestorOf(focus)) setFocus(Qt::OtherFocusReason);
    return;
  }
  QPointer<QWidget> before = std::exchange(_focusBefore, nullptr);
  if (!inside) return;  // moved on meanwhile
  if (before && before->isVisible() && before->isEnabled()) before->setFocus(Qt::OtherFocusReason);
  else parentWidget()->setFocus(Qt::OtherFocusReason);
}

void ModalHost::close() {
  if (_panel) _closeDialog();
  else _closeOverlay();
}

void ModalHost::closeAll() {
  _closeDialog();
  _closeOverlay();
}

void ModalHost::_closeDialog() {
  if (!_panel) return;
  auto closed = std::exchange(_closed, {});
  _passFocusOn(_panel, !_full);
  // The panel may be running the tap that closes it: it goes later, out of sight now.
  _panel->hide();
  _panel->deleteLater();
  _panel.clear();
  _content.clear();
  _barrier->hide();
  if (!_full) hide();
  setAccessibleName(openName());
  if (closed) closed();
}

void ModalHost::_closeOverlay() {
  if (!_full) return;
  auto closed = std::exchange(_fullClosed, {});
  _passFocusOn(_full, !_panel);
  _full->hide();
  _full->deleteLater();
  _full.clear();
  if (!_panel) hide();
  setAccessibleName(openName());
  if (closed) closed();
}

bool ModalHost::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) _layout();
  return QWidget::eventFilter(watched, event);
}

// A dialog whose content grew or shrank (an import preview shown) is placed again.
bool ModalHost::event(QEvent* event) {
  if (event->type() == QEvent::LayoutRequest) _layout();
  return QWidget::event(event);
}

void ModalHost::_layout() {
  setGeometry(parentWidget()->rect());
  _barrier->setGeometry(rect());
  if (_full) _full->setGeometry(rect());
  if (!_panel || !_content) return;
  const double width = std::min(_options.maxWidth, std::max(120.0, double(this->width()) - 48));
  const double height = std::min(double(_content->heightForWidth(int(width))), std::max(120.0, this->height() - 48.0));
  _panel->setGeometry(
      QRectF((this->width() - width) / 2, std::max(24.0, (this->height() - height) / 2), width, height).toRect());
}

void ModalHost::_barrierTapped() {
  if (_panel && _options.dismissOnBarrierTap) _closeDialog();
}

// Presses that reach the host itself (nothing of it lies above) count as barrier taps.
void ModalHost::mousePressEvent(QMouseEvent* e) { e->accept(); }

void ModalHost::mouseReleaseEvent(QMouseEvent* e) {
  e->accept();
  if (e->button() == Qt::LeftButton) _barrierTapped();
}
