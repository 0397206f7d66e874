/*
 * Measures, wraps, elides and draws kit text from a style, caching the costly parts: each advance
 * width and each shaped line is kept per font and text in static QCache tables shared by every
 * call. QBText::font turns a style's pixel size into a point size for the target device, and
 * width, elided, measure and draw all build on it. layoutLines splits text into lines (wrapping
 * and capping them), which measure sizes and draw aligns inside a box. Tabular styles are measured
 * and drawn one character at a time, with each digit centred in a cell as wide as the widest
 * digit.
 */
#include "kit/qb_text.h"

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QCache>
#include <QPainter>
#include <QStaticText>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <cmath>

#include "kit/kit_fonts.h"

namespace {

// A null device is treated as 96 dpi, so sizes measured without a device match a 96 dpi screen.
qreal dpiOf(const QPaintDevice* device) { return device ? device->logicalDpiY() : 96.0; }

bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// Shaping a line costs far more than drawing it: lines that do not change are laid out once
// and their widths measured once, per font.
struct LineKey {
  QFont font;
  QString text;
  bool operator==(const LineKey& o) const {
    // Hinting preference is compared on its own as well, so two fonts that differ only in it get
    // separate cache entries.
    return text == o.text && font == o.font && font.hintingPreference() == o.font.hintingPreference();
  }
};
// Hashes only font and text; keys that are equal always hash alike, because the extra hinting
// check only narrows equality.
size_t qHash(const LineKey& k, size_t seed = 0) { return qHashMulti(seed, k.font, k.text); }

qreal advance(const QFont& f, const QString& text) {
  // Every entry is inserted at the default cost of 1, so the cache holds up to 2000 widths and
  // drops the least recently used beyond that; the QCache owns each inserted qreal.
  static QCache<LineKey, qreal> widths(2000);
  LineKey key{f, text};
  // The value is copied out at once, because a later insert may evict the entry and free the
  // pointer.
  if (const qreal* w = widths.object(key)) return *w;
  const qreal w = QFontMetricsF(f).horizontalAdvance(text);
  widths.insert(std::move(key), new qreal(w));
  return w;
}

// Draws one line with its baseline's left end at `origin`, in the painter's font `f`.
void drawLine(QPainter& painter, const QFont& f, QPointF origin, const QString& text) {
  // Holds up to 400 laid-out lines; the QCache owns each QStaticText and deletes it on eviction.
  static QCache<LineKey, QStaticText> lines(400);
  LineKey key{f, text};
  QStaticText* line = lines.object(key);
  if (!line) {
    line = new QStaticText(text);
    line->setTextFormat(Qt::PlainText);
    line->setPerformanceHint(QStaticText::AggressiveCaching);
    lines.insert(std::move(key), line);
  }
  // drawStaticText places the text's top-left corner at the given point, so the ascent is
  // subtracted to put the baseline at origin.
  painter.drawStaticText(origin - QPointF(0, QFontMetricsF(f).ascent()), *line);
}

qreal tabularWidth(const QBTextStyle& style, const QString& text, const QFont& f) {
  const qreal cell = QBText::digitCell(style);
  const qreal spacing = style.letterSpacing.value_or(0);
  qreal w = 0;
  // Non-digits are measured one by one, so kerning between them is lost, and spacing follows every
  // character, the last included. With cell 8, ':' 3 and spacing 1, "12:5" gives 9+9+4+9 = 31.
  for (QChar c : text) w += (isDigit(c) ? cell : advance(f, QString(c))) + spacing;
  return w;
}

// Baseline of a line whose box starts at `top`: the font's ascent+descent centred in the box.
qreal baselineIn(const QFontMetricsF& fm, qreal top, qreal lineBox) {
  const qreal content = fm.ascent() + fm.descent();
  // With a lineBox of 20, ascent 12 and descent 4, the content is 16, so the baseline is top + 2 +
  // 12 = top + 14.
  return top + (lineBox - content) / 2 + fm.ascent();
}

QStringList layoutLines(const QString& text, const QFont& font, qreal width, const QBTextOptions& o) {
  QStringList lines;
  if (!o.wrap) {
    // Without wrapping, only newlines break lines, and the lines keep their spaces.
    lines = text.split(QLatin1Char('\n'));
  } else {
    for (const QString& para : text.split(QLatin1Char('\n'))) {
      QTextLayout layout(para, font);
      QTextOption opt;
      // Breaks at word boundaries, and mid-word only when a single word is wider than the line.
      opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
      layout.setTextOption(opt);
      layout.beginLayout();
      bool any = false;
      for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        // Each wrapped line is trimmed, so spaces at a break neither widen it nor shift its
        // alignment.
        lines << para.mid(line.textStart(), line.textLength()).trimmed();
        any = true;
      }
      layout.endLayout();
      // An empty paragraph still counts as one blank line if the layout produced none, so blank
      // lines between paragraphs are kept.
      if (!any) lines << QString();
    }
  }
  // A maxLines of 0 means no limit. With 3 lines and maxLines 2, two are kept; under elide the
  // second gets an ellipsis even when it fits, which marks the dropped text, and draw later cuts
  // it to the box.
  if (o.maxLines > 0 && lines.size() > o.maxLines) {
    QStringList kept = lines.mid(0, o.maxLines);
    if (o.elide) kept.back() += QStringLiteral("\u2026");  // elided below to fit
    lines = kept;
  }
  return lines;
}

}  // namespace

