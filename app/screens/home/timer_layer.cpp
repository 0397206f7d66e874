#include "screens/home/timer_layer.h"

#include <QPaintEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>

#include "kit/qb_animation.h"
#include "kit/qb_text.h"
#include "kit/theme/qb_theme.h"
#include "screens/home/home_layout.h"

namespace {
bool clockDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }
}  // namespace

TimerLayer::TimerLayer(QWidget* parent) : QWidget(parent), QBSparseLayer(this) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
}

void TimerLayer::setText(const QString& text) {
  if (text == _text) return;
  if (const std::optional<QRectF> changed = _changedBox(_text, text)) {
    // Most seconds change one digit of a text that keeps its width: that digit's cell alone.
    _text = text;
    const QRegion shown = qbUncovered(this, changed->toAlignedRect().adjusted(-4, -4, 4, 4));
    if (!shown.isEmpty() && !(_atRest() && _inPlace.repaint(shown))) update(shown);
    return;
  }
  _updateText();  // where the old text was
  _text = text;
  _updateText();
}

qreal TimerLayer::Cells::advance(QChar c) const {
  if (const auto it = advances.constFind(c); it != advances.cend()) return *it;
  return QFontMetricsF(font).horizontalAdvance(QString(c));
}

qreal TimerLayer::Cells::step(QChar c) const { return (clockDigit(c) ? cell : advance(c)) + spacing; }

qreal TimerLayer::Cells::width(const QString& text) const {
  qreal w = 0;
  for (QChar c : text) w += step(c);
  return w;
}

qreal TimerLayer::Cells::reach() const { return style.size * 0.12 + std::abs(spacing); }

const TimerLayer::Cells& TimerLayer::_cellsFor(const QBTextStyle& style) const {
  const QBTextStyle key = style.withColor(QColor());
  if (_cells && _cells->style == key) return *_cells;
  Cells c;
  c.style = key;
  c.plain = key;
  c.plain.letterSpacing.reset();
  c.font = QBText::font(c.plain, this);
  c.cell = QBText::digitCell(key, this);
  c.spacing = key.letterSpacing.value_or(0);
  const QFontMetricsF fm(c.font);
  c.ascent = fm.ascent();
  c.descent = fm.descent();
  const QString chars = QStringLiteral("0123456789:");
  for (QChar ch : chars) c.advances.insert(ch, fm.horizontalAdvance(QString(ch)));
  const QRectF ink = fm.tightBoundingRect(chars);
  c.inkTop = ink.top();
  c.inkBottom = ink.bottom();
  _cells = std::move(c);
  _glyphs.clear();
  return *_cells;
}

