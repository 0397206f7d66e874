#pragma once

#include "kit/qb_control.h"

// The frosted card behind the main timer panel.
class QBFrost : public QBControl {
 public:
  QBFrost(QWidget* child, qreal frostOpacity, qreal solidOpacity, qreal shadowOpacity, qreal width, qreal height,
          QWidget* parent = nullptr);
  void setOpacities(qreal frostOpacity, qreal solidOpacity, qreal shadowOpacity);
  quint64 blurCount() const { return _blur.blurCount(); }
  quint64 captureCount() const { return _blur.captureCount(); }

 protected:
  void paintControl(QPainter& p, const QRectF& box) override;
  qreal outsideReach() const override { return 60; }
  bool interactive() const override { return false; }
  bool claimsPointer() const override { return true; }
  void resizeEvent(QResizeEvent*) override;

 private:
  qreal _frost, _solid, _shadow;
  QBBackdropBlur _blur{this};
  // The quorbi look's solid card, kept while its look and opacities hold.
  QBSprite _card;
  size_t _cardKey = 0;
};
