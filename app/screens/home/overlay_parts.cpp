/*
 * Builds the parts the home overlays are made of: heading and rule widgets, a dialog column whose
 * height follows its width, a wrapping FlowBox, helpers for rows, columns and scroll areas, and
 * the full-window backdrop. OverlayBackdrop grabs the screen, blurs and tints the grab into a
 * pixmap that it paints opaquely, and takes it again when its size stops matching or the screen
 * reports a change of look. A left-button move of 4 px or more, on the backdrop or on a watched
 * panel, calls onDrag once per press. FullOverlay puts a scroll area over that backdrop and
 * centres the panels side by side inside it.
 */
#include "screens/home/overlay_parts.h"

#include <QBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <cmath>

#include "kit/modal_panel.h"
#include "kit/qb_paint.h"
#include "kit/scroll_bars.h"
#include "screens/home/home_screen.h"

QWidget* overlayHeading(const QString& eyebrow, const QString& title, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* layout = overlayColumnLayout(box, 2);
  layout->addWidget(new QBTextView(eyebrow, overlay_role::eyebrow));
  layout->addWidget(new QBTextView(title, overlay_role::title));
  return box;
}

// ---- DialogContent

DialogContent::DialogContent(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_NoSystemBackground);
  _column = overlayColumnLayout(this, 12, QMargins(24, 24, 24, 24));
}

// When any item in the column wraps, the column is asked for its height at this width; otherwise
// the hinted height holds at every width.
int DialogContent::heightForWidth(int width) const {
  if (_column->hasHeightForWidth()) return _column->totalHeightForWidth(width);
  return _column->totalSizeHint().height();
}

namespace {
class Rule : public QWidget {
 public:
  explicit Rule(QWidget* parent) : QWidget(parent) {
    setFixedHeight(1);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QBTheme::of(this).border); }
};
}  // namespace

QWidget* overlayRule(QWidget* parent) { return new Rule(parent); }

// ---- FlowBox

