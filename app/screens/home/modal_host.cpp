#include "screens/home/modal_host.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

#include "kit/fades.h"
#include "kit/modal_panel.h"
#include "kit/theme/qb_theme.h"
#include "screens/home/overlay_parts.h"

// The dim behind a dialog; it takes every press, and a dismissible dialog closes on a tap.
class ModalBarrier : public QWidget {
 public:
  ModalBarrier(ModalHost* host, QWidget* parent) : QWidget(parent), _host(host) { hide(); }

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

// The room a dialog's panel stands in, at least the window high: a tap on it beside the panel
// is a tap on the barrier; a panel whose content grew or shrank is placed again.
class ModalStage : public QWidget {
 public:
  explicit ModalStage(ModalHost* host) : _host(host) { setAttribute(Qt::WA_NoSystemBackground); }

 protected:
  void mousePressEvent(QMouseEvent* e) override { e->accept(); }
  void mouseReleaseEvent(QMouseEvent* e) override {
    e->accept();
    if (e->button() == Qt::LeftButton) _host->_barrierTapped();
  }
  bool event(QEvent* e) override {
    if (e->type() == QEvent::LayoutRequest) _host->_layout();
    return QWidget::event(e);
  }

 private:
  ModalHost* _host;
};

ModalHost::ModalHost(QWidget* screen) : QWidget(screen) {
  setObjectName(QStringLiteral("modalHost"));
  setAttribute(Qt::WA_NoSystemBackground);
  _layer = new QWidget(this);
  _layer->setAttribute(Qt::WA_NoSystemBackground);
  _barrier = new ModalBarrier(this, _layer);
  _stage = new ModalStage(this);
  _scroll = overlayScrollArea(_stage, _layer);
  _scroll->setWidgetResizable(false);
  _scroll->hide();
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
    _fullFades = options.fade;
    _fullClosed = std::move(closed);
    content->setParent(_layer);
    content->setAccessibleName(options.name);
    content->setGeometry(_layer->rect());
    content->stackUnder(_barrier);
    content->show();
  } else {
    _closeDialog();
    _options = options;
    _closed = std::move(closed);
    _content = content;
    auto* panel = new QBModalPanel(content, std::nullopt, std::nullopt, options.outline.value_or(QBTheme::of(this).home.dialogOutline), _stage);
    panel->setAccessibleName(options.name);
    _panel = panel;
    _barrier->show();
    _barrier->raise();
    _scroll->show();
    _scroll->raise();
    _panel->show();
  }
  setAccessibleName(openName());
  _layout();
  if (!options.fullWindow) _scroll->verticalScrollBar()->setValue(0);
  _syncShown();
  raise();
  _fadeIn(options, content);
  // The keyboard leaves the layers beneath, and comes back to where it was once all is closed.
  if (QWidget* focus = QApplication::focusWidget(); !isAncestorOf(focus) && focus != this) {
    if (focus && focus->window() == window()) _focusBefore = focus;
    setFocus(Qt::OtherFocusReason);
  }
}

// What opens with a fade comes in over what shows; a fade already running goes on.
void ModalHost::_fadeIn(const Options& options, QWidget* content) {
  if (!options.fade) {
    if (options.shown) options.shown();
    return;
  }
  QBFade::run(_layer, true, kFadeMs, [opened = QPointer<QWidget>(content), shown = options.shown] {
    if (opened && shown) shown();
  });
}

// Closing now, a picture of what showed fades out on its own: it takes no click or key.
void ModalHost::_fadeOut() {
  const qreal from = QBFade::opacityOf(_layer);
  QBFade::stop(_layer);
  if (from <= 0 || !isVisible()) return;
  ++_fading;
  qbFadeAway(_layer, this, _layer, from, kFadeMs, [this] {
    --_fading;
    _syncShown();
  });
}

bool ModalHost::fading() const { return _fading > 0 || QBFade::runs(_layer); }

// Shown while something is open or fades out; only what is open takes the pointer.
void ModalHost::_syncShown() {
  setAttribute(Qt::WA_TransparentForMouseEvents, !isOpen());
  setVisible(isOpen() || _fading > 0);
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
  if (_options.fade) _fadeOut();
  // The panel may be running the tap that closes it: it goes later, out of sight now.
  _panel->hide();
  _panel->deleteLater();
  _panel.clear();
  _content.clear();
  _barrier->hide();
  _scroll->hide();
  setAccessibleName(openName());
  _syncShown();
  if (closed) closed();
}

void ModalHost::_closeOverlay() {
  if (!_full) return;
  auto closed = std::exchange(_fullClosed, {});
  _passFocusOn(_full, !_panel);
  if (_fullFades) _fadeOut();
  _full->hide();
  _full->deleteLater();
  _full.clear();
  setAccessibleName(openName());
  _syncShown();
  if (closed) closed();
}

bool ModalHost::event(QEvent* e) {
  // A dialog's panel is outlined as the look outlines dialogs, unless the dialog chose its own.
  if (e->type() == QBTheme::changeEventType() && _panel && !_options.outline)
    static_cast<QBModalPanel*>(_panel.data())->setBorderWidth(QBTheme::of(this).home.dialogOutline);
  return QWidget::event(e);
}

bool ModalHost::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) _layout();
  return QWidget::eventFilter(watched, event);
}

void ModalHost::_layout() {
  setGeometry(parentWidget()->rect());
  _layer->setGeometry(rect());
  _barrier->setGeometry(rect());
  _scroll->setGeometry(rect());
  if (_full) _full->setGeometry(rect());
  if (!_panel || !_content) return;
  // The panel takes the height its content needs, 24 of margin around it; a window lower than
  // that scrolls it.
  const int width = int(std::min(_options.maxWidth, std::max(120.0, this->width() - 48.0)));
  const int height = _content->heightForWidth(width);
  const bool scrolls = height + 48 > this->height();
  const int room = this->width() - (scrolls ? _scroll->verticalScrollBar()->sizeHint().width() : 0);
  _stage->resize(room, std::max(this->height(), height + 48));
  _panel->setGeometry((room - width) / 2, std::max(24, (_stage->height() - height) / 2), width, height);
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
