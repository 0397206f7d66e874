#include "screens/now_playing/now_playing_widget.h"

#include <QCoreApplication>
#include <QHelpEvent>
#include <QMap>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QThreadPool>
#include <QToolTip>
#include <QWindow>
#include <cmath>

#include "core/base/diagnostics.h"
#include "kit/qb_paint.h"
#include "kit/qb_text.h"
#include "kit/theme/qb_style_types.h"

namespace {

constexpr int kMargin = 8;  // room for the shadow around the panel
constexpr QSizeF kPillTrace{44, 16};
constexpr QSizeF kCardTrace{86, 22};
constexpr qreal kDisc = 82;


struct Inks {
  QColor title, secondary, eyebrow, album;
};
Inks inksFor(const QBTheme& theme) {
  if (theme.isDark()) {
    const QColor white(255, 255, 255);
    return {white, qbWithOpacity(white, 0.78), qbWithOpacity(white, 0.70), qbWithOpacity(white, 0.55)};
  }
  return {theme.ink, theme.inkSoft, theme.inkSoft, theme.inkFaint};
}

QBTextStyle textStyle(const char* family, qreal size, int weight, QColor color) {
  QBTextStyle s;
  s.family = QString::fromLatin1(family);
  s.size = size;
  s.weight = weight;
  s.height = 1.2;
  s.color = color;
  return s;
}

// Length along a polyline.
qreal lengthOf(const QPolygonF& line) {
  qreal total = 0;
  for (qsizetype i = 1; i < line.size(); ++i) total += QLineF(line[i - 1], line[i]).length();
  return total;
}

// The part of `line` between the distances `from` and `to` from its start.
QPolygonF partOf(const QPolygonF& line, qreal from, qreal to) {
  QPolygonF out;
  qreal at = 0;
  for (qsizetype i = 1; i < line.size(); ++i) {
    const QLineF piece(line[i - 1], line[i]);
    const qreal len = piece.length();
    const qreal a = std::max(from, at), b = std::min(to, at + len);
    if (len > 0 && a <= b) {
      const QPointF pa = piece.pointAt((a - at) / len), pb = piece.pointAt((b - at) / len);
      if (out.isEmpty() || out.last() != pa) out << pa;
      out << pb;
    }
    at += len;
  }
  return out;
}

void paintTrace(QPainter& p, const QRectF& box, qreal t, const QColor& color, bool moving, bool still) {
  const EkgGeometry& g = EkgGeometry::forSize(box.size());
  p.save();
  p.translate(box.topLeft());
  p.setBrush(Qt::NoBrush);
  auto stroke = [&](const QPolygonF& line, const QColor& c, qreal width) {
    p.setPen(QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(line);
  };
  if (still) stroke(g.trace, qbWithOpacity(color, 0.18), 1.4);
  if (moving) {
    const QPolygonF& segment = g.segments[size_t(EkgGeometry::segmentFor(t))];
    if (!segment.isEmpty()) {
      stroke(segment, qbWithOpacity(color, 0.30), 4.5);
      stroke(segment, color, 1.4);
    }
  }
  p.restore();
}

void paintSourceIcon(QPainter& p, const QRectF& box, NowPlayingSource source, const QColor& secondary) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  const qreal s = box.width();
  p.translate(box.topLeft());
  switch (source) {
    case NowPlayingSource::spotify: {
      p.setBrush(argb(0xFF1DB954));
      p.drawEllipse(QRectF(0, 0, s, s));
      p.setPen(QPen(argb(0xFF191414), s * 0.1, Qt::SolidLine, Qt::RoundCap));
      p.setBrush(Qt::NoBrush);
      for (int i = 0; i < 3; ++i) {
        const qreal w = s * (0.62 - 0.12 * i), y = s * (0.30 + 0.17 * i);
        QPainterPath arc;
        arc.moveTo((s - w) / 2, y + s * 0.06);
        arc.quadTo(s / 2, y - s * 0.07, (s + w) / 2, y + s * 0.06);
        p.drawPath(arc);
      }
      break;
    }
    case NowPlayingSource::youtube: {
      p.setBrush(argb(0xFFFF0033));
      p.drawRoundedRect(QRectF(0, s * 0.15, s, s * 0.7), s * 0.2, s * 0.2);
      p.setBrush(Qt::white);
      p.drawPolygon(QPolygonF({QPointF(s * 0.40, s * 0.33), QPointF(s * 0.40, s * 0.67), QPointF(s * 0.70, s * 0.5)}));
      break;
    }
    case NowPlayingSource::apple: {
      p.setBrush(argb(0xFFFA243C));
      p.drawRoundedRect(QRectF(0, 0, s, s), s * 0.24, s * 0.24);
      p.setBrush(Qt::white);
      p.drawEllipse(QRectF(s * 0.26, s * 0.60, s * 0.24, s * 0.19));
      p.drawRect(QRectF(s * 0.44, s * 0.22, s * 0.07, s * 0.48));
      p.drawPolygon(QPolygonF({QPointF(s * 0.44, s * 0.22), QPointF(s * 0.74, s * 0.16), QPointF(s * 0.74, s * 0.30),
                               QPointF(s * 0.51, s * 0.35)}));
      break;
    }
    case NowPlayingSource::twitch: {
      p.setBrush(argb(0xFF9146FF));
      p.drawPolygon(QPolygonF({QPointF(s * 0.12, 0), QPointF(s, 0), QPointF(s, s * 0.62), QPointF(s * 0.72, s * 0.88),
                               QPointF(s * 0.5, s * 0.88), QPointF(s * 0.3, s), QPointF(s * 0.3, s * 0.88),
                               QPointF(s * 0.05, s * 0.88), QPointF(s * 0.05, s * 0.2)}));
      p.setBrush(Qt::white);
      p.drawRect(QRectF(s * 0.45, s * 0.22, s * 0.1, s * 0.3));
      p.drawRect(QRectF(s * 0.7, s * 0.22, s * 0.1, s * 0.3));
      break;
    }
    case NowPlayingSource::browser:
    case NowPlayingSource::unknown:
      p.translate(-box.topLeft());
      qbPaintIcon(p, box, QString::fromLatin1(source == NowPlayingSource::browser ? "public" : "queue_music"), s,
                  secondary);
      break;
  }
  p.restore();
}

// The panel's surface in the look: soft and translucent in the linen looks, outlined with a
// solid offset shadow in the quorbi look.
void paintSurface(QPainter& p, const QRectF& box, qreal radius, const QBTheme& theme) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  if (theme.isQuorbi()) {
    p.setPen(Qt::NoPen);
    p.setBrush(theme.ink);
    p.drawPath(qbRoundedRect(box.translated(3, 3), radius));
    p.setBrush(theme.surface);
    p.drawPath(qbRoundedRect(box, radius));
    qbStrokeRoundedBox(p, box, radius, 2.0, theme.border);
  } else {
    qbPaintShadows(p, box, radius, theme.shadowSmall);
    p.setPen(Qt::NoPen);
    p.setBrush(qbWithOpacity(theme.surface, 0.84));
    p.drawPath(qbRoundedRect(box, radius));
    qbStrokeRoundedBox(p, box, radius, 1.0, qbWithOpacity(theme.border, 0.8));
  }
  p.restore();
}

