#pragma once

#include <array>

#include "kit/qb_control.h"

class QBHeaderPill : public QBControl {
 public:
  QBHeaderPill(QString icon, QString label, bool active, std::function<void()> onTap = {}, QString tooltip = {},
               QWidget* parent = nullptr);
  ~QBHeaderPill() override;
  void setActive(bool active);
  bool active() const { return _active; }
  void setContent(QString icon, QString label);
  QString label() const { return _label; }
  QSize sizeHint() const override;
  qreal pulse() const { return _pulse.value(); }
  qreal scale() const { return _scale.value(); }

  struct Colors {
    QColor fill, outline, content;
  };
  static Colors colors(const QBTheme& t, bool active, bool hovered);

 protected:
  void paintControl(QPainter& p, const QRectF& box) override;
  qreal outsideReach() const override { return 12; }
  bool interactive() const override { return hasOnClick(); }

 private:
  void _pulseTo(qreal target);
  int _glowStep() const;
  void _paintFace(QPainter& p, const QRectF& area, int step);
  // 2.4 s each way in 5 glow steps of a faint glow, smooth enough: a frame only when the step
  // changes, two a second, on the clock's ticks: the glow wakes the window no more than its
  // engine's clock does, and repaints with a second of the timer when the two meet.
  static constexpr int kGlowSteps = 5;
  int _paintedGlow = -1;
  QString _icon, _label;
  bool _active;
  QBAnimated<qreal> _pulse{0}, _scale{1};
  // The pill at each glow step, kept while its look, label and scale hold.
  std::array<QBSprite, kGlowSteps + 1> _faces;
  size_t _facesKey = 0;
};
