#pragma once
// Text layout for the kit: fonts from styles at fractional pixel sizes, the line box of a
// style, one-line elision, wrapping, letter spacing, and tabular digits in fixed cells.

#include <QFont>
#include <QRectF>
#include <QString>

#include "kit/theme/qb_theme.h"

class QPainter;
class QPaintDevice;

struct QBTextOptions {
  Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
  int maxLines = 1;     // 0: unlimited
  bool elide = true;    // cut the last line with an ellipsis
  bool wrap = false;    // break lines at the box width

  // One line, cut with an ellipsis where it does not fit.
  static QBTextOptions line(Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) { return {align, 1, true, false}; }
  // A paragraph: lines break at the box width, as many as the text needs, none cut.
  static QBTextOptions paragraph(Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
    return {align, 0, false, true};
  }
};

class QBText {
 public:
  // The font of a style for drawing on `device` (null: a 96 dpi device).
  static QFont font(const QBTextStyle& style, const QPaintDevice* device = nullptr);
  // Height of one line: size × height.
  static qreal lineHeight(const QBTextStyle& style) { return style.size * style.height; }
  // Advance width of one line (letter spacing and tabular digit cells included).
  static qreal width(const QBTextStyle& style, const QString& text, const QPaintDevice* device = nullptr);
  // Size of the laid out text within `maxWidth` (wrapping when options.wrap).
  static QSizeF measure(const QBTextStyle& style, const QString& text, qreal maxWidth, const QBTextOptions& options = {},
                        const QPaintDevice* device = nullptr);
  // Draws text in `box`, each line centred in its line box.
  static void draw(QPainter& painter, const QRectF& box, const QBTextStyle& style, const QString& text,
                   const QBTextOptions& options = {});
  // One line with an ellipsis where it exceeds `maxWidth`.
  static QString elided(const QBTextStyle& style, const QString& text, qreal maxWidth, const QPaintDevice* device = nullptr);
  // Width of the widest digit: the cell of a tabular digit.
  static qreal digitCell(const QBTextStyle& style, const QPaintDevice* device = nullptr);
};

// Icons are ligature names of the Material Icons font.
namespace qbicon {
inline constexpr const char* close = "close";
inline constexpr const char* add = "add";
inline constexpr const char* check = "check";
inline constexpr const char* checkCircle = "check_circle";
inline constexpr const char* circleOutline = "radio_button_unchecked";
inline constexpr const char* schedule = "schedule";
inline constexpr const char* edit = "edit";
inline constexpr const char* hourglass = "hourglass_empty";
inline constexpr const char* shield = "shield";
inline constexpr const char* palette = "palette";
inline constexpr const char* help = "help_outline";
inline constexpr const char* arrowUp = "keyboard_arrow_up";
inline constexpr const char* arrowDown = "keyboard_arrow_down";
inline constexpr const char* minimize = "remove";
inline constexpr const char* maximize = "crop_square";
inline constexpr const char* play = "play_arrow";
inline constexpr const char* pause = "pause";
inline constexpr const char* refresh = "refresh";
inline constexpr const char* timer = "timer";
inline constexpr const char* coffee = "local_cafe";
inline constexpr const char* whatshot = "whatshot";
inline constexpr const char* notifications = "notifications";
inline constexpr const char* groupOff = "group_off";
inline constexpr const char* style = "style";
inline constexpr const char* thumbUp = "thumb_up";
}  // namespace qbicon

// Draws an icon centred in `box` at `size` px; no-op for an empty name.
void qbPaintIcon(QPainter& painter, const QRectF& box, const QString& icon, qreal size, const QColor& color);
QString qbIconFamily();
