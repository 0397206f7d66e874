/*
 * Draws a rounded pill with a row of overlapping avatars, a "+n" chip for entries past the visible
 * limit, a dot with a pulsing ring, and a fixed label. It also drives that ring from the shared
 * animation clock. setEntries sizes the widget to its content and calls _sync, which decides
 * whether one tick is scheduled; each tick repaints only dotRect and calls _sync again, so ticks
 * chain one at a time. Showing, hiding, reparenting, the top window's state changes and the
 * reduced-motion switch all rerun _sync, which cancels the pending tick when the ring must not
 * run.
 */
#include "screens/study_with_me/group_sync_indicator.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>

#include "kit/qb_animation.h"
#include "kit/qb_text.h"
#include "kit/theme/qb_theme.h"
#include "platform/desktop_motion.h"
#include "screens/study_with_me/avatar_view.h"

namespace {
// Each next avatar starts 11 px to the right of the last, so 18 px circles overlap by 7 px.
constexpr int kCircle = 18;
constexpr int kCircleStep = 11;
// Left to right: pad, avatar stack, gap, dot box, gap, label, pad. Both sizeHint and dotRect add
// these up, so changing one value moves both.
constexpr int kPadLeft = 4, kPadRight = 10, kGapDot = 7, kDot = 12, kGapText = 5;
const QString& labelText() {
  static const QString text = QStringLiteral("Studying together");
  return text;
}
// The pill's fill, also used for the halos that separate overlapping avatars and the disc under
// the dot.
QColor groundOf(const QBTheme& t) { return swmOver(t.surface, t.background); }

// For example, 7 entries with 5 visible give a chip reading "+2", drawn unelided over a
// top-to-bottom gradient.
void paintExtraChip(QPainter& p, const QRectF& box, qsizetype rest, const QBGroupSyncLook& look) {
  QLinearGradient fill(box.topLeft(), box.bottomLeft());
  fill.setColorAt(0, look.chipTop);
  fill.setColorAt(1, look.chipBottom);
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawEllipse(box);
  QBText::draw(p, box, look.chipText, QStringLiteral("+") + QString::number(rest), {.align = Qt::AlignCenter, .elide = false});
}
}  // namespace

GroupSyncIndicator::GroupSyncIndicator(QList<swmui::GroupSyncEntry> entries, int maxVisible, QWidget* parent)
    : QWidget(parent), _maxVisible(maxVisible), _startMs(QBAnimationClock::current().nowMs()) {
  // Clicks pass through to whatever lies under the pill.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  // Repaints the dot so the ring appears or vanishes, and lets _sync start or stop the ticks.
  connect(&DesktopMotion::instance(), &DesktopMotion::reducedChanged, this, [this] {
    update(dotRect());
    _sync();
  });
  setEntries(std::move(entries));
}

// Cancels any pending tick.
GroupSyncIndicator::~GroupSyncIndicator() { _stop(); }

void GroupSyncIndicator::setEntries(QList<swmui::GroupSyncEntry> entries) {
  _entries = std::move(entries);
  setAccessibleName(_entries.isEmpty() ? QString() : swmui::groupSyncLabel(_entries.size()));
  // The size follows the content; with no entries sizeHint is 0×0, so the pill takes no room.
  setFixedSize(sizeHint());
  updateGeometry();
  update();
  _sync();
}

int GroupSyncIndicator::_stackWidth() const { return swmui::groupSyncStackWidth(_entries.size(), _maxVisible); }

QSize GroupSyncIndicator::sizeHint() const {
  if (_entries.isEmpty()) return {0, 0};
  const qreal text = QBText::width(QBTheme::of(this).groupSync.label, labelText());
  return {int(std::ceil(kPadLeft + _stackWidth() + kGapDot + kDot + kGapText + text + kPadRight)), kHeight};
}

QRect GroupSyncIndicator::dotRect() const {
  // Vertically centred: (26 - 12) / 2 = 7.
  return {kPadLeft + _stackWidth() + kGapDot, (kHeight - kDot) / 2, kDot, kDot};
}

qreal GroupSyncIndicator::pulse() const {
  const qint64 elapsed = QBAnimationClock::current().nowMs() - _startMs;
  // The double modulo keeps the result in 0..2399 even for a negative elapsed: -100 gives -100,
  // then 2300.
  const qint64 within = ((elapsed % kPulseMs) + kPulseMs) % kPulseMs;
  return qreal(within) / qreal(kPulseMs);
}

