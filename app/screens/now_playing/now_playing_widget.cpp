/*
 * Follows a NowPlayingService and turns its current track into a panel whose size comes from a
 * morph value between pill (0) and card (1), times an animated scale. Painting is split in two:
 * each form's still parts go into a cached pixmap, keyed by device size, pixel ratio, content
 * stamp and theme mode, and the moving trace and pulse dot are copied over it from per-segment
 * sprites. The sweep runs on the shared animation clock: _syncAnimations turns playing or paused
 * into a running epoch or a frozen phase, and ticks are scheduled only while the window shows the
 * panel. Each tick repaints just the trace and dot rects when their drawing changes, then
 * reschedules. Bumping _contentStamp is how track, cover and style changes force the still layers
 * to be redrawn.
 */
#include "screens/now_playing/now_playing_widget.h"

#include <QCoreApplication>
#include <QHelpEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QThreadPool>
#include <QToolTip>
#include <QWindow>
#include <cmath>

#include "core/base/diagnostics.h"
#include "kit/qb_paint.h"
#include "kit/theme/qb_now_playing_look.h"

using namespace nowplaying;

namespace {

constexpr int kMargin = 8;  // room for the shadow around the panel

}  // namespace

// Fields in order: width, height, pill opacity, pill shift, card opacity, card shift. At v = 0
// this gives 300×38, pill opacity 1, card opacity 0 and card shift 6. At v = 0.5 it gives 315×74,
// pill opacity 0, pill shift −3, card opacity 0.2/0.7 ≈ 0.29 and card shift 3. At v = 1 it gives
// 330×110 with only the card shown. So the pill is gone by the midpoint, and the card starts to
// appear at 0.3.
NowPlayingMorph nowPlayingMorph(qreal v) {
  return {300 + 30 * v, 38 + 72 * v, std::clamp(1 - 2 * v, 0.0, 1.0), -6 * v, std::clamp((v - 0.3) / 0.7, 0.0, 1.0),
          6 * (1 - v)};
}

NowPlayingPanel::NowPlayingPanel(bool compact, QWidget* parent, NowPlayingService* service)
    : QWidget(parent),
      _service(service ? service : &NowPlayingService::instance()),
      _compact(compact),
      _morph(compact ? 0.0 : 1.0),
      _tint(qbNowPlayingLook(QBThemeMode::linenLight).firstTint) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_NoSystemBackground);
  // The widget's size depends on both morph and scale, so every animated step of either relays it
  // out.
  _morph.setOwner(this, [this] { _relayout(); });
  _scale.setOwner(this, [this] { _relayout(); });
  _track = _service->current();
  // A track that is already current is taken in at once, so its cover decode starts before the
  // first paint.
  if (_track) _onTrackChanged(*_track);
  connect(_service, &NowPlayingService::changed, this, &NowPlayingPanel::_onTrack);
  _relayout();
  _syncAnimations();
}

NowPlayingPanel::~NowPlayingPanel() {
  // Drops the pending tick, so the clock no longer holds a callback into this panel.
  if (_tickId) QBAnimationClock::current().cancel(_tickId);
}

const QBTheme& NowPlayingPanel::_theme() const { return QBTheme::of(this); }

void NowPlayingPanel::setCompact(bool compact) {
  if (compact == _compact) return;
  // Going to the card from 0.25 takes 0.75 × 1600 = 1200 ms. A full morph takes 1600 ms.
  _compact = compact;
  // From wherever it is, at the speed of a whole morph.
  _morph.animateTo(compact ? 0.0 : 1.0, qint64(kCycleMs * std::abs(_morph.value() - (compact ? 0.0 : 1.0))),
                   QEasingCurve(QEasingCurve::Linear));
}

// An animated change reaches 200 ms later through the owner callback. A jump gets its relayout
// here.
void NowPlayingPanel::setScale(qreal scale, bool animate) {
  if (animate)
    _scale.setTarget(scale, 200, qbKitCurve());
  else {
    _scale.jumpTo(scale);
    _relayout();
  }
}