// Card coordinates (330 × 110 at v = 1).
constexpr qreal kCardColumn = 14 + kDisc + 14;
QRectF cardTraceBox() { return QRectF(kCardColumn, 80, kCardTrace.width(), kCardTrace.height()); }
QRectF cardIconBox() { return QRectF(kCardColumn, 62.5, 11, 11); }
QRectF cardDotBox() { return QRectF(kCardColumn, 21.5, 5, 5); }
QRectF pillTraceBox(qreal height) {
  return QRectF(14 + 11 + 8, (height - kPillTrace.height()) / 2, kPillTrace.width(), kPillTrace.height());
}

struct CoverResult {
  std::optional<QColor> average;
  QImage disc;
};

}  // namespace

NowPlayingSource refineSource(const NowPlayingTrack& track) {
  if (isSpecificSource(track.source)) return track.source;
  const QString text = (track.title + QLatin1Char(' ') + track.artist + QLatin1Char(' ') + track.album).toLower();
  if (text.contains(QLatin1String("youtube"))) return NowPlayingSource::youtube;
  if (text.contains(QLatin1String("spotify"))) return NowPlayingSource::spotify;
  if (text.contains(QLatin1String("apple music"))) return NowPlayingSource::apple;
  if (text.contains(QLatin1String("twitch"))) return NowPlayingSource::twitch;
  return track.source;
}

