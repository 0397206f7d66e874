#pragma once
// Time as the engine sees it: the current instant and timers. Injected so tests drive time
// by hand instead of sleeping.

#include <QDateTime>
#include <functional>
#include <memory>

// A reading of the machine's clock of real time passed: it counts a suspend, and no step of
// the wall clock (by hand or by a time sync) moves it. Every process of the machine reads the
// same until it starts again; `boot` tells the starts apart (empty where it cannot be told,
// and then a reading means nothing to another process).
struct Uptime {
  qint64 ms = 0;
  QString boot;
};

// A running timer; destroying it stops it.
class EngineTimer {
 public:
  virtual ~EngineTimer() = default;
};

class EngineClock {
 public:
  virtual ~EngineClock() = default;

  virtual qint64 nowMs() const = 0;
  virtual Uptime uptime() const = 0;
  // The current local date and time.
  QDateTime now() const { return QDateTime::fromMSecsSinceEpoch(nowMs()); }

  // Runs `fire` after `intervalMs` (again every `intervalMs` when repeating) on the event loop
  // until the returned timer is destroyed.
  virtual std::unique_ptr<EngineTimer> startTimer(int intervalMs, bool repeating, std::function<void()> fire) = 0;
};

// The system clock with QTimer-based timers on the calling thread's event loop.
class SystemEngineClock : public EngineClock {
 public:
  qint64 nowMs() const override;
  Uptime uptime() const override;
  std::unique_ptr<EngineTimer> startTimer(int intervalMs, bool repeating, std::function<void()> fire) override;

  static SystemEngineClock& instance();
};