// The first placement sets the scale at once. Later ones animate it. The corner itself always
// moves at once.
void NowPlayingPanel::place(QPointF corner, qreal scale) {
  const bool first = !_corner;
  _corner = corner;
  setScale(scale, !first);
  _relayout();
}

// At scale 1.5 this is (12, 12).
QPointF NowPlayingPanel::contentOffset() const { return QPointF(kMargin, kMargin) * _scale.value(); }

// At v = 0.5 the card's opacity is about 0.29, so its extent is 3 + 110 = 113. That is more than
// the panel's 74, so the result is 315×113. At v = 0 the card is invisible and the result is just
// 300×38.
QSizeF NowPlayingPanel::_logicalSize() const {
  const NowPlayingMorph m = nowPlayingMorph(_morph.value());
  // The layers are not clipped to the panel: while the card shows, its cover and trace reach
  // below the growing panel.
  const qreal card = m.cardOpacity > 0.001 ? m.cardShift + kCard.height() : 0;
  return {m.width, std::max(m.height, card)};
}

void NowPlayingPanel::_relayout() {
  const qreal s = _scale.value();
  const QSizeF size = _logicalSize();
  // Placed by its content's corner; the margin holds the shadow.
  const QSize pixels = _track ? QSize(qCeil((size.width() + 2 * kMargin) * s), qCeil((size.height() + 2 * kMargin) * s))
                              : QSize(0, 0);
  // With no track the widget shrinks to 0×0. In pill form at scale 1 it is 316×54 px, that is 300
  // + 2·8 by 38 + 2·8.
  if (pixels != this->size()) resize(pixels);
  // The widget's top-left sits one scaled margin up and left of the corner, so the content lands
  // exactly on it.
  if (_corner) move((*_corner - contentOffset()).toPoint());
  update();
}

// Takes every service change, including the track going away. The size then drops to zero, and the
// sweep stops in _syncAnimations.
void NowPlayingPanel::_onTrack(const std::optional<NowPlayingTrack>& track) {
  _track = track;
  // What the pill and the card now show.
  if (track)
    qbLog(QStringLiteral("[now playing] %1 \u00b7 %2 (%3)")
              .arg(shownTitle(*track), shownArtist(*track),
                   track->isPlaying ? QStringLiteral("playing") : QStringLiteral("paused")));
  else
    qbLog(QStringLiteral("[now playing] nothing playing"));
  // Invalidates both still-layer caches, whose texts come from the track.
  ++_contentStamp;
  if (track) _onTrackChanged(*track);
  _relayout();
  _syncAnimations();
}

// The cover is cleared at once, so a new track never shows the previous cover. A YouTube or Twitch
// refined source gets its brand tint and keeps it. Any other track takes its reported source's
// tint until the cover's average replaces it.
void NowPlayingPanel::_onTrackChanged(const NowPlayingTrack& track) {
  const NowPlayingSource refined = refineSource(track);
  const quint64 request = ++_coverRequest;
  _cover = QImage();
  if (refined == NowPlayingSource::youtube || refined == NowPlayingSource::twitch) _tint = brandTint(refined);
  else _tint = brandTint(track.source);
  if (!track.artwork) return;
  // Decoded off the UI thread; only the newest track's cover is applied.
  const QByteArray bytes = *track.artwork;
  const bool keepBrand = refined == NowPlayingSource::youtube || refined == NowPlayingSource::twitch;
  // Decoded at no less than twice the disc: 164 px at ratio 1, 246 px at ratio 3.
  const qreal dpr = devicePixelRatioF() > 0 ? std::max<qreal>(2.0, devicePixelRatioF()) : 2.0;
  QPointer<NowPlayingPanel> self(this);
  QThreadPool::globalInstance()->start([self, bytes, request, keepBrand, dpr] {
    const CoverArt result = decodeCover(bytes, qCeil(kDisc * dpr));
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, request, keepBrand, result] {
          // A result is dropped if the panel is gone, or if a newer track has started another
          // request since.
          if (!self || request != self->_coverRequest) return;
          if (!keepBrand && result.average) self->_tint = *result.average;
          self->_cover = result.disc;
          // The card's still layer holds the cover, so it must be redrawn.
          ++self->_contentStamp;
          self->update();
        },
        Qt::QueuedConnection);
  });
}

