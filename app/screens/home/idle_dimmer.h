#pragma once
// Idle dimming of the main window: the 5 s idle wait, the dimmed flag, and the two animations
// that follow it, the dimming (1600 ms both ways) and the timer's docking (1980 ms forward,
// 1400 ms back). Both run on the kit's animation clock.

#include <QObject>
#include <functional>

#include "kit/qb_animation.h"

class QTimer;

class IdleDimmer : public QObject {
 public:
  static constexpr int kIdleMs = 5000;
  static constexpr int kDimMs = 1600;
  static constexpr int kDockMs = 1980;
  static constexpr int kUndockMs = 1400;

  explicit IdleDimmer(QObject* parent = nullptr);

  // Asked when the idle wait ends: whether the screen may dim now.
  std::function<bool()> mayDim;
  // Each frame of the dimming, each frame of the docking, and a change of the flag.
  std::function<void()> onDimFrame, onDockFrame;
  std::function<void(bool unfocused)> onChanged;

  // Input: brightens a dimmed screen and, when `wait`, starts the idle wait anew.
  void markActive(bool wait);
  // The end of the idle wait (its timer calls this).
  void idleElapsed();
  // Cancels the idle wait.
  void stopWaiting();
  void setUnfocused(bool unfocused);
  bool unfocused() const { return _unfocused; }

  QTimer* idleTimer() const { return _idleTimer; }
  bool animating() const { return _dim.isRunning() || _dock.isRunning(); }
  // The animations' linear values, 0 bright .. 1 dimmed or docked.
  double dimValue() const { return _dim.value(); }
  double dockValue() const { return _dock.value(); }

 private:
  bool _unfocused = false;
  QTimer* _idleTimer = nullptr;
  QBAnimated<qreal> _dim{0}, _dock{0};
};
