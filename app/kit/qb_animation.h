#pragma once
// Animation time for the kit: a replaceable clock (tests drive a manual one), the kit's easing
// curves, and QBAnimated<T>, a value member that eases towards a target.

#include <QColor>
#include <QEasingCurve>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QRegion>
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

// Easing curves as cubic Bézier splines.
QEasingCurve qbCubicBezier(qreal x1, qreal y1, qreal x2, qreal y2);
const QEasingCurve& qbKitCurve();        // (0.2, 0.7), (0.2, 1.0)
const QEasingCurve& qbEaseOutCurve();    // (0, 0), (0.58, 1)
const QEasingCurve& qbEaseCurve();       // (0.25, 0.1), (0.25, 1.0)
const QEasingCurve& qbEaseInOutCubic();  // (0.645, 0.045), (0.355, 1.0)

// The source of animation time and delayed calls.
class QBAnimationClock {
 public:
  virtual ~QBAnimationClock() = default;
  virtual qint64 nowMs() const = 0;
  // Runs `fn` once after `delayMs` unless `context` is gone or the call was cancelled.
  virtual quint64 schedule(qint64 delayMs, QObject* context, std::function<void()> fn) = 0;
  virtual void cancel(quint64 id) = 0;

  // The clock every kit animation uses; the system clock unless a test installed another.
  static QBAnimationClock& current();
  // nullptr restores the system clock.
  static void setCurrent(QBAnimationClock* clock);

  static constexpr qint64 kFrameMs = 16;

  // Slow animations draw on the clock's beat, every kBeatMs of its time, so that those that
  // run together wake once and repaint in one frame: about 8 frames a second.
  static constexpr qint64 kBeatMs = 120;
  // The first beat after now and not before `atMs`.
  qint64 beatFrom(qint64 atMs) const {
    const qint64 from = std::max(atMs, nowMs() + 1);
    return (from + kBeatMs - 1) / kBeatMs * kBeatMs;
  }
  // Runs `fn` on that beat, as schedule() does.
  quint64 scheduleOnBeat(qint64 atMs, QObject* context, std::function<void()> fn) {
    return schedule(beatFrom(atMs) - nowMs(), context, std::move(fn));
  }

  // The period of the work a window wakes for anyway (the timer engine's beat, a coarse 500 ms
  // timer, which Qt wakes on whole multiples of 500 ms): a motion drawn on these ticks repaints
  // in the same wake-up as that work, and in one frame with what it repaints.
  static constexpr qint64 kTickMs = 500;
  // Runs `fn` on the first tick at or after `atMs`, as schedule() does.
  virtual quint64 scheduleOnTick(qint64 atMs, QObject* context, std::function<void()> fn) {
    const qint64 from = std::max(atMs, nowMs() + 1);
    return schedule((from + kTickMs - 1) / kTickMs * kTickMs - nowMs(), context, std::move(fn));
  }
};

// Time that moves only when a test advances it; due calls run in time order.
class QBManualClock : public QBAnimationClock {
 public:
  qint64 nowMs() const override { return _now; }
  quint64 schedule(qint64 delayMs, QObject* context, std::function<void()> fn) override;
  void cancel(quint64 id) override;
  void advance(qint64 ms);
  qsizetype pending() const { return static_cast<qsizetype>(_queue.size()); }

 private:
  struct Entry {
    QPointer<QObject> context;
    bool hadContext = false;
    std::function<void()> fn;
  };
  qint64 _now = 0;
  quint64 _nextId = 1;
  std::map<std::pair<qint64, quint64>, Entry> _queue;
};

// Installs a manual clock for the lifetime of the guard.
class QBManualClockScope {
 public:
  QBManualClockScope() { QBAnimationClock::setCurrent(&clock); }
  ~QBManualClockScope() { QBAnimationClock::setCurrent(nullptr); }
  QBManualClock clock;
};

inline qreal qbLerp(qreal a, qreal b, qreal t) { return a + (b - a) * t; }
QColor qbLerp(const QColor& a, const QColor& b, qreal t);
inline QPointF qbLerp(const QPointF& a, const QPointF& b, qreal t) { return a + (b - a) * t; }
QRectF qbLerp(const QRectF& a, const QRectF& b, qreal t);

