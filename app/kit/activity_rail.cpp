/*
 * Paints the activity rail's pieces: a figure of number and unit parts that shrinks to fit its
 * width, a heat map whose blocks come from a layout function it is given and which shows a delayed
 * tooltip and reports the hovered date, a pill with one number and its unit, and a legend of the
 * heat ramp between Less and More. The figure, map and pill repaint only when their data changes,
 * and colours and text styles come from the widget's theme.
 */
#include "kit/activity_rail.h"

#include <QCursor>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>

#include "kit/qb_animation.h"
#include "kit/qb_paint.h"
#include "kit/qb_text.h"
#include "kit/theme/qb_theme.h"

// ---- the focus figure

QBFocusFigure::QBFocusFigure(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_NoSystemBackground);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFixedHeight(48);
}

void QBFocusFigure::setParts(const QList<QBFigurePart>& parts) {
  if (parts == _parts) return;
  _parts = parts;
  update();
}

QString QBFocusFigure::text() const {
  QString t;
  for (const QBFigurePart& p : _parts) t += p.text;
  return t;
}

qreal QBFocusFigure::_naturalWidth() const {
  const QBActivityLook& look = QBTheme::of(this).activity;
  qreal natural = 0;
  // Each part is measured in its own style, number or unit, before any scaling.
  for (const QBFigurePart& part : _parts) natural += QBText::width(part.isUnit ? look.figureUnit : look.figureNumber, part.text, this);
  return natural;
}

// Never wider than the widget, matching the shrink applied in paintEvent.
qreal QBFocusFigure::drawnWidth() const { return std::min<qreal>(_naturalWidth(), width()); }

void QBFocusFigure::paintEvent(QPaintEvent*) {
  ++paints;
  const QBActivityLook& look = QBTheme::of(this).activity;
  const qreal natural = _naturalWidth();
  // Parts 200 wide in a 150-wide figure give k = 0.75, applied to font size and letter spacing
  // alike; a figure that fits keeps k = 1.
  const qreal k = natural > width() ? width() / natural : 1;
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  qreal x = 0;
  for (const QBFigurePart& part : _parts) {
    const QBTextStyle& base = part.isUnit ? look.figureUnit : look.figureNumber;
    QBTextStyle style = base.withSize(base.size * k);
    if (style.letterSpacing) style.letterSpacing = *style.letterSpacing * k;
    p.setFont(QBText::font(style, this));
    p.setPen(style.color);
    // Both sizes share the baseline of the large digits.
    p.drawText(QPointF(x, height() - 6), part.text);
    // The advance uses the scaled style, so the parts stay flush after shrinking.
    x += QBText::width(style, part.text, this);
  }
}

// ---- the heat map