QFont QBText::font(const QBTextStyle& style, const QPaintDevice* device) {
  QFont f(kitFontFamily(style.family));
  // Converts pixels to points for the device's dpi: size 16 at 96 dpi gives 12 pt, so the glyphs
  // come out 16 px tall.
  f.setPointSizeF(style.size * 72.0 / dpiOf(device));
  // The weight is clamped to 100..900, so 950 draws as 900 and 50 as 100.
  f.setWeight(static_cast<QFont::Weight>(std::clamp(style.weight, 100, 900)));
  if (style.letterSpacing) f.setLetterSpacing(QFont::AbsoluteSpacing, *style.letterSpacing);
  f.setHintingPreference(QFont::PreferNoHinting);
  f.setStyleStrategy(QFont::PreferAntialias);
  return f;
}

qreal QBText::digitCell(const QBTextStyle& style, const QPaintDevice* device) {
  // Letter spacing is removed so the cell is the bare widest glyph; callers add spacing once per
  // character themselves.
  QBTextStyle plain = style;
  plain.letterSpacing.reset();
  const QFont f = font(plain, device);
  qreal cell = 0;
  for (char d = '0'; d <= '9'; ++d) cell = std::max(cell, advance(f, QString(QLatin1Char(d))));
  return cell;
}

qreal QBText::width(const QBTextStyle& style, const QString& text, const QPaintDevice* device) {
  if (style.tabularFigures) {
    QBTextStyle plain = style;
    plain.letterSpacing.reset();
    return tabularWidth(style, text, font(plain, device));
  }
  return advance(font(style, device), text);
}

QString QBText::elided(const QBTextStyle& style, const QString& text, qreal maxWidth, const QPaintDevice* device) {
  // The 0.01 tolerance stops a text that fits exactly from being cut by rounding.
  if (width(style, text, device) <= maxWidth + 0.01) return text;
  const QFont f = font(style, device);
  // Proportional text uses Qt's own right elision; only tabular text needs the loop below, because
  // its width is not the font's.
  if (!style.tabularFigures) return QFontMetricsF(f).elidedText(text, Qt::ElideRight, maxWidth);
  const QString ell = QStringLiteral("\u2026");
  // Whole characters come off the end, never half a pair or a mark without its letter.
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  QString cut = text;
  // Drops one grapheme at a time until text plus ellipsis fits. If no character fits, the result
  // is the ellipsis alone, even when that overflows maxWidth.
  while (!cut.isEmpty() && width(style, cut + ell, device) > maxWidth) {
    finder.setPosition(cut.size());
    // toPreviousBoundary returns -1 when there is no earlier boundary, so the result is clamped at
    // 0 to end the loop on an empty string.
    cut.truncate(std::max<qsizetype>(0, finder.toPreviousBoundary()));
  }
  return cut + ell;
}