// A top-level window whose "qbCovered" property is true counts as not showing the panel.
bool NowPlayingPanel::_windowShowsUs() const {
  const QWidget* top = window();
  return isVisible() && top && !top->isMinimized() && !top->isHidden() && !top->property("qbCovered").toBool();
}

// Moves the event filter when reparenting changes the top-level window, so exactly one window is
// watched. A panel that is its own window installs no filter.
void NowPlayingPanel::_watchWindow() {
  QWidget* top = window();
  if (top == _watchedWindow) return;
  if (_watchedWindow) _watchedWindow->removeEventFilter(this);
  _watchedWindow = top;
  if (top && top != this) top->installEventFilter(this);
}

// While playing, the phase is clock time since the epoch modulo 1600. For example, 2000 ms after
// the epoch gives 400 ms, which is 0.25. While paused, it is the frozen phase.
qreal NowPlayingPanel::sweepValue() const {
  const qint64 phase = _playing ? (QBAnimationClock::current().nowMs() - _epochMs) % kCycleMs : _phaseMs;
  return qreal(phase) / kCycleMs;
}

void NowPlayingPanel::_syncAnimations() {
  const bool playing = _track && _track->isPlaying;
  const qint64 now = QBAnimationClock::current().nowMs();
  // The epoch is shifted so the phase carries on. If paused at 400 ms and resumed at clock 10000,
  // the epoch becomes 9600 and the sweep resumes at 0.25.
  if (playing != _playing) {
    // A paused trace keeps the frame it stopped at and goes on from there.
    if (playing) _epochMs = now - _phaseMs;
    else _phaseMs = (now - _epochMs) % kCycleMs;
    _playing = playing;
  }
  // Ticks run only while playing and shown; sweeping() reports exactly this.
  const bool tick = _playing && _windowShowsUs();
  if (tick && !_tickId) {
    _scheduleTick();
  } else if (!tick && _tickId) {
    QBAnimationClock::current().cancel(_tickId);
    _tickId = 0;
  }
}

// Schedules the next tick for the moment the drawn segment next changes, rather than at every
// beat.
void NowPlayingPanel::_scheduleTick() {
  QBAnimationClock& clock = QBAnimationClock::current();
  const qint64 now = clock.nowMs();
  const qint64 cycleStart = now - (now - _epochMs) % kCycleMs;
  // Step k shows from (k - 0.5) / 63 of the sweep on.
  const int segment = EkgGeometry::segmentFor(sweepValue()), next = EkgGeometry::nextChange(segment);
  // For next = 10, the tick falls ceil(9.5 × 1600 / 63) = 242 ms after the cycle start. A next
  // step at or before the current one belongs to the following cycle, so 1600 ms is added.
  qint64 at = cycleStart + qCeil((next - 0.5) * kCycleMs / 63.0) + (next <= segment ? kCycleMs : 0);
  // While the card shows, the tick comes no later than the dot's due time, so the dot keeps
  // pulsing while the trace stands still.
  if (nowPlayingMorph(_morph.value()).cardOpacity > 0.001) at = std::min(at, _dotDueMs);
  _tickId = clock.scheduleOnBeat(at, this, [this] { _tick(); });
}

