#pragma once
// The heart-monitor trace of the now-playing panel: its polyline and the 64 parts a sweep shows,
// computed once per paint size and shared, and how a sweep value paints.

#include <QColor>
#include <QPolygonF>
#include <QSizeF>
#include <array>
#include <cmath>

class QPainter;
class QRectF;
struct QBNowPlayingLook;

// The trace's geometry for one paint size, computed once per size and shared.
struct EkgGeometry {
  static constexpr int kSegments = 64;
  QPolygonF trace;
  // Segment i: the part of the trace the sweep shows at step i; empty when none.
  std::array<QPolygonF, kSegments> segments;

  static const EkgGeometry& forSize(QSizeF size);
  // The step of sweep value t.
  static int segmentFor(qreal t);
  // The first step after `segment` (round the sweep) that draws another part of the trace:
  // while the trace is whole or empty, steps draw alike.
  static int nextChange(int segment);
  static bool drawAlike(int a, int b);
};

// The pulse dot's opacity at pulse value p.
inline qreal pulseOpacity(qreal p) { return 0.6 + 0.4 * std::sin(M_PI * p); }

// The trace in `box`: the faint whole line (`still`) and the part of sweep value t with its
// glow (`moving`).
void paintEkgTrace(QPainter& p, const QRectF& box, qreal t, const QColor& color, const QBNowPlayingLook& look,
                   bool moving, bool still);
