#pragma once
// A clock the test moves by hand; timers fire in time order while it advances. Timers and the
// uptime follow the time that passes, as real ones do, not a step of the wall clock.

#include <memory>
#include <vector>

#include "core/engine/engine_clock.h"

class FakeClock : public EngineClock {
 public:
  explicit FakeClock(qint64 startMs = 0) : _wallOffset(startMs - _up) {}

  qint64 nowMs() const override { return _up + _wallOffset; }
  Uptime uptime() const override { return {_up, QStringLiteral("fake-boot")}; }
  std::unique_ptr<EngineTimer> startTimer(int intervalMs, bool repeating, std::function<void()> fire) override;

  // Moves time forward by `ms`, firing every timer that falls due on the way.
  void advance(qint64 ms);
  // Sets the wall clock without firing anything (a clock step: the uptime stays).
  void set(qint64 ms) { _wallOffset = ms - _up; }
  int activeTimers() const;

 private:
  struct Record {
    qint64 due = 0;
    int interval = 0;
    bool repeating = false;
    bool alive = true;
    qint64 order = 0;
    std::function<void()> fire;
  };
  class Handle;
  qint64 _up = 3600 * 1000;  // timers are due on it
  qint64 _wallOffset;
  qint64 _order = 0;
  std::vector<std::shared_ptr<Record>> _timers;
};
