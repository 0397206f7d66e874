/*
 * Turns a record of focused seconds per day key into the activity rail's heat map and its figures.
 * days() builds the 91 dated entries, oldest first. monthGroups() splits them into calendar months
 * and keeps the last three. monthCells() and monthRowCount() lay each month out in Sunday-first
 * week rows. cellHeight(), monthBlockHeight() and cellRect() compute the drawing geometry from
 * shared constants. figures() sums all 91 days, including those of an undrawn month, and the free
 * fmt functions render the texts.
 */
#include "core/home_model/activity_map.h"

#include <algorithm>
#include <cmath>

#include "core/base/saturating.h"

namespace activity {

// C++ division truncates toward zero, so the remainder takes the sign of seconds. 89 s gives 1
// rest 29, so 1 minute; 90 s gives 1 rest 30, so 2 minutes; -90 s gives -1 rest -30, so -2
// minutes.
qint64 roundedMinutes(qint64 seconds) {
  const qint64 whole = seconds / 60, rest = seconds % 60;
  if (rest >= 30) return whole + 1;
  if (rest <= -30) return whole - 1;
  return whole;
}

// Dates are stepped as calendar dates, never as instants, so summer time neither skips nor repeats one.
std::vector<ActivityDay> days(const DailyFocus& daily, const QDate& today) {
  std::vector<ActivityDay> out;
  out.reserve(kDays);
  // n runs from 90 down to 0, so the dates go from today minus 90 up to today, oldest first.
  for (int n = kDays - 1; n >= 0; --n) {
    const QDate date = today.addDays(-n);
    const QString key = dayKey(date);
    qint64 seconds = 0;
    // The whole record is scanned for each date. A date with no key keeps 0 seconds, and if the
    // same key is met again the later value wins.
    for (const auto& [k, v] : daily)
      if (k == key) seconds = v;
    out.push_back({date, roundedMinutes(seconds)});
  }
  return out;
}

std::vector<ActivityMonth> monthGroups(const std::vector<ActivityDay>& days) {
  static const char* const kNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                       "July",    "August",   "September", "October", "November", "December"};
  std::vector<ActivityMonth> groups;
  for (const ActivityDay& d : days) {
    // A new group starts whenever month or year differs from the current group's first day; the
    // year check keeps the same month of two different years apart. Ending on Mar 3, the 91 days
    // begin on Dec 3, which gives four groups (Dec, Jan, Feb, Mar).
    if (groups.empty() || groups.back().days.front().date.month() != d.date.month() ||
        groups.back().days.front().date.year() != d.date.year())
      groups.push_back({{}, QString::fromLatin1(kNames[d.date.month() - 1])});
    groups.back().days.push_back(d);
  }
  // Only the newest kMonthsDrawn groups are kept; in the Mar 3 example the December days are
  // dropped here.
  if (groups.size() > kMonthsDrawn) groups.erase(groups.begin(), groups.end() - kMonthsDrawn);
  return groups;
}

// QDate numbers Monday as 1 through Sunday as 7, so taking the value modulo 7 turns Sunday into 0
// and keeps Monday to Saturday as 1 to 6.
int weekdayIndex(const QDate& date) { return date.dayOfWeek() % 7; }

int monthRowCount(const std::vector<ActivityDay>& days) {
  if (days.empty()) return 0;
  // Ceiling of (leading blanks + days) / 7. A 31-day month starting on a Wednesday (index 3) gives
  // (3 + 31 + 6) / 7 = 5 rows.
  return (weekdayIndex(days.front().date) + int(days.size()) + 6) / 7;
}

std::vector<std::optional<ActivityDay>> monthCells(const ActivityMonth& month) {
  std::vector<std::optional<ActivityDay>> cells;
  if (month.days.empty()) return cells;
  // One empty cell for each weekday before the first day, so that day lands in its weekday column.
  cells.resize(size_t(weekdayIndex(month.days.front().date)));
  for (const ActivityDay& d : month.days) cells.emplace_back(d);
  while (cells.size() % 7 != 0) cells.emplace_back();
  return cells;
}

int heatLevel(qint64 minutes) {
  if (minutes <= 0) return 0;
  if (minutes < 30) return 1;
  if (minutes < 75) return 2;
  if (minutes < 150) return 3;
  return 4;
}

qint64 monthMinutes(const ActivityMonth& month) {
  qint64 total = 0;
  for (const ActivityDay& d : month.days) total = saturatingAdd(total, d.minutes);
  return total;
}