QSizeF QBText::measure(const QBTextStyle& style, const QString& text, qreal maxWidth, const QBTextOptions& o,
                       const QPaintDevice* device) {
  const QFont f = font(style, device);
  const QStringList lines = layoutLines(text, f, maxWidth, o);
  qreal w = 0;
  for (const QString& l : lines) w = std::max(w, width(style, l, device));
  // Width is the widest line, capped at maxWidth; height is the line count times lineHeight.
  // Elision is not applied when measuring.
  return QSizeF(std::min(w, maxWidth), lineHeight(style) * lines.size());
}

void QBText::draw(QPainter& painter, const QRectF& box, const QBTextStyle& style, const QString& text,
                  const QBTextOptions& o) {
  const QPaintDevice* device = painter.device();
  const QFont f = font(style, device);
  QStringList lines = layoutLines(text, f, box.width(), o);
  const qreal lh = lineHeight(style);
  const qreal total = lh * lines.size();
  qreal top = box.top();
  // Centring a 20 px block in a 40 px box puts its top 10 px below the box top; with neither flag
  // set, text starts at the top.
  if (o.align & Qt::AlignVCenter) top = box.top() + (box.height() - total) / 2;
  else if (o.align & Qt::AlignBottom) top = box.bottom() - total;

  painter.save();
  painter.setPen(style.color);
  QFont drawFont = f;
  // Tabular text is drawn glyph by glyph, so the font's own spacing is zeroed and the style's
  // spacing is added by hand in the loop.
  if (style.tabularFigures) drawFont.setLetterSpacing(QFont::AbsoluteSpacing, 0);
  painter.setFont(drawFont);
  const QFontMetricsF fm(drawFont);
  for (QString line : lines) {
    // Each line is elided on its own to the box width, including the line that layoutLines marked
    // with an ellipsis.
    if (o.elide) line = elided(style, line, box.width(), device);
    const qreal w = width(style, line, device);
    qreal x = box.left();
    // Alignment uses width(), so tabular cells and letter spacing count when centring or
    // right-aligning.
    if (o.align & Qt::AlignHCenter) x = box.left() + (box.width() - w) / 2;
    else if (o.align & Qt::AlignRight) x = box.right() - w;
    const qreal baseline = baselineIn(fm, top, lh);
    if (style.tabularFigures) {
      const qreal cell = digitCell(style, device);
      const qreal spacing = style.letterSpacing.value_or(0);
      for (QChar c : line) {
        const QString glyph(c);
        const qreal adv = advance(drawFont, glyph);
        if (isDigit(c)) {
          // A digit is centred in its cell: with cell 10 and advance 7, it starts 1.5 px in.
          drawLine(painter, drawFont, QPointF(x + (cell - adv) / 2, baseline), glyph);
          x += cell + spacing;
        } else {
          drawLine(painter, drawFont, QPointF(x, baseline), glyph);
          x += adv + spacing;
        }
      }
    } else {
      drawLine(painter, drawFont, QPointF(x, baseline), line);
    }
    // Lines are stacked exactly lh apart, whatever the font's own height.
    top += lh;
  }
  painter.restore();
}

QString qbIconFamily() { return QStringLiteral("Material Icons"); }

void qbPaintIcon(QPainter& painter, const QRectF& box, const QString& icon, qreal size, const QColor& color) {
  // An empty name draws nothing and leaves the painter untouched.
  if (icon.isEmpty()) return;
  QFont f(kitFontFamily(qbIconFamily()));
  f.setPointSizeF(size * 72.0 / dpiOf(painter.device()));
  f.setHintingPreference(QFont::PreferNoHinting);
  // Centred as drawText(box, Qt::AlignCenter) would, from the cached layout.
  const QFontMetricsF fm(f);
  // Centred horizontally by advance width and vertically by the ascent+descent block, then
  // converted to the baseline origin that drawLine expects.
  const QPointF origin(box.left() + (box.width() - advance(f, icon)) / 2,
                       box.top() + (box.height() - fm.ascent() - fm.descent()) / 2 + fm.ascent());
  painter.save();
  painter.setFont(f);
  painter.setPen(color);
  drawLine(painter, f, origin, icon);
  painter.restore();
}