namespace {
std::optional<QColor> averageOf(const QImage& decoded) {
  if (decoded.isNull()) return std::nullopt;
  const QImage image = decoded.convertToFormat(QImage::Format_RGBA8888);
  quint64 r = 0, g = 0, b = 0, kept = 0;
  for (int y = 0; y < image.height(); ++y) {
    const uchar* row = image.constScanLine(y);
    for (int x = 0; x < image.width(); ++x) {
      const uchar* px = row + 4 * x;
      const int sum = px[0] + px[1] + px[2];
      if (px[3] < 100 || sum < 90 || sum > 720) continue;
      r += px[0];
      g += px[1];
      b += px[2];
      ++kept;
    }
  }
  if (kept == 0) return std::nullopt;
  return QColor(int(r / kept), int(g / kept), int(b / kept));
}
}  // namespace

std::optional<QColor> averageColor(const QByteArray& encoded) { return averageOf(QImage::fromData(encoded)); }

QColor sourceColor(NowPlayingSource source, QBThemeMode look) {
  switch (source) {
    case NowPlayingSource::spotify: return argb(0xFF1DB954);
    case NowPlayingSource::youtube: return argb(0xFFFF3344);
    case NowPlayingSource::apple: return argb(0xFFFA243C);
    case NowPlayingSource::twitch: return argb(0xFF9146FF);
    case NowPlayingSource::browser:
    case NowPlayingSource::unknown: break;
  }
  switch (look) {
    case QBThemeMode::quorbi: return argb(0xFFFFE9B0);
    case QBThemeMode::linenDark: return argb(0xFFF2B257);
    case QBThemeMode::linenLight: break;
  }
  return argb(0xFFF4D26B);
}

QColor brandTint(NowPlayingSource source) {
  return isSpecificSource(source) ? sourceColor(source, QBThemeMode::linenLight) : argb(0xFFF4D26B);
}

NowPlayingMorph nowPlayingMorph(qreal v) {
  return {300 + 30 * v, 38 + 72 * v, std::clamp(1 - 2 * v, 0.0, 1.0), -6 * v, std::clamp((v - 0.3) / 0.7, 0.0, 1.0),
          6 * (1 - v)};
}

const EkgGeometry& EkgGeometry::forSize(QSizeF size) {
  static QMap<QPair<qreal, qreal>, EkgGeometry> cache;
  const auto key = qMakePair(size.width(), size.height());
  auto it = cache.find(key);
  if (it != cache.end()) return *it;
  EkgGeometry g;
  const qreal ux = size.width() / 60, uy = size.height() / 14;
  static constexpr std::array<QPointF, 10> kGrid = {QPointF(0, 7),  QPointF(10, 7), QPointF(13, 2), QPointF(18, 12),
                                                    QPointF(22, 7), QPointF(30, 7), QPointF(33, 4), QPointF(38, 10),
                                                    QPointF(42, 7), QPointF(60, 7)};
  for (const QPointF& p : kGrid) g.trace << QPointF(p.x() * ux, p.y() * uy);
  const qreal L = lengthOf(g.trace);
  for (int i = 0; i < kSegments; ++i) {
    const qreal p = -2.5 * L + 5 * L * i / 63;
    const qreal from = std::max(0.0, p), to = std::min(L, p + 2.5 * L);
    if (from < to) g.segments[size_t(i)] = partOf(g.trace, from, to);
  }
  return *cache.insert(key, std::move(g));
}

int EkgGeometry::segmentFor(qreal t) { return std::clamp(int(std::lround(std::clamp(t, 0.0, 1.0) * 63)), 0, 63); }