// Whether `o` is a widget nobody can see: hidden, in a minimised, unmapped or fully covered
// window (one whose dynamic property "qbCovered" is true), or wholly under its window's cover.
bool qbWidgetUnseen(const QObject* o);

// The part of a top-level window that an opaque layer of it hides completely, in the window's
// coordinates; one per window, empty for none. What changes wholly under it is not repainted,
// and slow animations there pause; the layer's moving away repaints what it uncovers. The layer
// itself (`layer`, with everything inside it) is never hidden by its own cover.
void qbSetWindowCover(QWidget* window, const QRegion& cover, QWidget* layer);
// The part of `area` (in `w`'s coordinates) that its window's cover leaves in view.
QRegion qbUncovered(const QWidget* w, const QRect& area);
// Whether `area` of `w` lies wholly under its window's cover.
bool qbUnderCover(const QWidget* w, const QRect& area);

// Runs `fn` once, just after `owner` (a widget nobody can see) may have come into view: it or
// its window shown, its window restored, exposed, uncovered by another window or by its own
// cover, or `owner` moved to another window. Nothing is asked meanwhile. Returns the call's id
// for qbCancelWhenSeen; 0, with `fn` never run, for an owner that is no widget.
quint64 qbCallWhenSeen(QObject* owner, std::function<void()> fn);
void qbCancelWhenSeen(quint64 id);

// A value that eases from where it is towards a target; `onFrame` (typically update()) runs on
// each frame while it moves, `onDone` when it arrives.
template <class T>
class QBAnimated {
 public:
  explicit QBAnimated(T initial = T()) : _from(initial), _to(initial) {}
  QBAnimated(const QBAnimated&) = delete;
  QBAnimated& operator=(const QBAnimated&) = delete;
  ~QBAnimated() { _cancelTick(); }

  void setOwner(QObject* context, std::function<void()> onFrame) {
    _context = context;
    _onFrame = std::move(onFrame);
  }
  // A slow motion: frames on the clock's beat, `frameMs` apart instead of every display frame,
  // and none while the owner (a widget) is not seen: the value still follows the clock, but the
  // motion wakes nobody until the owner is seen again, and ends (`onDone`) no sooner. An owner
  // that draws the motion in `steps` equal steps of its progress gets one frame a step, on the
  // first beat after the step begins.
  void setSlowFrames(qint64 frameMs, int steps = 0) {
    _frameMs = std::max<qint64>(frameMs, QBAnimationClock::kFrameMs);
    _steps = steps;
    _onTicks = false;
  }
  // A slow motion of `steps` steps whose frames, its last one too, fall on the clock's ticks
  // (scheduleOnTick): it costs the window no wake-up of its own.
  void setTickFrames(int steps) {
    setSlowFrames(QBAnimationClock::kTickMs, steps);
    _onTicks = true;
  }

  // Starts easing towards `target` from the current value; a running animation is replaced.
  void animateTo(T target, qint64 durationMs, const QEasingCurve& curve = qbKitCurve(),
                 std::function<void()> onDone = {}) {
    _from = value();
    _to = target;
    _curve = curve;
    _duration = durationMs;
    _onDone = std::move(onDone);
    _start = QBAnimationClock::current().nowMs();
    _running = durationMs > 0;
    if (!_running) {
      _from = _to;
      _frame();
      if (auto done = std::exchange(_onDone, {})) done();
      return;
    }
    _ensureTick();
  }
  // As animateTo, but from the instant the last motion ended rather than now: motions chained
  // from an end callback keep their period however late the frame that ended the last one came.
  void continueTo(T target, qint64 durationMs, const QEasingCurve& curve = qbKitCurve(),
                  std::function<void()> onDone = {}) {
    const qint64 ended = _start + _duration;
    const bool chained = !_running && _duration > 0;
    animateTo(target, durationMs, curve, std::move(onDone));
    if (chained && _running && ended <= _start && _start - ended < durationMs) _start = ended;
  }
  // Runs towards `target` unless it is already heading there.
  void setTarget(T target, qint64 durationMs, const QEasingCurve& curve = qbKitCurve()) {
    if (_to == target) return;
    animateTo(target, durationMs, curve);
  }
  void jumpTo(T v) {
    _cancelTick();
    _running = false;
    _from = _to = v;
    _onDone = {};
  }
  // Freezes at the current value.
  void stop() { jumpTo(value()); }

