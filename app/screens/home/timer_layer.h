#pragma once
// The big timer of the full layout, in its own layer over the whole screen so that it can
// leave its slot in the main panel and dock near the top while the screen dims.

#include <QFont>
#include <QHash>
#include <QRectF>
#include <QWidget>
#include <optional>

#include "kit/qb_paint.h"
#include "kit/theme/qb_style_types.h"

class TimerLayer : public QWidget, public QBSparseLayer {
 public:
  explicit TimerLayer(QWidget* parent = nullptr);

  // The clock text; repaints the text alone.
  void setText(const QString& text);
  // Running: the clock's ink; stopped: its softer ink.
  void setRunning(bool running);
  // The slot it sits on at rest, in this layer's coordinates; none: nothing is drawn.
  void setSlot(std::optional<QRectF> slot);
  std::optional<QRectF> slot() const { return _slot; }
  // The docking animation's linear value, 0 on the slot .. 1 docked.
  void setDock(double dock);

  // The box the text takes as placed now.
  QRectF textBox() const;
  QRegion drawnRegion() const override;
  // How many seconds were painted in place.
  quint64 inPlaceFrames() const { return _inPlace.frames(); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void _updateText();
  void _draw(QPainter& p, const QRegion& region);
  bool _atRest() const { return _dock == 0 || _dock == 1; }
  // What a paint draws in: the text's box with its ink's reach.
  QRect _drawnBox() const;
  // Where `to` draws otherwise than `from`, when that is less than the whole text.
  std::optional<QRectF> _changedBox(const QString& from, const QString& to) const;

  // The clock style's glyph metrics, measured once per style: a second's tick shapes no text.
  struct Cells {
    QBTextStyle style, plain;  // the style without its colour; and without its letter spacing
    QFont font;                // of `plain` on this layer: each glyph is placed in its cell
    qreal cell = 0, spacing = 0, ascent = 0, descent = 0;
    qreal inkTop = 0, inkBottom = 0;  // the ink of every clock character about the baseline
    QHash<QChar, qreal> advances;
    qreal advance(QChar c) const;
    // A digit takes its cell, any other character its own advance; the letter spacing follows each.
    qreal step(QChar c) const;
    qreal width(const QString& text) const;
    qreal reach() const;  // ink beyond a cell
  };
  const Cells& _cellsFor(const QBTextStyle& style) const;
  mutable std::optional<Cells> _cells;

  // Each character at its place, drawn once and then copied while the look and the place hold:
  // the clock's glyphs are too large for the font cache and would be filled as paths each second.
  mutable QHash<quint32, QBSprite> _glyphs;  // by place in the text and character
  static constexpr qsizetype kMostGlyphs = 64;
  mutable QColor _glyphsColor;

  QString _text = QStringLiteral("25:00");
  bool _running = false;
  std::optional<QRectF> _slot;
  double _dock = 0;
  QBInPlace _inPlace{this, [this](QPainter& p, const QRegion& region) { _draw(p, region); }};
  // The last text box and what it was measured for: most repaints under the layer ask again.
  struct Measured {
    QString text;
    std::optional<QRectF> slot;
    double dock = -1;
    int width = -1;
    qreal size = 0;
    QRectF box;
  };
  mutable Measured _measured;
};