namespace {
// The part of the trace step i shows, in 63rds of its length (exact in binary); none when empty.
std::optional<std::pair<qreal, qreal>> shownPart(int i) {
  const qreal p = -157.5 + 5.0 * i;
  const qreal from = std::max(0.0, p), to = std::min(63.0, p + 157.5);
  if (from >= to) return std::nullopt;
  return std::make_pair(from, to);
}
}  // namespace

bool EkgGeometry::drawAlike(int a, int b) { return a >= 0 && b >= 0 && shownPart(a) == shownPart(b); }

int EkgGeometry::nextChange(int segment) {
  static const std::array<int, kSegments> next = [] {
    std::array<int, kSegments> n{};
    for (int i = 0; i < kSegments; ++i) {
      int j = (i + 1) % kSegments;
      while (j != i && drawAlike(i, j)) j = (j + 1) % kSegments;
      n[size_t(i)] = j;
    }
    return n;
  }();
  return next[size_t(std::clamp(segment, 0, kSegments - 1))];
}

NowPlayingPanel::NowPlayingPanel(bool compact, QWidget* parent, NowPlayingService* service)
    : QWidget(parent),
      _service(service ? service : &NowPlayingService::instance()),
      _compact(compact),
      _morph(compact ? 0.0 : 1.0) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_NoSystemBackground);
  _morph.setOwner(this, [this] { _relayout(); });
  _scale.setOwner(this, [this] { _relayout(); });
  _track = _service->current();
  if (_track) _onTrackChanged(*_track);
  connect(_service, &NowPlayingService::changed, this, &NowPlayingPanel::_onTrack);
  _relayout();
  _syncAnimations();
}

NowPlayingPanel::~NowPlayingPanel() {
  if (_tickId) QBAnimationClock::current().cancel(_tickId);
}

const QBTheme& NowPlayingPanel::_theme() const { return QBTheme::of(this); }

void NowPlayingPanel::setCompact(bool compact) {
  if (compact == _compact) return;
  _compact = compact;
  // From wherever it is, at the speed of a whole morph.
  _morph.animateTo(compact ? 0.0 : 1.0, qint64(kCycleMs * std::abs(_morph.value() - (compact ? 0.0 : 1.0))),
                   QEasingCurve(QEasingCurve::Linear));
}

void NowPlayingPanel::setScale(qreal scale, bool animate) {
  if (animate)
    _scale.setTarget(scale, 200, qbKitCurve());
  else {
    _scale.jumpTo(scale);
    _relayout();
  }
}

void NowPlayingPanel::place(QPointF corner, qreal scale) {
  const bool first = !_corner;
  _corner = corner;
  setScale(scale, !first);
  _relayout();
}

QPointF NowPlayingPanel::contentOffset() const { return QPointF(kMargin, kMargin) * _scale.value(); }

QSizeF NowPlayingPanel::_logicalSize() const {
  const NowPlayingMorph m = nowPlayingMorph(_morph.value());
  return {m.width, m.height};
}

void NowPlayingPanel::_relayout() {
  const qreal s = _scale.value();
  const QSizeF size = _logicalSize();
  // Placed by its content's corner; the margin holds the shadow.
  const QSize pixels = _track ? QSize(qCeil((size.width() + 2 * kMargin) * s), qCeil((size.height() + 2 * kMargin) * s))
                              : QSize(0, 0);
  if (pixels != this->size()) resize(pixels);
  if (_corner) move((*_corner - contentOffset()).toPoint());
  update();
}