Figures figures(const std::vector<ActivityDay>& days) {
  Figures f;
  // The average comes from the exact sum, so a saturated total leaves it right.
  __int128 exact = 0;
  for (const ActivityDay& d : days) {
    f.total = saturatingAdd(f.total, d.minutes);
    exact += d.minutes;
    if (d.minutes > 0) ++f.activeDays;
  }
  if (f.activeDays > 0) {
    // Rounded half away from zero.
    __int128 q = exact / f.activeDays;
    const __int128 r = exact % f.activeDays;
    // Rounding example: a sum of 7 over 2 days gives q 3 and r 1; since 2 × 1 >= 2, q becomes 4. A
    // sum of -7 gives q -3 and r -1, and rounds to -4.
    if (exact >= 0 ? 2 * r >= f.activeDays : -2 * r >= f.activeDays) q += exact >= 0 ? 1 : -1;
    f.averagePerDay = qint64(q);
  }
  // Counts back from today while each day has at least one minute; the first day below one minute
  // ends the streak.
  for (auto it = days.rbegin(); it != days.rend() && it->minutes >= 1; ++it) ++f.streak;
  return f;
}

// The per-month overhead is 14 + 4 + 14 + 10 = 42, and each month has one gap fewer than it has
// rows. For 3 months, 15 rows and a height of 300: free = 300 - 126 - 3 × 12 = 138, and 138 / 15 =
// 9.2. Without rows the largest cell height is returned.
double cellHeight(const std::vector<ActivityMonth>& months, double height) {
  int rows = 0;
  for (const ActivityMonth& m : months) rows += monthRowCount(m.days);
  if (rows == 0) return kMaxCellHeight;
  const double overhead = kHeaderHeight + kHeaderGap + kWeekdayRowHeight + kBlockSpacing;
  const double m = double(months.size());
  const double free = std::max(0.0, height - overhead * m - kCellGap * (rows - m));
  return std::clamp(free / rows, kMinCellHeight, kMaxCellHeight);
}

double monthBlockHeight(int rows, double cell) {
  // A block with no rows keeps its header, weekday row and spacing, and has no cell area.
  const double cells = rows > 0 ? rows * cell + (rows - 1) * kCellGap : 0;
  return kHeaderHeight + kHeaderGap + kWeekdayRowHeight + cells + kBlockSpacing;
}

QRectF cellRect(int index, double cell) {
  const int row = index / 7, column = index % 7;
  // Each column's width holds its cell and its share of the gaps.
  const double top = kHeaderHeight + kHeaderGap + kWeekdayRowHeight + row * (cell + kCellGap);
  // The rectangle's x is the column times (kColumnWidth + kCellGap), and its y is measured from
  // the top of the month block.
  return {column * (kColumnWidth + kCellGap), top, kColumnWidth, cell};
}

QString totalLine(const Figures& f) {
  return fmtMinutes(f.total) + QStringLiteral(" across ") + QString::number(f.activeDays) + QStringLiteral(" days");
}

// Returns 0 both when no day is hovered and when no entry has that date; the first matching entry
// wins.
qint64 hoveredDayMinutes(const std::vector<ActivityDay>& days, const std::optional<QDate>& day) {
  if (!day) return 0;
  for (const ActivityDay& d : days)
    if (d.date == *day) return d.minutes;
  return 0;
}

QString cellTooltip(const ActivityDay& day) {
  return fmtDate(day.date) + QStringLiteral(" \u2014 ") + fmtMinutes(day.minutes);
}

}  // namespace activity

// 125 gives h 2 and r 5, so "2h 5m"; 120 gives "2h"; 45 gives "45 min".
QString fmtMinutes(qint64 m) {
  if (m < 1) return QStringLiteral("0 min");
  if (m < 60) return QString::number(m) + QStringLiteral(" min");
  const qint64 h = m / 60, r = m % 60;
  if (r == 0) return QString::number(h) + QStringLiteral("h");
  return QStringLiteral("%1h %2m").arg(h).arg(r);
}

QString fmtDate(const QDate& date) {
  static const char* const kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // For an invalid date, dayOfWeek() and month() return 0, which would index the arrays at -1; the
  // early return avoids that.
  if (!date.isValid()) return {};
  return QStringLiteral("%1, %2 %3")
      .arg(QLatin1String(kDays[date.dayOfWeek() - 1]), QLatin1String(kMonths[date.month() - 1]))
      .arg(date.day());
}