FlowBox::FlowBox(int spacing, QWidget* parent) : QWidget(parent), _spacing(spacing) {
  setAttribute(Qt::WA_NoSystemBackground);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

// Items that are in both lists survive; only the dropped ones are hidden and deleted later.
// updateGeometry tells the parent layout that the height for a width has changed.
void FlowBox::setItems(const QList<QWidget*>& items) {
  for (QWidget* w : _items) {
    if (items.contains(w)) continue;
    w->hide();
    w->deleteLater();
  }
  _items = items;
  for (QWidget* w : _items) {
    w->setParent(this);
    w->show();
  }
  _layout(width(), true);
  updateGeometry();
}

// Wraps an item to a new line only when the line already holds something (x > 0), so an item wider
// than the box gets a line of its own, clipped to the width. Example: width 100, spacing 6, items
// 60x20 then 50x30: after the first item x = 66; 66 + 50 > 100 wraps, y = 20 + 6 = 26, and the
// result is 26 + 30 = 56. With place false nothing moves, so measuring is free of side effects.
int FlowBox::_layout(int width, bool place) const {
  int x = 0, y = 0, line = 0;
  for (QWidget* w : _items) {
    const QSize s = w->sizeHint();
    if (x > 0 && x + s.width() > width) {
      x = 0;
      y += line + _spacing;
      line = 0;
    }
    if (place) w->setGeometry(x, y, std::min(s.width(), std::max(width, 1)), s.height());
    x += s.width() + _spacing;
    line = std::max(line, s.height());
  }
  return _items.isEmpty() ? 0 : y + line;
}

int FlowBox::heightForWidth(int width) const { return _layout(width, false); }

// Measures at no less than 240 px, so a box not yet laid out (width 0) does not hint one item per
// line.
QSize FlowBox::sizeHint() const { return {240, _layout(std::max(width(), 240), false)}; }

void FlowBox::resizeEvent(QResizeEvent*) { _layout(width(), true); }

bool FlowBox::event(QEvent* e) {
  // An item's size changed (a chip that grows its check): lay the items out again.
  if (e->type() == QEvent::LayoutRequest) {
    _layout(width(), true);
    updateGeometry();
  }
  return QWidget::event(e);
}

// A null entry becomes a stretch of factor 1, so {a, nullptr, b} pushes a to the left and b to the
// right.
QWidget* overlayRow(std::initializer_list<QWidget*> children, int spacing, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  for (QWidget* w : children) {
    if (w) layout->addWidget(w);
    else layout->addStretch(1);
  }
  return row;
}

QBoxLayout* overlayColumnLayout(QWidget* owner, int spacing, QMargins margins) {
  auto* layout = new QVBoxLayout(owner);
  layout->setContentsMargins(margins);
  layout->setSpacing(spacing);
  return layout;
}

QScrollArea* overlayScrollArea(QWidget* content, QWidget* parent) {
  auto* area = new QScrollArea(parent);
  area->setFrameShape(QFrame::NoFrame);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The content follows the viewport's width; with the horizontal bar off, only vertical scrolling
  // is left.
  area->setWidgetResizable(true);
  area->setWidget(content);
  // A press on a control inside leaves the keyboard with the field that has it.
  area->setFocusPolicy(Qt::NoFocus);
  // The area, its viewport and the content draw no background, so whatever lies behind them shows
  // through.
  for (QWidget* w : {static_cast<QWidget*>(area), area->viewport(), content}) {
    w->setAttribute(Qt::WA_NoSystemBackground);
    w->setAutoFillBackground(false);
  }
  qbStyleScrollBars(area, QBTheme::of(parent ? parent : content));
  return area;
}

// ---- OverlayBackdrop

OverlayBackdrop::OverlayBackdrop(QWidget* screen, QWidget* parent) : QWidget(parent), _screen(screen) {
  // paintEvent covers every pixel it is asked for (the picture, or the tint when there is none),
  // so Qt skips erasing underneath.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // The screen hears of a new look after everything on it: the picture is taken again then.
  if (screen) screen->installEventFilter(this);
  capture();
}

void OverlayBackdrop::capture() {
  // Taking the picture sends the screen's pending resizes, maybe this one's: no second picture.
  if (!_screen || _capturing) return;
  // The rollback clears _capturing on every way out, including the early returns of nested calls.
  const QScopedValueRollback capturing(_capturing, true);
  // The home screen gives itself without its overlays (and with its layers, which it hides
  // while covered); any other widget is grabbed as it shows.
  QImage image;
  if (auto* home = qobject_cast<HomeScreen*>(_screen.data())) {
    image = home->grabUnderOverlays().toImage();
  } else {
    // Finds this widget's ancestor that is a direct child of the screen, the layer that holds the
    // overlay, and hides it only for the grab, so the overlay is not in its own picture.
    QWidget* modal = nullptr;
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
      if (w->parentWidget() == _screen) modal = w;
    const bool shown = modal && modal->isVisible();
    if (shown) modal->setVisible(false);
    image = _screen->grab().toImage();
    if (shown) modal->setVisible(true);
  }
  // Premultiplied alpha is the format the blur and the composition modes below work in.
  image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const OverlayStyle s = OverlayStyle::forTheme(QBTheme::of(_screen));
  QImage blurred = image;
  // The radius is scaled to device pixels: a blur of 2 on an image at ratio 2 spreads 4 pixels.
  qbBlurImage(blurred, s.backdropBlur * image.devicePixelRatio());
  {
    QPainter p(&blurred);
    // The blur thins out at the picture's edges; the sharp picture under them keeps it opaque,
    // as a backdrop that paints opaquely must be (a repaint would darken its edges each time).
    p.setCompositionMode(QPainter::CompositionMode_DestinationOver);
    p.drawImage(QPoint(), image);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.fillRect(QRect(QPoint(), blurred.size()), s.backdropTint);
  }
  _picture = QPixmap::fromImage(blurred);
  update();
}

// _paints counts every paint and is read through paints().
void OverlayBackdrop::paintEvent(QPaintEvent* e) {
  ++_paints;
  QPainter p(this);
  if (_picture.isNull()) {
    p.fillRect(e->rect(), OverlayStyle::forTheme(QBTheme::of(this)).backdropTint);
    return;
  }
  p.drawPixmap(QPointF(0, 0), _picture);
}

void OverlayBackdrop::resizeEvent(QResizeEvent*) {
  // Compares logical sizes: an 800x600 widget at ratio 2 holds a 1600x1200 pixmap whose
  // device-independent size is 800x600, so no grab is taken again.
  if (!_picture.isNull() && _picture.deviceIndependentSize().toSize() != size()) capture();
}

void OverlayBackdrop::watchDrags(QWidget* panel) { panel->installEventFilter(this); }

bool OverlayBackdrop::_pointer(QEvent* event) {
  auto* mouse = static_cast<QMouseEvent*>(event);
  // Global positions let presses and moves from the backdrop and from the watched panels be
  // compared with each other.
  const QPoint at = mouse->globalPosition().toPoint();
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      if (mouse->button() != Qt::LeftButton) return false;
      _pressAt = at;
      _dragging = false;
      return true;
    case QEvent::MouseMove:
      if (!_pressAt || _dragging || !(mouse->buttons() & Qt::LeftButton)) return false;
      // The drag starts on euclidean distance: a move of (3, 3) is about 4.24 px and starts it;
      // (2, 3) is about 3.6 px and does not. Once started, later moves return false until the
      // release.
      if (std::hypot(at.x() - _pressAt->x(), at.y() - _pressAt->y()) < 4) return false;
      _dragging = true;
      if (onDrag) onDrag();
      return true;
    case QEvent::MouseButtonRelease:
      _pressAt.reset();
      _dragging = false;
      return false;
    default:
      return false;
  }
}