void NowPlayingPanel::_onTrack(const std::optional<NowPlayingTrack>& track) {
  _track = track;
  // What the pill and the card now show.
  if (track)
    qbLog(QStringLiteral("[now playing] %1 \u00b7 %2 (%3)")
              .arg(track->title.isEmpty() ? QStringLiteral("Untitled") : track->title,
                   track->artist.isEmpty() ? QStringLiteral("\u2014") : track->artist,
                   track->isPlaying ? QStringLiteral("playing") : QStringLiteral("paused")));
  else
    qbLog(QStringLiteral("[now playing] nothing playing"));
  ++_contentStamp;
  if (track) _onTrackChanged(*track);
  _relayout();
  _syncAnimations();
}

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
  const qreal dpr = devicePixelRatioF() > 0 ? std::max<qreal>(2.0, devicePixelRatioF()) : 2.0;
  QPointer<NowPlayingPanel> self(this);
  QThreadPool::globalInstance()->start([self, bytes, request, keepBrand, dpr] {
    const QImage decoded = QImage::fromData(bytes);
    CoverResult result{averageOf(decoded), {}};
    if (!decoded.isNull()) {
      const int side = qCeil(kDisc * dpr);
      result.disc = decoded.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
      result.disc = result.disc.copy((result.disc.width() - side) / 2, (result.disc.height() - side) / 2, side, side);
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, request, keepBrand, result] {
          if (!self || request != self->_coverRequest) return;
          if (!keepBrand && result.average) self->_tint = *result.average;
          self->_cover = result.disc;
          ++self->_contentStamp;
          self->update();
        },
        Qt::QueuedConnection);
  });
}

bool NowPlayingPanel::_windowShowsUs() const {
  const QWidget* top = window();
  return isVisible() && top && !top->isMinimized() && !top->isHidden() && !top->property("qbCovered").toBool();
}

void NowPlayingPanel::_watchWindow() {
  QWidget* top = window();
  if (top == _watchedWindow) return;
  if (_watchedWindow) _watchedWindow->removeEventFilter(this);
  _watchedWindow = top;
  if (top && top != this) top->installEventFilter(this);
}

qreal NowPlayingPanel::sweepValue() const {
  const qint64 phase = _playing ? (QBAnimationClock::current().nowMs() - _epochMs) % kCycleMs : _phaseMs;
  return qreal(phase) / kCycleMs;
}

void NowPlayingPanel::_syncAnimations() {
  const bool playing = _track && _track->isPlaying;
  const qint64 now = QBAnimationClock::current().nowMs();
  if (playing != _playing) {
    // A paused trace keeps the frame it stopped at and goes on from there.
    if (playing) _epochMs = now - _phaseMs;
    else _phaseMs = (now - _epochMs) % kCycleMs;
    _playing = playing;
  }
  const bool tick = _playing && _windowShowsUs();
  if (tick && !_tickId) {
    _scheduleTick();
  } else if (!tick && _tickId) {
    QBAnimationClock::current().cancel(_tickId);
    _tickId = 0;
  }
}

void NowPlayingPanel::_scheduleTick() {
  QBAnimationClock& clock = QBAnimationClock::current();
  const qint64 now = clock.nowMs();
  const qint64 cycleStart = now - (now - _epochMs) % kCycleMs;
  // Step k shows from (k - 0.5) / 63 of the sweep on.
  const int segment = EkgGeometry::segmentFor(sweepValue()), next = EkgGeometry::nextChange(segment);
  qint64 at = cycleStart + qCeil((next - 0.5) * kCycleMs / 63.0) + (next <= segment ? kCycleMs : 0);
  if (nowPlayingMorph(_morph.value()).cardOpacity > 0.001) at = std::min(at, _dotDueMs);
  _tickId = clock.scheduleOnBeat(at, this, [this] { _tick(); });
}

void NowPlayingPanel::_tick() {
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
    if (dotAlpha != _lastDotAlpha) update(pulseDotRect());
    _lastDotAlpha = dotAlpha;
    _dotDueMs = now - now % kTickMs + kDotTicks * kTickMs;
  }
  _syncAnimations();
}

namespace {
// A box of layer coordinates in widget pixels, with room for the glow.
QRect toWidget(const QRectF& box, qreal shift, qreal scale, qreal grow) {
  const QRectF r = box.adjusted(-grow, -grow, grow, grow).translated(kMargin, kMargin + shift);
  return QRectF(r.topLeft() * scale, r.size() * scale).toAlignedRect();
}
}  // namespace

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

