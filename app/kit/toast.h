#pragma once

#include "kit/qb_control.h"

// The short message bubble at the bottom left of its overlay.
class QBToast : public QBControl {
 public:
  QBToast(QString message, QBTheme::ThemeData theme, qint64 durationMs, std::function<void()> onDone,
          QWidget* overlay);
  ~QBToast() override;
  qreal opacity() const { return _fade.value(); }
  quint64 captureCount() const { return _blur.captureCount(); }
  QSize sizeHint() const override;
  static constexpr int kMaxWidth = 480;

 protected:
  void paintControl(QPainter& p, const QRectF& box) override;
  bool interactive() const override { return false; }
  // The look announced to the overlay it sits in becomes its own.
  void onLookChanged() override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent*) override;
  void paintEvent(QPaintEvent*) override;

 private:
  void _place();
  bool _narrow() const;
  int _maxWidth() const;
  static constexpr int kNarrowMargin = 10;
  void _fadeOut();
  void _repaintSelf();
  bool _paintUnderMe(QWidget* painted, const QRect& area) const;
  QString _message;
  QBTheme::ThemeData _theme;
  qint64 _duration;
  std::function<void()> _onDone;
  bool _started = false, _done = false;
  // A repaint the toast asked for itself (what lies under it repaints with it), and whether
  // it is painting now (its backdrop capture paints what lies under it).
  bool _ownFrame = false, _painting = false, _blurs = false, _underChanged = false;
  QBAnimated<qreal> _fade{0};
  QBBackdropBlur _blur{this};
};
