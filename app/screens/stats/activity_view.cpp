/*
 * Adapts the core's statistics data for the kit's activity rail. The focus figure's text pieces
 * are copied into figure parts. activityLayout precomputes the month groups and today's date once,
 * and returns a closure that the heat map calls with its size. For each month the closure stacks a
 * header, a row of seven weekday boxes and the day cells, with the grid centred horizontally.
 */
#include "screens/stats/activity_view.h"

#include <algorithm>

#include "core/home_model/stats_figures.h"

QList<QBFigurePart> focusFigureParts(qint64 seconds) {
  QList<QBFigurePart> parts;
  for (const HeroFocusPart& p : formatHeroFocusParts(seconds)) parts.append({p.text, p.isUnit});
  return parts;
}

QBHeatMap::Layout activityLayout(const std::vector<ActivityDay>& days, int (*level)(qint64)) {
  // An empty list of days takes the current date as today.
  return [months = activity::monthGroups(days), today = days.empty() ? QDate::currentDate() : days.back().date,
          level](QSizeF size) {
    constexpr double kGridWidth = 7 * activity::kColumnWidth + 6 * activity::kCellGap;
    const double cell = activity::cellHeight(months, size.height());
    // A grid wider than the space is pinned to the left edge instead of given a negative offset.
    const double left = std::max(0.0, (size.width() - kGridWidth) / 2);
    std::vector<QBHeatBlock> blocks;
    double y = 0;
    for (const ActivityMonth& m : months) {
      QBHeatBlock b;
      b.header = QRectF(left, y, kGridWidth, activity::kHeaderHeight);
      b.label = m.label;
      b.total = fmtMinutes(activity::monthMinutes(m));
      for (int c = 0; c < 7; ++c) {
        const QRectF col = activity::cellRect(c, cell);
        b.weekdays << QRectF(left + col.left(), y + activity::kHeaderHeight + activity::kHeaderGap, col.width(),
                             activity::kWeekdayRowHeight);
      }
      const auto cells = activity::monthCells(m);
      for (size_t i = 0; i < cells.size(); ++i) {
        // A slot without a day is skipped and stays a gap in the grid.
        if (!cells[i]) continue;
        b.cells.push_back({activity::cellRect(int(i), cell).translated(left, y), level(cells[i]->minutes),
                           cells[i]->date == today, cells[i]->date, activity::cellTooltip(*cells[i])});
      }
      // The next month starts below this one's rows, sized by the shared cell height.
      y += activity::monthBlockHeight(activity::monthRowCount(m.days), cell);
      blocks.push_back(std::move(b));
    }
    return blocks;
  };
}
