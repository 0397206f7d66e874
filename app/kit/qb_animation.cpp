#include "kit/qb_animation.h"

#include <QElapsedTimer>
#include <QTimer>
#include <unordered_map>

QEasingCurve qbCubicBezier(qreal x1, qreal y1, qreal x2, qreal y2) {
  QEasingCurve c(QEasingCurve::BezierSpline);
  c.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
  return c;
}

const QEasingCurve& qbKitCurve() {
  static const QEasingCurve c = qbCubicBezier(0.2, 0.7, 0.2, 1.0);
  return c;
}
const QEasingCurve& qbEaseOutCurve() {
  static const QEasingCurve c = qbCubicBezier(0, 0, 0.58, 1);
  return c;
}
const QEasingCurve& qbEaseCurve() {
  static const QEasingCurve c = qbCubicBezier(0.25, 0.1, 0.25, 1.0);
  return c;
}
const QEasingCurve& qbEaseInOutCubic() {
  static const QEasingCurve c = qbCubicBezier(0.645, 0.045, 0.355, 1.0);
  return c;
}

QColor qbLerp(const QColor& a, const QColor& b, qreal t) {
  auto mix = [t](int x, int y) { return std::clamp(static_cast<int>(std::lround(x + (y - x) * t)), 0, 255); };
  return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()), mix(a.alpha(), b.alpha()));
}

QRectF qbLerp(const QRectF& a, const QRectF& b, qreal t) {
  return QRectF(qbLerp(a.topLeft(), b.topLeft(), t), qbLerp(a.bottomRight(), b.bottomRight(), t));
}

namespace {

// Wall time and QTimers on the UI thread.
class SystemClock : public QBAnimationClock {
 public:
  SystemClock() { _elapsed.start(); }
  qint64 nowMs() const override { return _elapsed.elapsed(); }
  quint64 schedule(qint64 delayMs, QObject* context, std::function<void()> fn) override {
    const quint64 id = _nextId++;
    auto* timer = new QTimer;
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QPointer<QObject> guard(context);
    const bool hadContext = context != nullptr;
    QObject::connect(timer, &QTimer::timeout, timer, [this, id, guard, hadContext, fn = std::move(fn)] {
      auto it = _timers.find(id);
      if (it == _timers.end()) return;
      it->second->deleteLater();
      _timers.erase(it);
      if (hadContext && !guard) return;
      fn();
    });
    if (context) QObject::connect(context, &QObject::destroyed, timer, [this, id] { cancel(id); });
    _timers.emplace(id, timer);
    timer->start(static_cast<int>(std::max<qint64>(0, delayMs)));
    return id;
  }
  void cancel(quint64 id) override {
    auto it = _timers.find(id);
    if (it == _timers.end()) return;
    it->second->stop();
    it->second->deleteLater();
    _timers.erase(it);
  }

 private:
  QElapsedTimer _elapsed;
  quint64 _nextId = 1;
  std::unordered_map<quint64, QTimer*> _timers;
};

QBAnimationClock* g_clock = nullptr;

}  // namespace

QBAnimationClock& QBAnimationClock::current() {
  static SystemClock* system = new SystemClock;  // lives for the process
  return g_clock ? *g_clock : *system;
}

void QBAnimationClock::setCurrent(QBAnimationClock* clock) { g_clock = clock; }

quint64 QBManualClock::schedule(qint64 delayMs, QObject* context, std::function<void()> fn) {
  const quint64 id = _nextId++;
  _queue.emplace(std::make_pair(_now + std::max<qint64>(0, delayMs), id), Entry{context, context != nullptr, std::move(fn)});
  return id;
}

void QBManualClock::cancel(quint64 id) {
  for (auto it = _queue.begin(); it != _queue.end(); ++it) {
    if (it->first.second == id) {
      _queue.erase(it);
      return;
    }
  }
}

void QBManualClock::advance(qint64 ms) {
  const qint64 target = _now + ms;
  while (!_queue.empty() && _queue.begin()->first.first <= target) {
    auto node = _queue.extract(_queue.begin());
    _now = node.key().first;
    Entry& e = node.mapped();
    if (e.hadContext && !e.context) continue;
    e.fn();
  }
  _now = target;
}
