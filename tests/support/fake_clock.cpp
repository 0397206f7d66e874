/*
 * Implements the fake timers. Each startTimer makes a shared Record, and the returned Handle marks
 * that record dead when it is destroyed. advance repeatedly fires the earliest live timer that is
 * due before the target: it sets the uptime to that timer's time, reschedules a repeating timer or
 * retires a one-shot, and then calls its callback.
 */
#include "fake_clock.h"

#include <algorithm>

class FakeClock::Handle : public EngineTimer {
 public:
  explicit Handle(std::shared_ptr<Record> record) : _record(std::move(record)) {}
  ~Handle() override { _record->alive = false; }

 private:
  std::shared_ptr<Record> _record;
};

std::unique_ptr<EngineTimer> FakeClock::startTimer(int intervalMs, bool repeating, std::function<void()> fire) {
  auto record = std::make_shared<Record>();
  // The interval is raised to at least 1 ms, so a repeating timer always moves forward and advance
  // cannot loop at one instant.
  record->due = _up + std::max(intervalMs, 1);
  record->interval = std::max(intervalMs, 1);
  record->repeating = repeating;
  record->order = _order++;
  record->fire = std::move(fire);
  _timers.push_back(record);
  return std::make_unique<Handle>(record);
}

void FakeClock::advance(qint64 ms) {
  const qint64 target = _up + ms;
  for (;;) {
    std::erase_if(_timers, [](const auto& r) { return !r->alive; });
    std::shared_ptr<Record> next;
    for (const auto& r : _timers)
      if (r->due <= target && (!next || r->due < next->due || (r->due == next->due && r->order < next->order))) next = r;
    if (!next) break;
    _up = next->due;
    if (next->repeating) {
      next->due += next->interval;
      // The fresh order puts a rescheduled timer after the others that fall due at the same
      // instant.
      next->order = _order++;
    } else {
      next->alive = false;
    }
    auto fire = next->fire;  // the callback may drop its own timer
    fire();
  }
  // The uptime ends at the target even when no timer fired.
  _up = target;
}

int FakeClock::activeTimers() const {
  return int(std::count_if(_timers.begin(), _timers.end(), [](const auto& r) { return r->alive; }));
}
