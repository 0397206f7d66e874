#include "screens/home/timer_layer.h"

#include <QPaintEvent>
#include <QFontMetricsF>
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
  if (const std::optional<QRectF> changed = _changedBox(_text, text)) {
    // Most seconds change one digit of a text that keeps its width: that digit's cell alone.
    _text = text;
    const QRegion shown = qbUncovered(this, changed->toAlignedRect().adjusted(-4, -4, 4, 4));
    if (!shown.isEmpty()) update(shown);
    return;
  }
  _updateText();  // where the old text was
  _text = text;
  _updateText();
}

std::optional<QRectF> TimerLayer::_changedBox(const QString& from, const QString& to) const {
  if (!_slot || from.size() != to.size()) return std::nullopt;
  const QBTextStyle& style = QBTheme::of(this).home.clock;
  const double width = QBText::width(style, to);
  if (!style.tabularFigures || QBText::width(style, from) != width) return std::nullopt;
  qsizetype first = 0, last = to.size() - 1;
  while (from[first] == to[first]) ++first;
  while (from[last] == to[last]) --last;
  // The text is centred on the slot; its cells keep their places when the width stays.
  const double left = -width / 2 + QBText::width(style, to.left(first));
  const double right = -width / 2 + QBText::width(style, to.left(last + 1));
  // Room for ink beyond a cell and for the letter spacing.
  const double reach = style.size * 0.12 + std::abs(style.letterSpacing.value_or(0));
  // Up and down, the ink of both texts about the baseline, which lies where the line centred on
  // the slot puts it; the line box itself reaches into the progress bar's glow below.
  QBTextStyle plain = style;
  plain.letterSpacing.reset();
  const QFontMetricsF fm(QBText::font(plain));
  const QRectF ink = fm.tightBoundingRect(from + to);
  const double baseline = (fm.ascent() - fm.descent()) / 2;
  const double top = baseline + ink.top() - 3, bottom = baseline + ink.bottom() + 3;
  const auto place = home::floatingTimerPlacement(this->width(), *_slot, _dock);
  const QPointF c = _slot->center() + place.offset;
  return QRectF(c.x() + (left - reach) * place.scale, c.y() + top * place.scale, (right - left + 2 * reach) * place.scale,
                (bottom - top) * place.scale);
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
