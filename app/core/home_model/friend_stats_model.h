#pragma once
// What the friend statistics overlay shows of a friend's loaded history: the scope's texts and
// counters, the hero line, the stat tiles and the activity rail's days and figures. No widgets.

#include <QDate>
#include <QString>
#include <array>
#include <vector>

#include "core/home_model/activity_map.h"
#include "core/study_with_me/study_with_me_records.h"

namespace swmui {

enum class FriendStatsScope { today, week, allTime };

struct FriendScopeTexts {
  QString tab, subtitle, heroTitle;
};
FriendScopeTexts friendScopeTexts(FriendStatsScope scope);
// The counters the scope selects (the 30-day sum is never shown).
const FocusCounts& friendScopeCounts(const FriendStats& stats, FriendStatsScope scope);
// The line under the figure.
QString friendHeroLine(qint64 seconds);

// The four tiles: study blocks, breaks, nudges of the scope, and the friend's own streak.
std::array<QString, 4> friendTileValues(const FriendStats& stats, FriendStatsScope scope);

// The 91 days ending `today`, oldest first, from the friend's loaded days (absent: 0 minutes).
std::vector<ActivityDay> friendActivityDays(const FriendStats& stats, const QDate& today);
// The rail's figures over those days; the streak is the friend's own, not counted from the days.
activity::Figures friendRailFigures(const FriendStats& stats, const std::vector<ActivityDay>& days);

}  // namespace swmui