void NowPlayingPanel::_tick() {
  // Cleared first so the _syncAnimations call at the end schedules a fresh tick.
  _tickId = 0;
  const qint64 now = QBAnimationClock::current().nowMs();
  const qreal t = sweepValue();
  const int segment = EkgGeometry::segmentFor(t);
  const NowPlayingMorph m = nowPlayingMorph(_morph.value());
  // While the trace is whole or empty, nothing moves on it.
  const bool moved = !EkgGeometry::drawAlike(segment, _lastSegment);
  if (moved) {
    if (m.pillOpacity > 0.001) update(pillTraceRect());
    if (m.cardOpacity > 0.001) update(cardTraceRect());
  }
  _lastSegment = segment;
  if (m.cardOpacity > 0.001 && (moved || now >= _dotDueMs)) {
    const int dotAlpha = qbAlpha(pulseOpacity(t));
    // Repaints only when the dot's 8-bit alpha actually changes.
    if (dotAlpha != _lastDotAlpha) update(pulseDotRect());
    _lastDotAlpha = dotAlpha;
    // Due again two beats after the start of the current beat.
    _dotDueMs = now - now % kTickMs + kDotTicks * kTickMs;
  }
  // Reschedules, or stops if playback paused or the window was hidden meanwhile.
  _syncAnimations();
}

namespace {
// A box of layer coordinates in widget pixels, with room for the glow.
QRect toWidget(const QRectF& box, qreal shift, qreal scale, qreal grow) {
  // A box at (10, 5), 44×16, with shift −3, scale 2 and grow 3 becomes (7, 2) 50×22. It then moves
  // to (15, 7) and ends as (30, 14) 100×44 px.
  const QRectF r = box.adjusted(-grow, -grow, grow, grow).translated(kMargin, kMargin + shift);
  return QRectF(r.topLeft() * scale, r.size() * scale).toAlignedRect();
}
}  // namespace

// These rects must cover where _paintLayer draws the moving parts, because _tick invalidates
// nothing else. The pill's trace box follows the current morph height.
QRect NowPlayingPanel::pillTraceRect() const {
  const NowPlayingMorph m = nowPlayingMorph(_morph.value());
  return toWidget(pillTraceBox(m.height), m.pillShift, _scale.value(), 3);
}
QRect NowPlayingPanel::cardTraceRect() const {
  return toWidget(cardTraceBox(), nowPlayingMorph(_morph.value()).cardShift, _scale.value(), 3);
}
QRect NowPlayingPanel::pulseDotRect() const {
  // The dot and its glow.
  return toWidget(cardDotBox(), nowPlayingMorph(_morph.value()).cardShift, _scale.value(), 5);
}

QString NowPlayingPanel::sourceTooltip() const { return _track ? sourceTooltipText(*_track) : QString(); }


void NowPlayingPanel::_paintMoving(QPainter& p, bool pill, const QSizeF& size) {
  const qreal t = sweepValue();
  const QBNowPlayingLook& look = _look;  // as the still layers were last drawn
  const QRectF traceBox = pill ? pillTraceBox(size.height()) : cardTraceBox();
  Sprites& sprites = pill ? _pillSprites : _cardSprites;
  // Any size change, which means every morph step, or a tint change drops all sprites. During a
  // morph they are therefore redrawn each frame.
  if (sprites.size != size || sprites.tint != _tint) sprites = Sprites{size, _tint, {}, {}};
  // The trace's glow reaches 2.25 px past its line, the dot's 2.5 px past its box.
  sprites.trace[size_t(EkgGeometry::segmentFor(t))].paint(
      p, traceBox.adjusted(-3, -3, 3, 3), [&](QPainter& c) { paintEkgTrace(c, traceBox, t, _tint, look, true, false); });
  // The pill has no pulse dot.
  if (pill) return;
  p.save();
  // The pulse is applied as painter opacity, so one dot sprite serves every strength.
  p.setOpacity(p.opacity() * pulseOpacity(t));
  sprites.dot.paint(p, cardDotBox().adjusted(-3, -3, 3, 3), [&](QPainter& c) { paintDot(c, _tint, look); });
  p.restore();
}

