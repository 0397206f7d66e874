/*
 * A widget that shows a single text through QBText, resolving its style from the surrounding theme
 * whenever it sizes or paints. Its options decide the size policy: wrapped text reports a height
 * for a given width, while one-line text or text with reserved lines keeps a fixed height. Text,
 * style and theme changes each ask for new geometry and a repaint; reserveLines and theme change
 * events keep a fixed height in step with the style's line height.
 */
#include "kit/qb_text_view.h"

#include <QPainter>
#include <cmath>

QBTextView::QBTextView(QString text, QBStyleOf style, QBTextOptions options, QWidget* parent)
    : QWidget(parent), _text(std::move(text)), _style(std::move(style)), _options(options) {
  // No background is filled before painting, and mouse events pass through to the widgets beneath.
  setAttribute(Qt::WA_NoSystemBackground);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // Wrapped text takes the height its width needs; a fixed policy would cap it at one line.
  QSizePolicy policy(QSizePolicy::Preferred, _options.wrap ? QSizePolicy::Minimum : QSizePolicy::Fixed);
  // Only wrapped text reports a height for a given width; reserveLines can turn this off later.
  policy.setHeightForWidth(_options.wrap);
  setSizePolicy(policy);
}

// _style is called with the theme that applies to this widget, so each paint or size query follows
// the current look.
QBTextStyle QBTextView::_shownStyle() const { return _style(QBTheme::of(this)); }

void QBTextView::setText(const QString& text) {
  // Same text: no relayout and no repaint.
  if (text == _text) return;
  _text = text;
  // Once nameAfterText has been called, the accessible name follows every text change.
  if (_named) setAccessibleName(text);
  updateGeometry();
  update();
}

void QBTextView::setStyle(QBStyleOf style) {
  _style = std::move(style);
  _holdHeight();
  updateGeometry();
  update();
}

void QBTextView::setItalic(bool italic) {
  if (italic == _italic) return;
  _italic = italic;
  update();
}

void QBTextView::nameAfterText() {
  _named = true;
  setAccessibleName(_text);
}

void QBTextView::reserveLines(int lines) {
  // Negative counts become 0, which means no reserved height.
  _reserved = std::max(0, lines);
  QSizePolicy policy = sizePolicy();
  // A reserved height or unwrapped text is fixed; only wrapped text without reserved lines may
  // grow.
  policy.setVerticalPolicy(_reserved || !_options.wrap ? QSizePolicy::Fixed : QSizePolicy::Minimum);
  policy.setHeightForWidth(hasHeightForWidth());
  setSizePolicy(policy);
  _holdHeight();
}

void QBTextView::_holdHeight() {
  // With a lineHeight of 18.5 and 3 reserved lines, the height is 55.5, so 56 px.
  if (_reserved) setFixedHeight(int(std::ceil(QBText::lineHeight(_shownStyle()) * _reserved)));
}

bool QBTextView::event(QEvent* e) {
  if (e->type() == QBTheme::changeEventType()) {
    // The theme may change the line height, so the reserved height is recomputed first.
    _holdHeight();
    updateGeometry();
  }
  return QWidget::event(e);
}

QSize QBTextView::sizeHint() const {
  const QBTextStyle s = _shownStyle();
  QBTextOptions one = _options;
  one.wrap = false;
  // Measured unwrapped at a practically unbounded width, this gives the natural width; the height
  // still counts newlines, capped by maxLines.
  const QSizeF size = QBText::measure(s, _text, 100000, one, this);
  // At least the reserved lines, and at least one line, so empty text keeps its height.
  const qreal lines = std::max(size.height(), QBText::lineHeight(s) * std::max(1, _reserved));
  return {int(std::ceil(size.width())) + 1, int(std::ceil(lines))};
}

QSize QBTextView::minimumSizeHint() const {
  const QSize hint = sizeHint();
  // Eliding or wrapping text may shrink to zero width; otherwise the whole text is the minimum.
  return {_options.elide || _options.wrap ? 0 : hint.width(), hint.height()};
}

int QBTextView::heightForWidth(int width) const {
  const QBTextStyle s = _shownStyle();
  return int(std::ceil(std::max(QBText::measure(s, _text, width, _options, this).height(), QBText::lineHeight(s))));
}

void QBTextView::paintEvent(QPaintEvent*) {
  // Counts paints for paints().
  ++_paints;
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  const QBTextStyle style = _shownStyle();
  if (_italic) {
    QFont f = QBText::font(style, this);
    f.setItalic(true);
    p.setFont(f);
    p.setPen(style.color);
    // Italic text goes through QPainter::drawText, so only align and wrap apply; maxLines, elision
    // and tabular cells are not used here.
    p.drawText(rect(), int(_options.align) | (_options.wrap ? Qt::TextWordWrap : 0), _text);
    return;
  }
  QBText::draw(p, QRectF(rect()), style, _text, _options);
}
