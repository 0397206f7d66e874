/*
 * Declares a 14-pixel help icon that shows its message in a floating tip after a hover delay; the
 * two timer ids and the tip pointer are kept for cancelling and deleting.
 */
#pragma once

#include <QPointer>

#include "kit/qb_control.h"

class InfoTooltip : public QBControl {
 public:
  explicit InfoTooltip(QString message, QWidget* parent = nullptr);
  ~InfoTooltip() override;
  QSize sizeHint() const override { return {14, 14}; }
  bool tipShown() const { return _tip && _tip->isVisible(); }

 protected:
  void paintControl(QPainter& p, const QRectF& box) override;
  void onStateChanged() override;
  void onLookChanged() override;

 private:
  QString _message;
  quint64 _pending = 0, _hideAt = 0;
  QPointer<QWidget> _tip;
};
