#include "kit/qb_animation.h"

#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <climits>
#include <unordered_map>
#include <vector>

#include "kit/qb_control.h"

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

bool qbWidgetUnseen(const QObject* o) {
  auto* w = qobject_cast<const QWidget*>(o);
  if (!w) return false;
  if (!w->isVisible() || w->window()->isMinimized()) return true;
  // The platform marks a top-level window that another one covers entirely.
  if (w->window()->property("qbCovered").toBool()) return true;
  // A control counts with what it draws beyond its box.
  auto* control = dynamic_cast<const QBControl*>(w);
  if (qbUnderCover(w, control ? control->paintedRect() : w->rect())) return true;
  const QWindow* handle = w->window()->windowHandle();
  return handle && !handle->isExposed();
}

namespace {

// The windows' covers, by window: asked at every step of a slow animation.
struct Cover {
  QRegion region;
  QPointer<QWidget> layer;
};
QHash<const QWidget*, Cover>& covers() {
  static QHash<const QWidget*, Cover> all;
  return all;
}

// The window's cover in `w`'s coordinates, empty for none and for what the covering layer holds.
QRegion coverIn(const QWidget* w) {
  const auto& all = covers();
  if (all.isEmpty()) return {};
  const QWidget* window = w->window();
  const auto it = all.constFind(window);
  if (it == all.constEnd() || it->region.isEmpty()) return {};
  const QWidget* layer = it->layer;
  if (layer && (layer == w || layer->isAncestorOf(w))) return {};
  return it->region.translated(-w->mapTo(window, QPoint()));
}

// The calls waiting for their owners to be seen. One event filter sits on each owner, its window
// and the window's native window while calls wait there, and only for the events that can bring
// an owner into view; after such an event every waiting owner is looked at once, in a call of
// its own (the event's change has landed by then).
class SeenWatch : public QObject {
 public:
  quint64 add(QWidget* owner, std::function<void()> fn) {
    const quint64 id = _nextId++;
    QWidget* window = owner->window();
    _waiting.emplace(id, Waiting{owner, window, std::move(fn)});
    _hold(owner);
    _hold(window);
    if (QWindow* native = window->windowHandle()) _hold(native);
    return id;
  }
  void cancel(quint64 id) {
    auto it = _waiting.find(id);
    if (it == _waiting.end()) return;
    _release(it->second);
    _waiting.erase(it);
  }
  // Looks at every waiting owner soon, once however many events ask it.
  void lookSoon() {
    if (_lookPending || _waiting.empty()) return;
    _lookPending = true;
    QTimer::singleShot(0, this, [this] { _look(); });
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Show:
      case QEvent::Expose:
      case QEvent::WindowStateChange:
      case QEvent::DynamicPropertyChange:
      case QEvent::ParentChange:
      case QEvent::Move:
      case QEvent::Resize:
        lookSoon();
        break;
      default:
        break;
    }
    return false;
  }

 private:
  struct Waiting {
    QPointer<QWidget> owner, window;
    std::function<void()> fn;
    QPointer<QWindow> native;
  };
  void _hold(QObject* o) {
    Held& held = _held[o];
    if (held.count++ > 0) return;
    o->installEventFilter(this);
    held.gone = connect(o, &QObject::destroyed, this, [this, o] { _held.erase(o); });
  }
  void _drop(QObject* o) {
    auto it = o ? _held.find(o) : _held.end();
    if (it == _held.end() || --it->second.count > 0) return;
    o->removeEventFilter(this);
    disconnect(it->second.gone);
    _held.erase(it);
  }
  void _release(const Waiting& w) {
    _drop(w.owner);
    _drop(w.window);
    _drop(w.native);
  }
  void _look() {
    _lookPending = false;
    std::vector<quint64> due;
    for (auto& [id, w] : _waiting) {
      if (!w.owner) {
        due.push_back(id);
        continue;
      }
      // A native window made since: its exposure is watched too.
      if (!w.native && w.window && w.window->windowHandle()) {
        w.native = w.window->windowHandle();
        _hold(w.native);
      }
      if (w.owner->window() != w.window || !qbWidgetUnseen(w.owner)) due.push_back(id);
    }
    for (quint64 id : due) {
      auto it = _waiting.find(id);
      if (it == _waiting.end()) continue;  // cancelled by an earlier call
      Waiting w = std::move(it->second);
      _release(w);
      _waiting.erase(it);
      if (w.owner && w.fn) w.fn();
    }
  }
  quint64 _nextId = 1;
  bool _lookPending = false;
  std::unordered_map<quint64, Waiting> _waiting;
  struct Held {
    int count = 0;
    QMetaObject::Connection gone;
  };
  std::unordered_map<QObject*, Held> _held;
};

SeenWatch& seenWatch() {
  static SeenWatch* watch = new SeenWatch;  // lives as long as the program's widgets
  return *watch;
}

void qbLookAgainWhenSeen() { seenWatch().lookSoon(); }

}  // namespace