void OverlayBackdrop::mousePressEvent(QMouseEvent* e) {
  _pointer(e);
  // The press is accepted for every button, so it never reaches the widgets under the overlay.
  e->accept();
}
void OverlayBackdrop::mouseMoveEvent(QMouseEvent* e) { _pointer(e); }
void OverlayBackdrop::mouseReleaseEvent(QMouseEvent* e) { _pointer(e); }

// Never consumes an event, so watched panels still get their own mouse events; a change of look
// while hidden is skipped.
bool OverlayBackdrop::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _screen) {
    if (event->type() == QBTheme::changeEventType() && !isHidden()) capture();
    return false;
  }
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
      _pointer(event);
      break;
    default:
      break;
  }
  return false;
}

// ---- FullOverlay

FullOverlay::FullOverlay(QWidget* screen, std::function<QList<QSize>(QSize)> sizes, int gap, QWidget* parent)
    : OverlayBackdrop(screen, parent), _sizes(std::move(sizes)), _gap(gap) {
  // Fixed-size content that is not resizable keeps the size _place gives it, and the horizontal
  // bar shows when the panels are wider than the window.
  _content = new QWidget;
  _scroll = overlayScrollArea(_content, this);
  _scroll->setWidgetResizable(false);
  _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // Watching the content lets a press in the empty space between panels drag the window.
  watchDrags(_content);
}

void FullOverlay::setPanels(const QList<QWidget*>& panels) {
  _panels = panels;
  for (QWidget* p : panels) {
    p->setParent(_content);
    watchDrags(p);
    p->show();
  }
  _place();
}

void FullOverlay::resizeEvent(QResizeEvent* e) {
  OverlayBackdrop::resizeEvent(e);
  _place();
}

// Example: window 800x600, sizes {300x400, 200x300}, gap 16: total 516 and tallest 400; the
// content stays 800x600, x starts at 142, the first panel sits at (142, 100) and the second at
// (458, 150). In a window 500 wide the content grows to 564, leaving the 24 px margin, and
// scrolls.
void FullOverlay::_place() {
  _scroll->setGeometry(rect());
  const QList<QSize> sizes = _sizes(size());
  int total = 0, tallest = 0;
  for (qsizetype i = 0; i < sizes.size(); ++i) {
    total += sizes[i].width() + (i ? _gap : 0);
    tallest = std::max(tallest, sizes[i].height());
  }
  const QSize content(std::max(width(), total + 48), std::max(height(), tallest + 48));
  _content->resize(content);
  int x = (content.width() - total) / 2;
  // Only panels that have a size are placed; extra panels or sizes are ignored.
  for (qsizetype i = 0; i < _panels.size() && i < sizes.size(); ++i) {
    _panels[i]->setGeometry(x, (content.height() - sizes[i].height()) / 2, sizes[i].width(), sizes[i].height());
    x += sizes[i].width() + _gap;
  }
}

ClosablePanelBody::ClosablePanelBody(const QString& tip, std::function<void()> close) {
  setAttribute(Qt::WA_NoSystemBackground);
  _close = new QBModalCloseButton(tip, std::move(close), this);
  _close->setAccessibleName(tip);
}

void ClosablePanelBody::resizeEvent(QResizeEvent*) {
  const int inset = int(std::lround(QBTheme::of(this).modal.closeInset));
  _close->move(width() - inset - _close->width(), inset);
  // Raising keeps the button above children added to the body after it.
  _close->raise();
}
