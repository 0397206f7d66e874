/*
 * Declares a thin, non-interactive progress bar whose drawn fill animates toward the set progress.
 * The first fill starts from empty two frames after the first show, and settled() becomes true at
 * that moment.
 */
#pragma once

#include "kit/qb_control.h"

class QBSlimProgress : public QBControl {
 public:
  explicit QBSlimProgress(qreal progress, QWidget* parent = nullptr);
  void setProgress(qreal progress);
  qreal shownProgress() const { return _shown.value(); }
  bool settled() const { return _settled; }
  QSize sizeHint() const override;

 protected:
  void paintControl(QPainter& p, const QRectF& box) override;
  qreal outsideReach() const override { return 24; }
  bool interactive() const override { return false; }
  void showEvent(QShowEvent*) override;

 private:
  qreal _progress;
  bool _settled = false, _scheduled = false;
  QBAnimated<qreal> _shown{0};
};
