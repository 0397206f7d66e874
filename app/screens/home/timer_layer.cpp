#include "screens/home/timer_layer.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

#include "kit/qb_animation.h"
#include "kit/qb_text.h"
#include "kit/theme/qb_theme.h"
#include "screens/home/home_layout.h"

TimerLayer::TimerLayer(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
}

void TimerLayer::setText(const QString& text) {
  if (text == _text) return;
  _updateText();  // where the old text was
  _text = text;
  _updateText();
}

void TimerLayer::setRunning(bool running) {
  if (running == _running) return;
  _running = running;
  _updateText();
}

void TimerLayer::setSlot(std::optional<QRectF> slot) {
  if (slot == _slot) return;
  _slot = slot;
  update();
}

void TimerLayer::setDock(double dock) {
  if (dock == _dock) return;
  _dock = dock;
  update();
}

void TimerLayer::_updateText() {
  const QRegion shown = qbUncovered(this, textBox().toAlignedRect().adjusted(-4, -4, 4, 4));
  if (!shown.isEmpty()) update(shown);
}

QRectF TimerLayer::textBox() const {
  if (!_slot) return {};
  const QBTextStyle& style = QBTheme::of(this).home.clock;
  Measured& m = _measured;
  if (m.text == _text && m.slot == _slot && m.dock == _dock && m.width == width() && m.size == style.size) return m.box;
  const auto place = home::floatingTimerPlacement(width(), *_slot, _dock);
  const QPointF c = _slot->center() + place.offset;
  const double w = std::max(_slot->width(), QBText::width(style, _text) + 40) * place.scale;
  const double h = std::max(_slot->height(), QBText::lineHeight(style)) * place.scale;
  m = Measured{_text, _slot, _dock, width(), style.size, QRectF(c.x() - w / 2, c.y() - h / 2, w, h)};
  return m.box;
}

void TimerLayer::paintEvent(QPaintEvent* e) {
  // The layer spans the window: most repaints under it are of other things.
  if (!_slot || !e->region().intersects(textBox().toAlignedRect().adjusted(-4, -4, 4, 4))) return;
  const QBHomeStyle& style = QBTheme::of(this).home;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const QRectF slot = *_slot;
  const auto place = home::floatingTimerPlacement(width(), slot, _dock);
  p.translate(slot.center() + place.offset);
  p.scale(place.scale, place.scale);
  // The text may overflow its slot freely.
  const QRectF box(-slot.width() / 2 - 200, -slot.height() / 2, slot.width() + 400, slot.height());
  QBTextOptions centred;
  centred.align = Qt::AlignCenter;
  centred.elide = false;
  QBTextStyle clock = _running ? style.clock : style.clock.withColor(style.clockStopped);
  // Docked over the quorbi look's dark picture, the ink turns to the look's light surface.
  const QBTheme& theme = QBTheme::of(this);
  if (theme.isQuorbi() && _dock > 0) clock = clock.withColor(qbLerp(clock.color, theme.surface, std::clamp(_dock, 0.0, 1.0)));
  QBText::draw(p, box, clock, _text, centred);
}
