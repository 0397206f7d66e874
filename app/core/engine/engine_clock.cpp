#include "core/engine/engine_clock.h"

#include <QTimer>

namespace {

class QtEngineTimer : public EngineTimer {
 public:
  QtEngineTimer(int intervalMs, bool repeating, std::function<void()> fire) : _timer(new QTimer) {
    _timer->setInterval(intervalMs);
    _timer->setSingleShot(!repeating);
    QObject::connect(_timer, &QTimer::timeout, _timer, std::move(fire));
    _timer->start();
  }
  // A timer may be dropped from inside its own callback: stop now, delete later.
  ~QtEngineTimer() override {
    _timer->stop();
    _timer->deleteLater();
  }

 private:
  QTimer* _timer;
};

}  // namespace

qint64 SystemEngineClock::nowMs() const { return QDateTime::currentMSecsSinceEpoch(); }

std::unique_ptr<EngineTimer> SystemEngineClock::startTimer(int intervalMs, bool repeating, std::function<void()> fire) {
  return std::make_unique<QtEngineTimer>(intervalMs, repeating, std::move(fire));
}

SystemEngineClock& SystemEngineClock::instance() {
  static SystemEngineClock clock;
  return clock;
}
