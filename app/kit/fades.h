#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

#include "kit/qb_animation.h"

class QGraphicsOpacityEffect;

// Fades its child out as the controller runs towards 1.
class ControllerFade : public QWidget {
 public:
  ControllerFade(QBAnimationController* controller, QWidget* child, QWidget* parent = nullptr);
  static qreal opacityFor(qreal value);
  qreal currentOpacity() const { return _opacity; }

 private:
  void _apply();
  QPointer<QBAnimationController> _controller;
  QGraphicsOpacityEffect* _effect;
  qreal _opacity = 1;
};

// Fades a widget in or out through an opacity effect with the kit curve, on the kit clock. A
// new fade of the same widget takes over from the opacity shown; a fade in removes its effect
// once in, so the widget then paints as it would without it.
class QBFade : public QObject {
 public:
  static void run(QWidget* target, bool in, qint64 durationMs, std::function<void()> done = {});
  // Ends a running fade at once, fully shown; `done` does not run.
  static void stop(QWidget* target);
  // The opacity a running fade gives the widget; 1 when none runs.
  static qreal opacityOf(const QWidget* target);
  // Whether a fade of the widget runs (until its end has been handled).
  static bool runs(const QWidget* target) { return of(target) != nullptr; }

 private:
  QBFade(QWidget* target, bool in, qint64 durationMs, std::function<void()> done);
  static QBFade* of(const QWidget* target);
  QWidget* _target;
  QPointer<QGraphicsOpacityEffect> _effect;
  QBAnimated<qreal> _value{0};
};

// A picture of `source` as it shows now, left in its place on `parent` (stacked under `below`
// when given) and faded out from `from`; `gone` runs as it is deleted at the end. It takes no
// pointer or keyboard input, so what lies beneath works at once.
void qbFadeAway(QWidget* source, QWidget* parent, QWidget* below, qreal from, qint64 durationMs,
                std::function<void()> gone = {});