void NowPlayingPanel::_paintLayer(QPainter& p, bool pill, qreal opacity, qreal shift, const QSizeF& size) {
  // A layer that is practically invisible is neither rebuilt nor drawn.
  if (opacity <= 0.001) return;
  const qreal s = _scale.value();
  const qreal dpr = devicePixelRatioF();
  LayerCache& cache = pill ? _pillCache : _cardCache;
  // The card's content keeps its full height whatever the panel's.
  const qreal height = pill ? size.height() : std::max(size.height(), kCard.height());
  // In device pixels. At scale 1 and ratio 2, the pill's pixmap is 632×108. The card's is at least
  // 110 + 16 logical pixels high, even while the panel is shorter.
  const QSize pixels((QSizeF(size.width() + 2 * kMargin, height + 2 * kMargin) * s * dpr).toSize());
  const QBThemeMode mode = _theme().mode;
  if (cache.size != pixels || cache.dpr != dpr || cache.stamp != _contentStamp || cache.look != mode) {
    cache.pixmap = QPixmap(pixels);
    cache.pixmap.setDevicePixelRatio(dpr);
    cache.pixmap.fill(Qt::transparent);
    QPainter c(&cache.pixmap);
    c.setRenderHint(QPainter::Antialiasing);
    c.setRenderHint(QPainter::TextAntialiasing);
    c.scale(s, s);
    c.translate(kMargin, kMargin);
    // The look is refreshed only on a rebuild, so _paintMoving keeps drawing with the look the
    // cached layer used.
    _look = qbNowPlayingLook(_theme());
    // _track is set here, because paintEvent returns before any layer when there is none.
    if (pill) paintPillStill(c, size, *_track, _tint, _look);
    else paintCardStill(c, size, *_track, _tint, _cover, _look);
    cache.size = pixels;
    cache.dpr = dpr;
    cache.stamp = _contentStamp;
    cache.look = mode;
  }
  p.save();
  p.setOpacity(opacity);
  // The opacity set above fades the cached still layer and the moving parts together.
  p.drawPixmap(QPointF(0, shift * s), cache.pixmap);
  p.scale(s, s);
  // The same translation toWidget uses, so the moving parts line up with the invalidated rects.
  p.translate(kMargin, kMargin + shift);
  _paintMoving(p, pill, size);
  p.restore();
}

void NowPlayingPanel::paintEvent(QPaintEvent*) {
  if (!_track) return;
  // Re-checked on every paint, in case the top-level window changed without an event reaching this
  // widget.
  _watchWindow();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const NowPlayingMorph m = nowPlayingMorph(_morph.value());
  const QSizeF size(m.width, m.height);
  // Content changes of the theme, the size or the track rebuild the still layers.
  _paintLayer(p, true, m.pillOpacity, m.pillShift, size);
  _paintLayer(p, false, m.cardOpacity, m.cardShift, size);
}

bool NowPlayingPanel::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::ToolTip: {
      auto* help = static_cast<QHelpEvent*>(event);
      const NowPlayingMorph m = nowPlayingMorph(_morph.value());
      // A layer that is mostly faded takes no pointer.
      if (_track && m.cardOpacity >= 0.5 && toWidget(cardIconBox(), m.cardShift, _scale.value(), 2).contains(help->pos())) {
        QToolTip::showText(help->globalPos(), sourceTooltip(), this);
      } else {
        QToolTip::hideText();
        event->ignore();
      }
      return true;
    }
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ParentChange:
      // Visibility or a new parent can change which window to watch and whether ticks should run.
      _watchWindow();
      _syncAnimations();
      break;
    case QEvent::StyleChange:
    case QEvent::PaletteChange:
      // A new style or palette invalidates both still layers.
      ++_contentStamp;
      update();
      break;
    default:
      break;
  }
  return QWidget::event(event);
}

bool NowPlayingPanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _watchedWindow) {
    switch (event->type()) {
      case QEvent::WindowStateChange:
      case QEvent::Show:
      case QEvent::Hide:
      case QEvent::DynamicPropertyChange:  // covered by another window, or no longer
        // Minimised, hidden or covered: the sweep stops; back on screen it goes on where the clock says.
        QMetaObject::invokeMethod(this, [this] { _syncAnimations(); }, Qt::QueuedConnection);
        break;
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}