QBHeatMap::QBHeatMap(std::function<void(std::optional<QDate>)> onHover, QWidget* parent)
    : QWidget(parent), _onHover(std::move(onHover)) {
  setAttribute(Qt::WA_NoSystemBackground);
  setMouseTracking(true);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

QBHeatMap::~QBHeatMap() {
  // A pending tooltip is cancelled so its callback cannot run after the map is gone.
  if (_tip) QBAnimationClock::current().cancel(_tip);
}

void QBHeatMap::setLayout(Layout layout) {
  _layout = std::move(layout);
  _relayout();
}

void QBHeatMap::resizeEvent(QResizeEvent*) { _relayout(); }

void QBHeatMap::_relayout() {
  // With no layout function there are no blocks; an unchanged result costs no repaint.
  std::vector<QBHeatBlock> blocks = _layout ? _layout(QSizeF(size())) : std::vector<QBHeatBlock>{};
  if (blocks == _blocks) return;
  _blocks = std::move(blocks);
  update();
}

QRectF QBHeatMap::totalRect(const QBHeatBlock& b) const {
  const QBActivityLook& look = QBTheme::of(this).activity;
  const qreal label = QBText::width(look.monthLabel, b.label.toUpper(), this);
  // The total's room starts 6 past the month label, clamped to the header: a 40-wide label in a
  // 100-wide header leaves 54 for the total.
  return b.header.adjusted(std::min(label + 6, b.header.width()), 0, 0, 0);
}

void QBHeatMap::paintEvent(QPaintEvent*) {
  const QBTheme& t = QBTheme::of(this);
  const QBActivityLook& look = t.activity;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setClipRect(rect());
  static const char* const kInitials[] = {"S", "M", "T", "W", "T", "F", "S"};
  QBTextOptions right;
  right.align = Qt::AlignRight | Qt::AlignVCenter;
  QBTextOptions centred;
  centred.align = Qt::AlignCenter;
  for (const QBHeatBlock& b : _blocks) {
    QBText::draw(p, b.header, look.monthLabel, b.label.toUpper());
    // A total too long for the room beside the label is cut, never drawn over it.
    QBText::draw(p, totalRect(b), look.monthTotal, b.total, right);
    // One initial per weekday slot, at most seven, even if the block gives more slots.
    for (qsizetype c = 0; c < b.weekdays.size() && c < 7; ++c)
      QBText::draw(p, b.weekdays[c], look.weekday, QString::fromLatin1(kInitials[c]), centred);
    for (const QBHeatCell& cell : b.cells) {
      // Fill is the ramp colour at the cell's level (QList::value gives a default colour past its
      // end); today gets a strong accent outline, other level-0 cells a thin border.
      p.fillPath(qbRoundedRect(cell.rect, 2), t.heatRamp.value(cell.level));
      if (cell.today) qbStrokeRoundedBox(p, cell.rect, 2, 1.5, t.accentStrong);
      else if (cell.level == 0) qbStrokeRoundedBox(p, cell.rect, 2, 0.5, t.border);
    }
  }
}

const QBHeatCell* QBHeatMap::_cellAt(QPointF at) const {
  for (const QBHeatBlock& b : _blocks)
    for (const QBHeatCell& cell : b.cells)
      if (cell.rect.contains(at)) return &cell;
  return nullptr;
}

void QBHeatMap::mouseMoveEvent(QMouseEvent* e) { _hover(_cellAt(e->position())); }
void QBHeatMap::leaveEvent(QEvent*) { _hover(nullptr); }

bool QBHeatMap::event(QEvent* e) {
  // The map shows its own tooltip after its own delay, not the toolkit's.
  if (e->type() == QEvent::ToolTip) return true;
  return QWidget::event(e);
}

void QBHeatMap::_hover(const QBHeatCell* cell) {
  // Hover is tracked by date, so moving within one cell, or onto a cell of the same date, changes
  // nothing.
  const std::optional<QDate> date = cell ? std::optional(cell->date) : std::nullopt;
  if (date == _hovered) return;
  _hovered = date;
  // A pending tip is cancelled and a shown one hidden before a new one is scheduled, so only the
  // latest cell's tooltip can appear, kTooltipMs later at the cursor.
  if (_tip) QBAnimationClock::current().cancel(_tip);
  _tip = 0;
  QToolTip::hideText();
  if (cell) {
    // The tooltip text is copied into the callback, so a relayout before it fires still shows the
    // hovered cell's text.
    _tip = QBAnimationClock::current().schedule(kTooltipMs, this, [this, text = cell->tooltip] {
      _tip = 0;
      QToolTip::showText(QCursor::pos(), text, this);
    });
  }
  // The callback hears every change, nullopt included when the pointer leaves the cells or the
  // map.
  if (_onHover) _onHover(date);
}

// ---- a pill of the rail

QBRailPill::QBRailPill(QString label, QString unit, bool highlighted, QWidget* parent)
    : QWidget(parent), _label(std::move(label)), _unit(std::move(unit)), _highlighted(highlighted) {
  setAttribute(Qt::WA_NoSystemBackground);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFixedHeight(26);
}

void QBRailPill::setValue(qint64 value) {
  if (value == _value) return;
  _value = value;
  update();
}

void QBRailPill::paintEvent(QPaintEvent*) {
  const QBTheme& t = QBTheme::of(this);
  const QBActivityLook& look = t.activity;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  if (_highlighted) {
    p.fillPath(qbRoundedRect(box, 7), t.accentSoft);
    qbStrokeRoundedBox(p, box, 7, 1, qbScaleAlpha(t.accentStrong, 0.4));
  } else {
    qbStrokeRoundedBox(p, box, 7, 1, t.border);
  }
  const QRectF inner = box.adjusted(10, 0, -10, 0);
  QBText::draw(p, inner, look.pillLabel, _label);
  // A highlighted pill draws its value in the on-accent colour over the soft accent fill.
  const QBTextStyle value = _highlighted ? look.pillValue.withColor(t.onAccent) : look.pillValue;
  const QString v = QString::number(_value);
  const qreal uw = QBText::width(look.pillUnit, _unit, this), vw = QBText::width(value, v, this);
  // The unit is right-aligned at the inner edge and the value ends 2 to its left; each box gets
  // one extra pixel of room.
  QBText::draw(p, QRectF(inner.right() - uw, inner.top(), uw + 1, inner.height()), look.pillUnit, _unit);
  QBText::draw(p, QRectF(inner.right() - uw - 2 - vw, inner.top(), vw + 1, inner.height()), value, v);
}

// ---- the legend

QBHeatLegend::QBHeatLegend(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_NoSystemBackground);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFixedHeight(16);
}

void QBHeatLegend::paintEvent(QPaintEvent*) {
  const QBTheme& t = QBTheme::of(this);
  const QBTextStyle& text = t.activity.legend;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QString less = QStringLiteral("Less"), more = QStringLiteral("More");
  const qreal lw = QBText::width(text, less, this), mw = QBText::width(text, more, this);
  const qsizetype n = t.heatRamp.size();
  // For a 5-colour ramp the row is lw + 6 + 45 + 12 + 6 + mw wide, centred and never starting left
  // of 0.
  const qreal total = lw + 6 + n * 9 + std::max<qsizetype>(n - 1, 0) * 3 + 6 + mw;
  qreal x = std::max<qreal>(0, (width() - total) / 2);
  QBText::draw(p, QRectF(x, 0, lw + 1, height()), text, less);
  x += lw + 6;
  for (qsizetype i = 0; i < n; ++i) {
    const QRectF r(x, (height() - 9) / 2.0, 9, 9);
    p.fillPath(qbRoundedRect(r, 2), t.heatRamp[i]);
    // Only the first, lowest colour gets a border, as level-0 cells do in the map.
    if (i == 0) qbStrokeRoundedBox(p, r, 2, 0.5, t.border);
    // Each swatch advances 12, 9 wide plus 3 of gap; the last gap plus 3 gives the 6 before More.
    x += 12;
  }
  QBText::draw(p, QRectF(x + 3, 0, mw + 1, height()), text, more);
}