quint64 qbCallWhenSeen(QObject* owner, std::function<void()> fn) {
  auto* w = qobject_cast<QWidget*>(owner);
  return w ? seenWatch().add(w, std::move(fn)) : 0;
}

void qbCancelWhenSeen(quint64 id) { seenWatch().cancel(id); }

void qbSetWindowCover(QWidget* window, const QRegion& cover, QWidget* layer) {
  if (!window) return;
  auto& all = covers();
  if (!all.contains(window)) QObject::connect(window, &QObject::destroyed, [window] { covers().remove(window); });
  all.insert(window, Cover{cover, cover.isEmpty() ? nullptr : layer});
  qbLookAgainWhenSeen();
}

QRegion qbUncovered(const QWidget* w, const QRect& area) {
  const QRegion cover = coverIn(w);
  return cover.isEmpty() ? QRegion(area) : QRegion(area) - cover;
}

bool qbUnderCover(const QWidget* w, const QRect& area) { return qbUncovered(w, area).isEmpty(); }

namespace {

// Wall time and one QTimer on the UI thread, armed for the earliest due call; calls on the
// ticks wait for a second one, armed for the first whole multiple of kTickMs of the system's
// monotonic clock at or after the earliest of them: the instants at which Qt wakes the coarse
// timers of that period, so no tick wakes the window on its own while one of those runs, and
// none wakes it between the calls.
class SystemClock : public QBAnimationClock {
 public:
  SystemClock() {
    _elapsed.start();
    _timer.setSingleShot(true);
    _timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&_timer, &QTimer::timeout, [this] { _runDue(); });
    _ticks.setSingleShot(true);
    _ticks.setTimerType(Qt::PreciseTimer);
    QObject::connect(&_ticks, &QTimer::timeout, [this] { _runTick(); });
  }
  qint64 nowMs() const override { return _elapsed.elapsed(); }
  quint64 schedule(qint64 delayMs, QObject* context, std::function<void()> fn) override {
    const quint64 id = _nextId++;
    const qint64 due = nowMs() + std::max<qint64>(0, delayMs);
    _queue.emplace(std::make_pair(due, id), Entry{context, context != nullptr, std::move(fn)});
    _due.emplace(id, Due{due, false});
    if (_queue.begin()->first.second == id) _arm();
    return id;
  }
  quint64 scheduleOnTick(qint64 atMs, QObject* context, std::function<void()> fn) override {
    const quint64 id = _nextId++;
    _onTicks.emplace(std::make_pair(atMs, id), Entry{context, context != nullptr, std::move(fn)});
    _due.emplace(id, Due{atMs, true});
    if (_onTicks.begin()->first.second == id) _armTicks();
    return id;
  }
  void cancel(quint64 id) override {
    auto it = _due.find(id);
    if (it == _due.end()) return;
    (it->second.onTick ? _onTicks : _queue).erase(std::make_pair(it->second.at, id));
    _due.erase(it);
    if (_onTicks.empty()) _ticks.stop();
  }

 private:
  struct Entry {
    QPointer<QObject> context;
    bool hadContext = false;
    std::function<void()> fn;
  };
  struct Due {
    qint64 at;
    bool onTick;
  };
  using Queue = std::map<std::pair<qint64, quint64>, Entry>;
  void _arm() {
    if (_queue.empty()) {
      _timer.stop();
      return;
    }
    _timer.start(static_cast<int>(std::clamp<qint64>(_queue.begin()->first.first - nowMs(), 0, INT_MAX)));
  }
  // Runs the calls of `queue` due by now. Calls scheduled while these run wait for the next
  // round, even with no delay; a call cancelled by an earlier one does not run.
  void _run(Queue& queue) {
    const qint64 now = nowMs();
    std::vector<std::pair<qint64, quint64>> keys;
    for (auto it = queue.begin(); it != queue.end() && it->first.first <= now; ++it) keys.push_back(it->first);
    for (const auto& key : keys) {
      auto node = queue.extract(key);
      if (node.empty()) continue;
      _due.erase(key.second);
      const Entry& e = node.mapped();
      if (!e.hadContext || e.context) e.fn();
    }
  }
  void _runDue() {
    _run(_queue);
    _arm();
  }
  void _armTicks() {
    if (_onTicks.empty()) {
      _ticks.stop();
      return;
    }
    const qint64 base = _elapsed.msecsSinceReference();  // the monotonic clock at nowMs() 0
    const qint64 due = std::max(_onTicks.begin()->first.first, nowMs());
    const qint64 tick = (base + due + kTickMs - 1) / kTickMs * kTickMs - base;
    _ticks.start(static_cast<int>(std::clamp<qint64>(tick - nowMs(), 0, INT_MAX)));
  }
  void _runTick() {
    _run(_onTicks);
    _armTicks();
  }
  QElapsedTimer _elapsed;
  QTimer _timer, _ticks;
  quint64 _nextId = 1;
  Queue _queue, _onTicks;
  std::unordered_map<quint64, Due> _due;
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
