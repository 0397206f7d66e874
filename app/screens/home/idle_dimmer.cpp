/*
 * Drives idle dimming. A single-shot timer of kIdleMs calls idleElapsed, which sets the dimmed
 * flag unless mayDim refuses. Input through markActive cancels the wait, brightens a dimmed screen
 * and may restart the wait. Each flag change turns both animations toward 0 or 1 and reports
 * through onChanged, and their frames reach the owner through onDimFrame and onDockFrame.
 */
#include "screens/home/idle_dimmer.h"

#include <QTimer>
#include <cmath>

IdleDimmer::IdleDimmer(QObject* parent) : QObject(parent) {
  _idleTimer = new QTimer(this);
  _idleTimer->setSingleShot(true);
  _idleTimer->setInterval(kIdleMs);
  connect(_idleTimer, &QTimer::timeout, this, &IdleDimmer::idleElapsed);
  _dim.setOwner(this, [this] {
    if (onDimFrame) onDimFrame();
  });
  _dock.setOwner(this, [this] {
    if (onDockFrame) onDockFrame();
  });
}

void IdleDimmer::markActive(bool wait) {
  _idleTimer->stop();
  if (_unfocused) setUnfocused(false);
  if (wait) _idleTimer->start();
}

void IdleDimmer::idleElapsed() {
  _idleTimer->stop();
  if (mayDim && !mayDim()) return;
  setUnfocused(true);
}

void IdleDimmer::stopWaiting() { _idleTimer->stop(); }

void IdleDimmer::setUnfocused(bool unfocused) {
  if (unfocused == _unfocused) return;
  _unfocused = unfocused;
  // Each animation turns round from where it stands, at its own pace.
  static const QEasingCurve linear(QEasingCurve::Linear);
  const double target = unfocused ? 1.0 : 0.0;
  // The time left scales with the distance still to go: undocking from 0.5 takes 0.5 × 1400 = 700
  // ms.
  const auto rest = [target](double value, int fullMs) {
    return qint64(std::lround(std::abs(target - value) * fullMs));
  };
  _dim.animateTo(target, rest(_dim.value(), kDimMs), linear);
  _dock.animateTo(target, rest(_dock.value(), unfocused ? kDockMs : kUndockMs), linear);
  if (onChanged) onChanged(unfocused);
}