std::optional<QRectF> TimerLayer::_changedBox(const QString& from, const QString& to) const {
  if (!_slot || from.size() != to.size() || to.isEmpty()) return std::nullopt;
  const QBTextStyle& style = QBTheme::of(this).home.clock;
  if (!style.tabularFigures) return std::nullopt;
  const Cells& cells = _cellsFor(style);
  const double width = cells.width(to);
  if (cells.width(from) != width) return std::nullopt;
  qsizetype first = 0, last = to.size() - 1;
  while (from[first] == to[first]) ++first;
  while (from[last] == to[last]) --last;
  // The text is centred on the slot; its cells keep their places when the width stays.
  const double left = -width / 2 + cells.width(to.left(first));
  const double right = -width / 2 + cells.width(to.left(last + 1));
  const double reach = cells.reach();
  // Up and down, the ink of the clock's characters about the baseline, which lies where the
  // line centred on the slot puts it; the line box itself reaches into the progress bar's glow.
  const double baseline = (cells.ascent - cells.descent) / 2;
  const double top = baseline + cells.inkTop - 3, bottom = baseline + cells.inkBottom + 3;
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

QRect TimerLayer::_drawnBox() const { return _slot ? textBox().toAlignedRect().adjusted(-4, -4, 4, 4) : QRect(); }

QRegion TimerLayer::drawnRegion() const { return _drawnBox(); }

void TimerLayer::_updateText() {
  const QRegion shown = qbUncovered(this, _drawnBox());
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
  const QRect box = _drawnBox();
  if (!e->region().intersects(box)) return;
  QPainter p(this);
  // At rest, in its slot or docked, what lies under the text is kept: a second's digit is
  // painted over it in place.
  _inPlace.setKeeping(_atRest(), box);
  _inPlace.keep(p, e->region() & box);
  _draw(p, e->region());
}

void TimerLayer::_draw(QPainter& p, const QRegion& region) {
  const QRect box = _drawnBox();
  if (!region.intersects(box)) return;
  const QBTheme& theme = QBTheme::of(this);
  const QBHomeStyle& style = theme.home;
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  QBTextStyle clock = _running ? style.clock : style.clock.withColor(style.clockStopped);
  // Docked over the quorbi look's dark picture, the ink turns to the look's light surface.
  if (style.dockedClockOnSurface && _dock > 0) clock = clock.withColor(qbLerp(clock.color, theme.surface, std::clamp(_dock, 0.0, 1.0)));
  const QRectF slot = *_slot;
  const auto place = home::floatingTimerPlacement(width(), slot, _dock);
  const auto placeText = [&](QPainter& painter) {
    painter.translate(slot.center() + place.offset);
    painter.scale(place.scale, place.scale);
  };
  // The text may overflow its slot freely.
  const QRectF line(-slot.width() / 2 - 200, -slot.height() / 2, slot.width() + 400, slot.height());
  const Cells* cells = clock.tabularFigures ? &_cellsFor(clock) : nullptr;
  const qreal w = cells ? cells->width(_text) : 0;
  if (!cells || w > line.width()) {
    placeText(p);
    QBTextOptions centred;
    centred.align = Qt::AlignCenter;
    centred.elide = false;
    QBText::draw(p, line, clock, _text, centred);
    return;
  }
  if (clock.color != _glyphsColor) {
    _glyphs.clear();
    _glyphsColor = clock.color;
  }
  // At rest on its slot each glyph is copied. Docking and docked it is drawn: its scale changes
  // each frame, and at the docked scale, below one, a copy's picture cuts the glyphs.
  QTransform placed;
  placed.translate(slot.center().x() + place.offset.x(), slot.center().y() + place.offset.y());
  placed.scale(place.scale, place.scale);
  const bool still = _dock == 0;
  const qreal baseline = (cells->ascent - cells->descent) / 2;
  const qreal reach = cells->reach();
  // Copies under a clip of many rows would go to Qt's thread pool: the region in bands.
  qbPaintInPieces(p, region & box, [&](const QRect& piece) {
    p.save();
    placeText(p);
    // As the kit lays out a line of tabular figures: centred, each digit in the middle of its cell.
    qreal x = -w / 2;
    for (qsizetype i = 0; i < _text.size(); ++i) {
      const QChar c = _text[i];
      const qreal advance = cells->advance(c), step = cells->step(c);
      const QPointF origin(clockDigit(c) ? x + (cells->cell - advance) / 2 : x, baseline);
      const QRectF ink(x - reach, baseline + cells->inkTop - 3, step + 2 * reach, cells->inkBottom - cells->inkTop + 6);
      x += step;
      if (!placed.mapRect(ink).toAlignedRect().intersects(piece)) continue;
      const auto draw = [&](QPainter& g) {
        g.setFont(QBText::font(cells->plain, g.device()));
        g.setPen(clock.color);
        g.drawText(origin, QString(c));
      };
      if (!still) {
        draw(p);
        continue;
      }
      if (_glyphs.size() > kMostGlyphs) _glyphs.clear();
      _glyphs[quint32(i) << 16 | c.unicode()].paint(p, ink, draw);
    }
    p.restore();
  });
}