QString NowPlayingPanel::sourceTooltip() const {
  if (!_track) return {};
  const NowPlayingSource refined = refineSource(*_track);
  QString text = QStringLiteral("detected: ") + nowPlayingSourceName(_track->source);
  if (refined != _track->source) text += QStringLiteral(" \u2192 refined: ") + nowPlayingSourceName(refined);
  return text;
}

namespace {
// The pulse dot with its glow, at full strength.
void paintDot(QPainter& p, const QColor& tint) {
  const QRectF dot = cardDotBox();
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  QRadialGradient glow(dot.center(), 5);
  glow.setColorAt(0, qbWithOpacity(tint, 0.55));
  glow.setColorAt(1, qbWithOpacity(tint, 0));
  p.setPen(Qt::NoPen);
  p.setBrush(glow);
  p.drawEllipse(dot.center(), 5, 5);
  p.setBrush(tint);
  p.drawEllipse(dot);
  p.restore();
}

}  // namespace

void NowPlayingPanel::_paintMoving(QPainter& p, bool pill, const QSizeF& size) {
  const qreal t = sweepValue();
  const QRectF traceBox = pill ? pillTraceBox(size.height()) : cardTraceBox();
  Sprites& sprites = pill ? _pillSprites : _cardSprites;
  if (sprites.size != size || sprites.tint != _tint) sprites = Sprites{size, _tint, {}, {}};
  // The trace's glow reaches 2.25 px past its line, the dot's 2.5 px past its box.
  sprites.trace[size_t(EkgGeometry::segmentFor(t))].paint(
      p, traceBox.adjusted(-3, -3, 3, 3), [&](QPainter& c) { paintTrace(c, traceBox, t, _tint, true, false); });
  if (pill) return;
  p.save();
  p.setOpacity(p.opacity() * pulseOpacity(t));
  sprites.dot.paint(p, cardDotBox().adjusted(-3, -3, 3, 3), [&](QPainter& c) { paintDot(c, _tint); });
  p.restore();
}

void NowPlayingPanel::_paintPill(QPainter& p, const QSizeF& size, bool staticPart) {
  const QBTheme& theme = _theme();
  const Inks inks = inksFor(theme);
  const NowPlayingTrack& track = *_track;
  if (!staticPart) return _paintMoving(p, true, size);
  paintSurface(p, QRectF(QPointF(0, 0), size), size.height() / 2, theme);
  paintSourceIcon(p, QRectF(14, (size.height() - 11) / 2, 11, 11), refineSource(track), inks.secondary);
  paintTrace(p, pillTraceBox(size.height()), 0, _tint, false, true);

  const qreal x0 = pillTraceBox(size.height()).right() + 10, right = size.width() - 16;
  const QRectF line(x0, 0, std::max(0.0, right - x0), size.height());
  const QBTextStyle titleStyle = textStyle("Quicksand", 13, 700, inks.title);
  const QBTextStyle sepStyle = textStyle("Quicksand", 12.5, 500, qbScaleAlpha(inks.secondary, 0.7));
  const QBTextStyle artistStyle = textStyle("Quicksand", 12.5, 500, inks.secondary);
  const QString title = track.title.isEmpty() ? QStringLiteral("Untitled") : track.title;
  const QString artist = track.artist.isEmpty() ? QStringLiteral("\u2014") : track.artist;
  const QString sep = QStringLiteral("  \u00b7  ");
  const QString shownTitle = QBText::elided(titleStyle, title, line.width(), p.device());
  QBText::draw(p, line, titleStyle, shownTitle);
  qreal x = x0 + QBText::width(titleStyle, shownTitle, p.device());
  if (shownTitle != title) return;
  const qreal sepWidth = QBText::width(sepStyle, sep, p.device());
  if (x + sepWidth >= right) return;
  QBText::draw(p, QRectF(x, 0, sepWidth, size.height()), sepStyle, sep);
  x += sepWidth;
  QBText::draw(p, QRectF(x, 0, right - x, size.height()), artistStyle, artist);
}