  T value() const {
    if (!_running) return _to;
    return qbLerp(_from, _to, _curve.valueForProgress(progress()));
  }
  qreal progress() const {
    if (!_running || _duration <= 0) return 1.0;
    const qint64 elapsed = QBAnimationClock::current().nowMs() - _start;
    return std::clamp(static_cast<qreal>(elapsed) / static_cast<qreal>(_duration), 0.0, 1.0);
  }
  T target() const { return _to; }
  bool isRunning() const { return _running; }

 private:
  void _frame() {
    if (_onFrame) _onFrame();
  }
  void _ensureTick() {
    if (_tick || _whenSeen) return;
    _clock = &QBAnimationClock::current();
    auto onTick = [this] { _onTick(); };
    if (_frameMs == QBAnimationClock::kFrameMs) {
      _tick = _clock->schedule(_frameMs, _context, onTick);
      return;
    }
    const qint64 now = _clock->nowMs(), end = _start + _duration;
    qint64 at = now + _frameMs;
    if (_steps > 0 && _duration > 0) {
      // Just after the next step's start: progress (k + 0.5) / steps.
      const qreal p = qreal(now - _start) / qreal(_duration);
      const qreal next = (std::floor(p * _steps - 0.5) + 1.5) / _steps;
      at = _start + static_cast<qint64>(std::floor(next * qreal(_duration))) + 1;
    }
    if (_onTicks) {
      _tick = _clock->scheduleOnTick(std::min(at, end), _context, onTick);
      return;
    }
    // A slow motion's last frame falls on its end, so what follows it keeps the clock's pace.
    if (_clock->beatFrom(at) >= end)
      _tick = _clock->schedule(std::max<qint64>(end - now, 1), _context, onTick);
    else
      _tick = _clock->scheduleOnBeat(at, _context, onTick);
  }
  bool _unseen() const {
    if (_frameMs == QBAnimationClock::kFrameMs) return false;
    return qbWidgetUnseen(_context);
  }
  void _cancelTick() {
    if (_tick && _clock) _clock->cancel(_tick);
    _tick = 0;
    if (_whenSeen) qbCancelWhenSeen(std::exchange(_whenSeen, 0));
  }
  void _onTick() {
    _tick = 0;
    if (!_running) return;
    if (progress() >= 1.0) {
      _running = false;
      _from = _to;
      _frame();
      if (auto done = std::exchange(_onDone, {})) done();
      return;
    }
    // Unseen, it waits to be seen again; the value follows the clock meanwhile.
    if (_unseen()) {
      _whenSeen = qbCallWhenSeen(_context, [this] {
        _whenSeen = 0;
        _onTick();
      });
      return;
    }
    _frame();
    _ensureTick();
  }

  T _from, _to;
  QEasingCurve _curve = qbKitCurve();
  qint64 _duration = 0, _start = 0, _frameMs = QBAnimationClock::kFrameMs;
  int _steps = 0;
  bool _running = false, _onTicks = false;
  quint64 _tick = 0, _whenSeen = 0;
  QBAnimationClock* _clock = nullptr;
  QObject* _context = nullptr;
  std::function<void()> _onFrame, _onDone;
};

// An animation value 0..1 that others follow (the home screen's idle dimming drives one).
class QBAnimationController : public QObject {
  Q_OBJECT
 public:
  explicit QBAnimationController(QObject* parent = nullptr) : QObject(parent) {
    _value.setOwner(this, [this] { Q_EMIT valueChanged(value()); });
  }
  qreal value() const { return _value.value(); }
  void setValue(qreal v) {
    _value.jumpTo(v);
    Q_EMIT valueChanged(v);
  }
  void animateTo(qreal v, qint64 durationMs, const QEasingCurve& curve = QEasingCurve(QEasingCurve::Linear)) {
    _value.animateTo(v, durationMs, curve);
  }

 Q_SIGNALS:
  void valueChanged(qreal value);

 private:
  QBAnimated<qreal> _value{0};
};
