#include "kit/slim_progress.h"

#include <QLinearGradient>
#include <QPainter>

// ---- QBSlimProgress

QBSlimProgress::QBSlimProgress(qreal progress, QWidget* parent) : QBControl(parent), _progress(progress) {
  _shown.setOwner(this, [this] { refresh(); });
  // Its height is the look's (sizeHint); callers place it again when the look changes.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize QBSlimProgress::sizeHint() const { return QSize(200, static_cast<int>(drawTheme().progressStyle.barHeight)); }

void QBSlimProgress::showEvent(QShowEvent*) {
  if (_scheduled) return;
  _scheduled = true;
  // Two frames after the first one, fill from empty.
  auto& clock = QBAnimationClock::current();
  clock.schedule(QBAnimationClock::kFrameMs, this, [this] {
    QBAnimationClock::current().schedule(QBAnimationClock::kFrameMs, this, [this] {
      if (isHidden()) return;
      _shown.animateTo(std::clamp(_progress, 0.0, 1.0), 1100);
      _settled = true;
    });
  });
}

void QBSlimProgress::setProgress(qreal progress) {
  if (progress == _progress) return;
  _progress = progress;
  if (!_scheduled && !_settled) return;  // not shown yet: the first fill picks it up
  const qreal target = std::clamp(progress, 0.0, 1.0);
  if (_settled && _shown.progress() >= 1.0 && std::abs(target - _shown.value()) * width() < 1.0) {
    // A clock tick's step of less than a pixel: no animation, and a repaint only once the
    // fill's end reaches another pixel.
    const bool moved = std::floor(_shown.value() * width()) != std::floor(target * width());
    _shown.jumpTo(target);
    if (moved) refresh();
    return;
  }
  _shown.animateTo(target, _settled ? 200 : 1100);
}

void QBSlimProgress::paintControl(QPainter& p, const QRectF& area) {
  const QBTheme& t = drawTheme();
  const QBProgressStyle& st = t.progressStyle;
  const QRectF track(area.left(), area.center().y() - st.barHeight / 2, area.width(), st.barHeight);
  const qreal r = st.barHeight / 2;
  const qreal shown = std::clamp(_shown.value(), 0.0, 1.0);
  const QRectF fill(track.left(), track.top(), track.width() * shown, track.height());
  if (st.glowColor.alpha() != 0 && fill.width() > 0)
    qbPaintShadowAcross(p, fill, r, {st.glowColor, {0, 0}, st.glowBlur, -2});
  p.fillPath(qbRoundedRect(track, r), t.surfaceSunken);
  if (fill.width() > 0) {
    // The whole ramp spans the filled part, whatever its length.
    QLinearGradient g(fill.topLeft(), fill.topRight());
    for (qsizetype i = 0; i < st.colors.size() && i < st.stops.size(); ++i) g.setColorAt(st.stops[i], st.colors[i]);
    p.fillPath(qbRoundedRect(fill, r), g);
  }
  if (st.outlineWidth > 0) qbStrokeRoundedBox(p, track, r, st.outlineWidth, t.border);
}