void GroupSyncIndicator::paintEvent(QPaintEvent* event) {
  if (_entries.isEmpty()) return;
  const QBTheme& t = QBTheme::of(this);
  const QColor ground = groundOf(t);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setClipRegion(event->region());

  const QRectF pill = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(QPen(t.border, 1));
  p.setBrush(ground);
  p.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);

  // Avatars overlap to the right, the first on top: draw the chip, then the avatars backwards.
  // A pulse frame repaints only the dot's box and skips the rest.
  const qsizetype shown = std::min<qsizetype>(_entries.size(), _maxVisible);
  const qsizetype rest = _entries.size() - shown;
  // (26 - 18) / 2 = 4, so circle i sits at x = 4 + 11·i; the chip takes slot `shown`, just right
  // of the last avatar.
  const qreal top = (kHeight - kCircle) / 2.0;
  auto circleAt = [&](qsizetype i) { return QRectF(kPadLeft + kCircleStep * i, top, kCircle, kCircle); };
  auto halo = [&](const QRectF& box) {
    p.setPen(Qt::NoPen);
    p.setBrush(ground);
    p.drawEllipse(box.adjusted(-2, -2, 2, 2));
  };
  // A tick's repaint of dotRect does not reach the stack, so it is skipped; the +2 covers the
  // halo's overhang.
  if (event->rect().intersects(QRect(0, 0, kPadLeft + _stackWidth() + 2, kHeight))) {
    if (rest > 0) {
      halo(circleAt(shown));
      paintExtraChip(p, circleAt(shown), rest, t.groupSync);
    }
    for (qsizetype i = shown - 1; i >= 0; --i) {
      const QRectF box = circleAt(i);
      halo(box);
      QBAvatar::paint(p, box.topLeft(), {_entries[i].avatarId, _entries[i].displayName, kCircle, std::nullopt}, t);
    }
  }

  // The dot in its halo; the ring grows out from under the dot.
  const QRectF dot = dotRect();
  const QPointF centre = dot.center();
  p.setPen(Qt::NoPen);
  p.setBrush(ground);
  p.drawEllipse(centre, 4.5, 4.5);
  const qreal pulseT = pulse();
  // ringOpacity is 0.5 at t = 0 and falls to 0 at t = 0.7, so the ring is drawn only during that
  // span.
  if (const qreal opacity = ringOpacity(pulseT); opacity > 0 && !DesktopMotion::instance().reduced()) {
    // The radius runs from 1.8 at t = 0 (hidden under the 3 px dot) to about 4.3 at t = 0.7.
    const qreal r = 3 * ringScale(pulseT);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(qbWithOpacity(t.groupSync.dot, opacity), 1.5));
    p.drawEllipse(centre, r, r);
  }
  p.setPen(Qt::NoPen);
  p.setBrush(t.groupSync.dot);
  p.drawEllipse(centre, 3, 3);

  const qreal textLeft = dot.right() + kGapText;
  // The label is drawn only when the repainted area reaches it, which a dot-only tick does not.
  if (event->rect().right() >= textLeft)
    QBText::draw(p, QRectF(textLeft, 0, width() - textLeft - kPadRight + 1, kHeight), t.groupSync.label, labelText());
}

// ---- the pulse

bool GroupSyncIndicator::event(QEvent* e) {
  switch (e->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ParentChange:
      // A show, hide or new parent can change the top-level window, so the filter is moved before
      // rerunning _sync.
      _watchWindow();
      _sync();
      break;
    default:
      break;
  }
  return QWidget::event(e);
}

bool GroupSyncIndicator::eventFilter(QObject* watched, QEvent* e) {
  // Minimising and restoring arrive as WindowStateChange on the watched top window.
  if (watched == _watched && (e->type() == QEvent::WindowStateChange || e->type() == QEvent::Show ||
                              e->type() == QEvent::Hide))
    _sync();
  return QWidget::eventFilter(watched, e);
}

void GroupSyncIndicator::_watchWindow() {
  QWidget* top = window();
  if (top == _watched) return;
  if (_watched) _watched->removeEventFilter(this);
  _watched = top;
  // A widget that is its own window gets these events through event(), so it installs no filter on
  // itself.
  if (top && top != this) top->installEventFilter(this);
}

void GroupSyncIndicator::_sync() {
  const QWidget* top = window();
  const bool run = !_entries.isEmpty() && isVisible() && top && !top->isMinimized() && !DesktopMotion::instance().reduced();
  if (!run) return _stop();
  // A tick is already pending; scheduling another would double the ticks.
  if (_tick) return;
  _clock = &QBAnimationClock::current();
  // While the ring shows, a frame on each beat (the last one lands where it has faded out);
  // then nothing until the next ring starts.
  const qint64 within = qint64(pulse() * kPulseMs);
  const qint64 fadeEnd = kPulseMs * 7 / 10;
  const qint64 toBeat = _clock->beatFrom(0) - _clock->nowMs();
  // During the fade, the wait is one clock beat, cut short so the last frame lands at 1680 ms
  // where opacity is 0. After the fade, it waits until the next pulse. For example, at 1000 ms
  // with 40 ms to the beat it waits 40 ms; at 2000 ms it waits 400 ms.
  const qint64 delay = within < fadeEnd ? std::min(toBeat, fadeEnd - within) : kPulseMs - within;
  // The wait is at least 1 ms, so a zero or negative value still schedules a future tick.
  _tick = _clock->schedule(std::max<qint64>(delay, 1), this, [this] { _onTick(); });
}

void GroupSyncIndicator::_onTick() {
  // Cleared first, otherwise _sync would see a pending tick and stop the chain.
  _tick = 0;
  update(dotRect());
  _sync();
}

void GroupSyncIndicator::_stop() {
  if (_tick && _clock) _clock->cancel(_tick);
  _tick = 0;
}
