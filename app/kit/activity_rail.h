#pragma once
// The pieces of the statistics overlays: the focus figure (numbers large, units smaller, on one
// baseline), the heat map of month blocks, the figure pills of the rail and the heat legend.
// They draw what the caller gives them; the heat map's geometry comes from the caller's layout.

#include <QDate>
#include <QList>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

struct QBFigurePart {
  QString text;
  bool isUnit = false;
  bool operator==(const QBFigurePart&) const = default;
};

// The focus figure; a figure wider than the widget is drawn smaller, so it is never cut.
class QBFocusFigure : public QWidget {
 public:
  explicit QBFocusFigure(QWidget* parent = nullptr);
  void setParts(const QList<QBFigurePart>& parts);
  QString text() const;
  // How wide the figure is drawn: its natural width, or the widget's when that is less.
  qreal drawnWidth() const;
  quint64 paints = 0;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  qreal _naturalWidth() const;
  QList<QBFigurePart> _parts;
};

struct QBHeatCell {
  QRectF rect;
  int level = 0;  // index into the look's heat ramp
  bool today = false;
  QDate date;
  QString tooltip;
  bool operator==(const QBHeatCell&) const = default;
};

// One month block: the header with its label at the left and its total at the right, the
// weekday initials over their columns, the day cells.
struct QBHeatBlock {
  QRectF header;
  QString label, total;
  QList<QRectF> weekdays;
  std::vector<QBHeatCell> cells;
  bool operator==(const QBHeatBlock&) const = default;
};

class QBHeatMap : public QWidget {
 public:
  // The blocks for a map of the given size, in the map's coordinates.
  using Layout = std::function<std::vector<QBHeatBlock>(QSizeF)>;
  static constexpr int kTooltipMs = 400;

  explicit QBHeatMap(std::function<void(std::optional<QDate>)> onHover, QWidget* parent = nullptr);
  ~QBHeatMap() override;
  // Lays the map out again; repaints only when the blocks changed.
  void setLayout(Layout layout);
  const std::vector<QBHeatBlock>& blocks() const { return _blocks; }
  std::optional<QDate> hovered() const { return _hovered; }
  // Where a block's total is drawn: right of its label, never over it.
  QRectF totalRect(const QBHeatBlock& block) const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void leaveEvent(QEvent*) override;
  bool event(QEvent* e) override;

 private:
  void _relayout();
  const QBHeatCell* _cellAt(QPointF at) const;
  void _hover(const QBHeatCell* cell);

  std::function<void(std::optional<QDate>)> _onHover;
  Layout _layout;
  std::vector<QBHeatBlock> _blocks;
  std::optional<QDate> _hovered;
  quint64 _tip = 0;
};

// "Streak 4 d": the label at the left, the value and its unit at the right.
class QBRailPill : public QWidget {
 public:
  QBRailPill(QString label, QString unit, bool highlighted, QWidget* parent = nullptr);
  void setValue(qint64 value);
  qint64 value() const { return _value; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString _label, _unit;
  bool _highlighted;
  qint64 _value = -1;
};

// "Less", the heat ramp's colours in level order, "More", centred.
class QBHeatLegend : public QWidget {
 public:
  explicit QBHeatLegend(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;
};
