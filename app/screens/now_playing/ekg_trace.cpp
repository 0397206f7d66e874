/*
 * Builds the heart-monitor polyline from a 60 × 14 grid scaled to the paint size, and cuts from it
 * the 64 parts a sweep shows. The result is cached for each size in a static map. paintEkgTrace
 * picks a part from the sweep value and strokes a glow under the line. nextChange lets a caller
 * skip the steps that draw the same part.
 */
#include "screens/now_playing/ekg_trace.h"

#include <QMap>
#include <QPainter>
#include <optional>

#include "kit/theme/qb_now_playing_look.h"
#include "kit/theme/qb_theme.h"

namespace {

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
    // Clips the requested range to this piece; zero-length pieces add no points.
    const qreal a = std::max(from, at), b = std::min(to, at + len);
    if (len > 0 && a <= b) {
      const QPointF pa = piece.pointAt((a - at) / len), pb = piece.pointAt((b - at) / len);
      // Consecutive pieces share an end point, which is added only once.
      if (out.isEmpty() || out.last() != pa) out << pa;
      out << pb;
    }
    at += len;
  }
  return out;
}

// The part of the trace step i shows, in 63rds of its length (exact in binary); none when empty.
std::optional<std::pair<qreal, qreal>> shownPart(int i) {
  // This is the window forSize uses, on a length of 63: 2.5 lengths wide, moving 5/63 of a length
  // per step. Step 0 is empty, step 1 shows 0..5, steps 13..31 show the whole 0..63, step 32 shows
  // 2.5..63, and steps 45..63 are empty.
  const qreal p = -157.5 + 5.0 * i;
  const qreal from = std::max(0.0, p), to = std::min(63.0, p + 157.5);
  if (from >= to) return std::nullopt;
  return std::make_pair(from, to);
}

}  // namespace

const EkgGeometry& EkgGeometry::forSize(QSizeF size) {
  static QMap<QPair<qreal, qreal>, EkgGeometry> cache;
  const auto key = qMakePair(size.width(), size.height());
  auto it = cache.find(key);
  if (it != cache.end()) return *it;
  EkgGeometry g;
  // The grid is 60 units wide and 14 high, with the baseline at 7.
  const qreal ux = size.width() / 60, uy = size.height() / 14;
  static constexpr std::array<QPointF, 10> kGrid = {QPointF(0, 7),  QPointF(10, 7), QPointF(13, 2), QPointF(18, 12),
                                                    QPointF(22, 7), QPointF(30, 7), QPointF(33, 4), QPointF(38, 10),
                                                    QPointF(42, 7), QPointF(60, 7)};
  for (const QPointF& p : kGrid) g.trace << QPointF(p.x() * ux, p.y() * uy);
  const qreal L = lengthOf(g.trace);
  for (int i = 0; i < kSegments; ++i) {
    // The same window as shownPart, scaled by L/63.
    const qreal p = -2.5 * L + 5 * L * i / 63;
    const qreal from = std::max(0.0, p), to = std::min(L, p + 2.5 * L);
    // Steps whose window falls outside the trace keep an empty polygon.
    if (from < to) g.segments[size_t(i)] = partOf(g.trace, from, to);
  }
  return *cache.insert(key, std::move(g));
}

// t is clamped to 0..1 and rounded to a step: t = 0.5 gives 31.5, which rounds to 32.
int EkgGeometry::segmentFor(qreal t) { return std::clamp(int(std::lround(std::clamp(t, 0.0, 1.0) * 63)), 0, 63); }

// Negative steps never draw alike.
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
  // Out-of-range steps are clamped rather than indexed.
  return next[size_t(std::clamp(segment, 0, kSegments - 1))];
}

void paintEkgTrace(QPainter& p, const QRectF& box, qreal t, const QColor& color, const QBNowPlayingLook& look,
                   bool moving, bool still) {
  const EkgGeometry& g = EkgGeometry::forSize(box.size());
  p.save();
  p.translate(box.topLeft());
  p.setBrush(Qt::NoBrush);
  auto stroke = [&](const QPolygonF& line, const QColor& c, qreal width) {
    p.setPen(QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(line);
  };
  if (still) stroke(g.trace, qbWithOpacity(color, look.faintOpacity), look.lineWidth);
  if (moving) {
    const QPolygonF& segment = g.segments[size_t(EkgGeometry::segmentFor(t))];
    if (!segment.isEmpty()) {
      // A wide stroke under the line gives the glow; the line is stroked over it in full colour.
      stroke(segment, qbWithOpacity(color, look.glowOpacity), look.glowWidth);
      stroke(segment, color, look.lineWidth);
    }
  }
  p.restore();
}
