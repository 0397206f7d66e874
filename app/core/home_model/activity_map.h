#pragma once
// The activity rail's heat map: the 91 days ending today, grouped into the last three calendar
// months, their figures, heat levels and cell geometry, and the rail's two formats.

#include <QDate>
#include <QRectF>
#include <QString>
#include <optional>
#include <vector>

#include "core/engine/focus_stats.h"

struct ActivityDay {
  QDate date;
  qint64 minutes = 0;  // focused minutes, rounded half away from zero
  bool operator==(const ActivityDay&) const = default;
};

struct ActivityMonth {
  std::vector<ActivityDay> days;  // oldest first
  QString label;                  // "January" ... "December"
  bool operator==(const ActivityMonth&) const = default;
};

namespace activity {

constexpr int kDays = 91;
constexpr int kMonthsDrawn = 3;
// The geometry of a month block: header, gap, weekday row, cell rows, space after.
constexpr double kHeaderHeight = 14;
constexpr double kHeaderGap = 4;
constexpr double kWeekdayRowHeight = 14;
constexpr double kBlockSpacing = 10;
constexpr double kColumnWidth = 114.0 / 7.0;
constexpr double kCellGap = 3;
constexpr double kMinCellHeight = 6;
constexpr double kMaxCellHeight = 16;

// Seconds to minutes, rounded half away from zero.
qint64 roundedMinutes(qint64 seconds);
// The 91 consecutive calendar dates ending with `today`, oldest first.
std::vector<ActivityDay> days(const DailyFocus& daily, const QDate& today);
// Grouped by calendar month in order; only the last three groups are kept.
std::vector<ActivityMonth> monthGroups(const std::vector<ActivityDay>& days);
// Week rows of one month's block (weeks begin on Sunday); 0 for no days.
int monthRowCount(const std::vector<ActivityDay>& days);
// Sunday 0 ... Saturday 6.
int weekdayIndex(const QDate& date);
// The block's cells: blanks before the first day and after the last, up to whole weeks.
std::vector<std::optional<ActivityDay>> monthCells(const ActivityMonth& month);

// 0 for no minutes, then 1 to 29, 30 to 74, 75 to 149, 150 or more.
int heatLevel(qint64 minutes);

// The summed minutes of a month block, saturating.
qint64 monthMinutes(const ActivityMonth& month);

struct Figures {
  qint64 total = 0;
  qint64 activeDays = 0;
  qint64 averagePerDay = 0;  // over active days, rounded half away from zero
  int streak = 0;            // days of at least one minute ending today
  bool operator==(const Figures&) const = default;
};
// Over all 91 days, also those of a month that is not drawn.
Figures figures(const std::vector<ActivityDay>& days);

// The cell height for the drawn months in `height` px: 6 to 16.
double cellHeight(const std::vector<ActivityMonth>& months, double height);
// Height of a month block of `rows` rows, the space after it included.
double monthBlockHeight(int rows, double cellHeight);
// The rectangle of cell `index` (row-major, seven to a row) inside its month block.
QRectF cellRect(int index, double cellHeight);

// The information line without a hovered day: "2h 5m across 3 days".
QString totalLine(const Figures& figures);
// Minutes of the day among `days` with the date `day`; 0 when none has it.
qint64 hoveredDayMinutes(const std::vector<ActivityDay>& days, const std::optional<QDate>& day);
// "Tue, Mar 3 — 1h 5m".
QString cellTooltip(const ActivityDay& day);

}  // namespace activity

// "0 min", "59 min", "1h", "1h 1m"; a negative value gives "0 min".
QString fmtMinutes(qint64 minutes);
// "Tue, Mar 3", in English whatever the locale.
QString fmtDate(const QDate& date);
