/*
 * Implements the engine clock on the real system: wall time from QDateTime, an uptime reading that
 * on Linux comes from the boot-time clock tagged with the boot id (elsewhere from a process-local
 * elapsed timer), and timers that wrap a QTimer owned by the returned object.
 */
#include "core/engine/engine_clock.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <ctime>

namespace {

class QtEngineTimer : public EngineTimer {
 public:
  QtEngineTimer(int intervalMs, bool repeating, std::function<void()> fire) : _timer(new QTimer) {
    _timer->setInterval(intervalMs);
    _timer->setSingleShot(!repeating);
    // The QTimer is the connection's context object, so the callback stops once the timer is
    // deleted.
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

Uptime SystemEngineClock::uptime() const {
#ifdef Q_OS_LINUX
  // Read once per process; an unreadable file leaves it empty, which marks readings as usable in
  // this process only.
  static const QString boot = [] {
    QFile id(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    return id.open(QIODevice::ReadOnly) ? QString::fromLatin1(id.read(64)).trimmed() : QString();
  }();
  timespec ts {};
  ::clock_gettime(CLOCK_BOOTTIME, &ts);
  // Seconds and nanoseconds become milliseconds: 12 s and 345,678,901 ns give 12,345 ms.
  return {qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000, boot};
#else
  // Steady, but neither shared nor counting a suspend everywhere: for this process only.
  static QElapsedTimer since = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return {since.elapsed(), QString()};
#endif
}

std::unique_ptr<EngineTimer> SystemEngineClock::startTimer(int intervalMs, bool repeating, std::function<void()> fire) {
  return std::make_unique<QtEngineTimer>(intervalMs, repeating, std::move(fire));
}

SystemEngineClock& SystemEngineClock::instance() {
  static SystemEngineClock clock;
  return clock;
}
