/*
 * Runs the modal barrier: open closes whatever was open, wraps the content in a modal panel and
 * centres it, and a barrier tap, a new open or a direct call all end in close, which runs the
 * stored callback. The host watches its parent's resizes so it keeps covering it.
 */
#include "home/modal_host.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

#include "kit/panels.h"

ModalHost::ModalHost(QWidget* screen) : QWidget(screen) {
  setObjectName(QStringLiteral("modalHost"));
  hide();
  screen->installEventFilter(this);
}

void ModalHost::open(QWidget* content, const Options& options, std::function<void()> closed) {
  close();
  _options = options;
  _closed = std::move(closed);
  _content = content;
  _panel = new QBModalPanel(content, std::nullopt, std::nullopt, options.outline.value_or(QBTheme::of(this).home.dialogOutline), this);
  _panel->setAccessibleName(options.name);
  setAccessibleName(options.name);
  _layout();
  _panel->show();
  show();
  raise();
}

void ModalHost::close() {
  if (!_panel) return;
  // The callback is taken out before it runs, so it runs once per open, and a callback that opens
  // or closes again finds an empty slot.
  auto closed = std::exchange(_closed, {});
  // The panel may be running the tap that closes it: it goes later, out of sight now.
  _panel->hide();
  _panel->deleteLater();
  _panel.clear();
  _content.clear();
  hide();
  if (closed) closed();
}

bool ModalHost::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) _layout();
  return QWidget::eventFilter(watched, event);
}

void ModalHost::_layout() {
  setGeometry(parentWidget()->rect());
  if (!_panel || !_content) return;
  // A 400-wide host gives max(120, 352) = 352, under the default cap of 440; the panel is centred
  // but kept at least 24 from the top.
  const double width = std::min(_options.maxWidth, std::max(120.0, double(this->width()) - 48));
  const double height = _content->heightForWidth(int(width));
  _panel->setGeometry(
      QRectF((this->width() - width) / 2, std::max(24.0, (this->height() - height) / 2), width, height).toRect());
}

// The barrier takes every press; only a dismissible panel closes on it.
void ModalHost::mousePressEvent(QMouseEvent* e) { e->accept(); }

void ModalHost::mouseReleaseEvent(QMouseEvent* e) {
  e->accept();
  if (_options.dismissOnBarrierTap && e->button() == Qt::LeftButton) close();
}

void ModalHost::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), QBTheme::of(this).home.barrier); }
