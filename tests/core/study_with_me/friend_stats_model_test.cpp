// What the friend statistics overlay takes from a friend's loaded history.
#include <gtest/gtest.h>

#include "core/home_model/friend_stats_model.h"
#include "qt_printers.h"

using namespace swmui;

namespace {

// A fixed "today" so that day keys, the seven-day window and the all-time window do not depend on
// when the test runs.
const QDate kToday(2026, 3, 10);

// Wraps the per-day counts, keyed by dayKey, into the stats the overlay reads, measured from
// kToday.
FriendStats history(const QMap<QString, FocusCounts>& days) { return FriendStats::fromDailyMap(days, kToday); }

TEST(FriendStatsModel, ScopeSelectsItsCountsAndTexts) {
  // Today, six days ago (in the week) and forty days ago (all time only).
  const FriendStats s = history({{dayKey(kToday), {1500, 1, 1, 2, 0}},
                                 {dayKey(kToday.addDays(-6)), {3600, 2, 1, 0, 0}},
                                 {dayKey(kToday.addDays(-40)), {600, 1, 0, 5, 0}}});
  struct Case {
    FriendStatsScope scope;
    const char* subtitle;
    const char* heroTitle;
    qint64 seconds;
    std::array<QString, 4> tiles;
  };
  // Week sums today and six days ago (1500 + 3600 = 5100); all time adds the day forty days back
  // (5100 + 600 = 5700). The first three tiles add their counts over the same days in the same
  // way, while the last tile reads "1d" in every scope.
  const Case cases[] = {
      {FriendStatsScope::today, "Today's tracked sessions", "FOCUS TIME \u2014 TODAY", 1500, {"1", "1", "2", "1d"}},
      {FriendStatsScope::week, "Last 7 days of tracked sessions", "FOCUS TIME \u2014 THIS WEEK", 5100,
       {"3", "2", "2", "1d"}},
      {FriendStatsScope::allTime, "All tracked sessions ever", "FOCUS TIME \u2014 ALL TIME", 5700,
       {"4", "2", "7", "1d"}},
  };
  for (const Case& c : cases) {
    // Subtitle and hero title depend only on the scope, not on the history.
    EXPECT_EQ(friendScopeTexts(c.scope).subtitle, QString::fromUtf8(c.subtitle));
    EXPECT_EQ(friendScopeTexts(c.scope).heroTitle, QString::fromUtf8(c.heroTitle));
    EXPECT_EQ(friendScopeCounts(s, c.scope).seconds, c.seconds);
    EXPECT_EQ(friendTileValues(s, c.scope), c.tiles);
  }
  // A count of 1 picks the tracked line and 0 the empty one.
  EXPECT_EQ(friendHeroLine(1), "Tracked from their daily focus");
  EXPECT_EQ(friendHeroLine(0), "No focus tracked");
  // No focus today: the streak tile reads "0".
  EXPECT_EQ(friendTileValues(history({}), FriendStatsScope::today)[3], "0");
}

TEST(FriendStatsModel, RailDaysRoundSecondsAndTakeTheFriendsStreak) {
  // Day minutes round at the half minute: 29 s gives 0, 30 s gives 1 and 5400 s gives 90. The day
  // 91 back falls outside the rail.
  FriendStats s = history({{dayKey(kToday), {29, 0, 0, 0, 0}},
                           {dayKey(kToday.addDays(-1)), {30, 0, 0, 0, 0}},
                           {dayKey(kToday.addDays(-2)), {5400, 0, 0, 0, 0}},
                           {dayKey(kToday.addDays(-91)), {6000, 0, 0, 0, 0}}});  // outside the 91 days
  // Set by hand so the rail figures can be shown to copy it rather than work it out from the days.
  s.streak = 12;
  const auto days = friendActivityDays(s, kToday);
  ASSERT_EQ(days.size(), 91u);
  // The rail runs oldest first, from 90 days back to today, so index 90 is today.
  EXPECT_EQ(days.front().date, kToday.addDays(-90));
  EXPECT_EQ(days.back().date, kToday);
  EXPECT_EQ(days[90].minutes, 0);  // 29 s
  EXPECT_EQ(days[89].minutes, 1);  // 30 s
  EXPECT_EQ(days[88].minutes, 90);
  const activity::Figures f = friendRailFigures(s, days);
  // Total is 0 + 1 + 90 = 91 minutes. Today's 29 s rounds to zero minutes, so only two days count
  // as active, and 91 / 2 = 45.5 gives 46.
  EXPECT_EQ(f.total, 91);
  EXPECT_EQ(f.activeDays, 2);
  EXPECT_EQ(f.averagePerDay, 46);  // 45.5 rounds up
  EXPECT_EQ(f.streak, 12);         // the friend's own, although today has no minute
  // An empty history still yields 91 zero days and a readable total line.
  EXPECT_EQ(activity::totalLine(friendRailFigures(history({}), friendActivityDays(history({}), kToday))),
            "0 min across 0 days");
}

}  // namespace
