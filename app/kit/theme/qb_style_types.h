#pragma once
// The value types the looks are made of: box shadows and text styles.

#include <QColor>
#include <QList>
#include <QPointF>
#include <QString>
#include <optional>

// A colour from its 0xAARRGGBB value, as the looks are written.
inline QColor argb(quint32 v) { return QColor::fromRgba(v); }

struct QBBoxShadow {
  QColor color;
  QPointF offset;
  qreal blurRadius = 0;
  qreal spreadRadius = 0;
  bool operator==(const QBBoxShadow&) const = default;
};
using QBShadowList = QList<QBBoxShadow>;

// One text style; sizes and letter spacing in logical pixels, height a multiple of size.
struct QBTextStyle {
  QString family;
  qreal size = 14;
  int weight = 400;
  std::optional<qreal> letterSpacing;  // empty: the font's own spacing
  qreal height = 1.0;
  QColor color;
  bool tabularFigures = false;

  QBTextStyle withSize(qreal s) const { auto c = *this; c.size = s; return c; }
  QBTextStyle withWeight(int w) const { auto c = *this; c.weight = w; return c; }
  QBTextStyle withColor(QColor col) const { auto c = *this; c.color = col; return c; }
  QBTextStyle withHeight(qreal h) const { auto c = *this; c.height = h; return c; }
  QBTextStyle withSpacing(qreal s) const { auto c = *this; c.letterSpacing = s; return c; }
  // A style in `family` with the font's own spacing and no tabular figures.
  static QBTextStyle plain(QString family, qreal size, int weight, qreal height, QColor color) {
    QBTextStyle s;
    s.family = std::move(family);
    s.size = size;
    s.weight = weight;
    s.height = height;
    s.color = color;
    return s;
  }
  bool operator==(const QBTextStyle&) const = default;
};
