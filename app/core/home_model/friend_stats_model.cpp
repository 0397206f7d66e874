/*
 * Derives what the friend statistics overlay shows from an already loaded FriendStats; nothing
 * here fetches data. The scope enum selects the tab texts and the counter set. The tiles format
 * those counters together with the friend's stored streak. The rail's days are rebuilt from the
 * friend's per-day map, and its figures reuse activity::figures with the streak replaced.
 */
#include "core/home_model/friend_stats_model.h"

#include "core/home_model/stats_figures.h"
#include "core/study_with_me/friends_model.h"

namespace swmui {

FriendScopeTexts friendScopeTexts(FriendStatsScope scope) {
  switch (scope) {
    case FriendStatsScope::today:
      return {QStringLiteral("Today"), QStringLiteral("Today's tracked sessions"),
              QStringLiteral("FOCUS TIME \u2014 TODAY")};
    case FriendStatsScope::week:
      return {QStringLiteral("This week"), QStringLiteral("Last 7 days of tracked sessions"),
              QStringLiteral("FOCUS TIME \u2014 THIS WEEK")};
    case FriendStatsScope::allTime:
      return {QStringLiteral("All time"), QStringLiteral("All tracked sessions ever"),
              QStringLiteral("FOCUS TIME \u2014 ALL TIME")};
  }
  // Reached only for a value outside the three enumerators; it then yields empty texts.
  return {};
}

const FocusCounts& friendScopeCounts(const FriendStats& stats, FriendStatsScope scope) {
  switch (scope) {
    case FriendStatsScope::today: return stats.today;
    case FriendStatsScope::week: return stats.week;
    case FriendStatsScope::allTime: return stats.allTime;
  }
  // Same fallback for an out-of-range scope: today's counters.
  return stats.today;
}

QString friendHeroLine(qint64 seconds) {
  return seconds != 0 ? QStringLiteral("Tracked from their daily focus") : QStringLiteral("No focus tracked");
}

std::array<QString, 4> friendTileValues(const FriendStats& stats, FriendStatsScope scope) {
  const FocusCounts& c = friendScopeCounts(stats, scope);
  // The streak is clamped into int range before formatting, so a negative stored value shows as 0.
  return {QString::number(c.studyBlocks), QString::number(c.breaks), QString::number(c.warnings),
          streakTileText(int(std::clamp<qint64>(stats.streak, 0, std::numeric_limits<int>::max())))};
}

std::vector<ActivityDay> friendActivityDays(const FriendStats& stats, const QDate& today) {
  std::vector<ActivityDay> days;
  days.reserve(activity::kDays);
  // Calendar dates, never instants, so a change of the clocks neither skips nor repeats a day.
  for (int n = activity::kDays - 1; n >= 0; --n) {
    const QDate date = today.addDays(-n);
    // An absent day key makes value() return a default-constructed entry, and its seconds feed
    // dayMinutes as for any other day.
    days.push_back({date, dayMinutes(stats.daily.value(dayKey(date)).seconds)});
  }
  return days;
}

activity::Figures friendRailFigures(const FriendStats& stats, const std::vector<ActivityDay>& days) {
  activity::Figures f = activity::figures(days);
  // Replaces the streak counted from the days, because the friend's history may be loaded for
  // fewer days than the streak spans.
  f.streak = int(std::clamp<qint64>(stats.streak, 0, std::numeric_limits<int>::max()));
  return f;
}

}  // namespace swmui
