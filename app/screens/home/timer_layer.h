#pragma once
// The big timer of the full layout, in its own layer over the whole screen so that it can
// leave its slot in the main panel and dock near the top while the screen dims.

#include <QRectF>
#include <QWidget>
#include <optional>

class TimerLayer : public QWidget {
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

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void _updateText();
  // Where `to` draws otherwise than `from`, when that is less than the whole text.
  std::optional<QRectF> _changedBox(const QString& from, const QString& to) const;

  QString _text = QStringLiteral("25:00");
  bool _running = false;
  std::optional<QRectF> _slot;
  double _dock = 0;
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