void NowPlayingPanel::_paintCard(QPainter& p, const QSizeF& size, bool staticPart) {
  const QBTheme& theme = _theme();
  const Inks inks = inksFor(theme);
  const NowPlayingTrack& track = *_track;
  if (!staticPart) return _paintMoving(p, false, size);
  paintSurface(p, QRectF(QPointF(0, 0), size), 20, theme);

  // The cover: the picture, or a square of the source's colour when there are no cover bytes.
  const QRectF disc(14, 14, kDisc, kDisc);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  qbPaintShadow(p, disc, 14, QBBoxShadow{QColor(0, 0, 0, 70), QPointF(0, 4), 10, 0});
  const QPainterPath discPath = qbRoundedRect(disc, 14);
  if (!track.artwork) {
    p.fillPath(discPath, sourceColor(refineSource(track), theme.mode));
  } else if (!_cover.isNull()) {
    p.setClipPath(discPath);
    p.drawImage(disc, _cover);
  }
  p.restore();

  const qreal x0 = kCardColumn, width = std::max(0.0, size.width() - x0 - 16);
  QBTextStyle eyebrow = textStyle("Nunito", 9.5, 600, inks.eyebrow);
  eyebrow.letterSpacing = 1.52;
  QBText::draw(p, QRectF(x0 + 11, 17, width - 11, 14), eyebrow, QStringLiteral("NOW PLAYING"));
  QBText::draw(p, QRectF(x0, 34, width, 22), textStyle("Quicksand", 16, 700, inks.title),
               track.title.isEmpty() ? QStringLiteral("Untitled") : track.title);
  paintSourceIcon(p, cardIconBox(), refineSource(track), inks.secondary);
  QBText::draw(p, QRectF(x0 + 17, 60, width - 17, 16), textStyle("Quicksand", 12.5, 500, inks.secondary),
               track.artist.isEmpty() ? QStringLiteral("\u2014") : track.artist);
  paintTrace(p, cardTraceBox(), 0, _tint, false, true);
  QBTextStyle album = textStyle("Quicksand", 10.5, 500, inks.album);
  const QRectF albumBox(x0 + kCardTrace.width() + 8, 80, std::max(0.0, width - kCardTrace.width() - 8), 22);
  QFont italic = QBText::font(album, p.device());
  italic.setItalic(true);
  p.save();
  p.setFont(italic);
  p.setPen(album.color);
  p.drawText(albumBox, Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetricsF(italic).elidedText(track.album, Qt::ElideRight, albumBox.width()));
  p.restore();
}

void NowPlayingPanel::_paintLayer(QPainter& p, bool pill, qreal opacity, qreal shift, const QSizeF& size) {
  if (opacity <= 0.001) return;
  const qreal s = _scale.value();
  const qreal dpr = devicePixelRatioF();
  LayerCache& cache = pill ? _pillCache : _cardCache;
  const QSize pixels((QSizeF(size.width() + 2 * kMargin, size.height() + 2 * kMargin) * s * dpr).toSize());
  const QBThemeMode look = _theme().mode;
  if (cache.size != pixels || cache.dpr != dpr || cache.stamp != _contentStamp || cache.look != look) {
    cache.pixmap = QPixmap(pixels);
    cache.pixmap.setDevicePixelRatio(dpr);
    cache.pixmap.fill(Qt::transparent);
    QPainter c(&cache.pixmap);
    c.setRenderHint(QPainter::Antialiasing);
    c.setRenderHint(QPainter::TextAntialiasing);
    c.scale(s, s);
    c.translate(kMargin, kMargin);
    pill ? _paintPill(c, size, true) : _paintCard(c, size, true);
    cache.size = pixels;
    cache.dpr = dpr;
    cache.stamp = _contentStamp;
    cache.look = look;
  }
  p.save();
  p.setOpacity(opacity);
  p.drawPixmap(QPointF(0, shift * s), cache.pixmap);
  p.scale(s, s);
  p.translate(kMargin, kMargin + shift);
  pill ? _paintPill(p, size, false) : _paintCard(p, size, false);
  p.restore();
}

void NowPlayingPanel::paintEvent(QPaintEvent*) {
  if (!_track) return;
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
      _watchWindow();
      _syncAnimations();
      break;
    case QEvent::StyleChange:
    case QEvent::PaletteChange:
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
