// Day keys across the changes of summer time (run with TZ=Europe/Berlin).

#include <gtest/gtest.h>

#include "engine/focus_stats.h"
#include "engine_rig.h"

namespace {

TEST(DaylightSaving, DayKeysNeitherSkipNorRepeatADate) {
  ASSERT_EQ(qgetenv("TZ"), "Europe/Berlin");
  // Spring forward on 2026-03-29, fall back on 2026-10-25.
  EXPECT_EQ(_recentDayKeys(3, QDate(2026, 3, 30)), (QStringList{"2026-03-28", "2026-03-29", "2026-03-30"}));
  EXPECT_EQ(_recentDayKeys(3, QDate(2026, 10, 26)), (QStringList{"2026-10-24", "2026-10-25", "2026-10-26"}));

  // The engine's today follows the local calendar on both sides of each change.
  EngineRig rig({}, nullptr, localMs(2026, 3, 29, 0, 30));
  EXPECT_EQ(rig.engine->_todayKey(), QStringLiteral("2026-03-29"));
  rig.clock.set(localMs(2026, 3, 29, 23, 59, 59));
  EXPECT_EQ(rig.engine->_todayKey(), QStringLiteral("2026-03-29"));
  rig.clock.advance(1000);
  EXPECT_EQ(rig.engine->_todayKey(), QStringLiteral("2026-03-30"));
  rig.clock.set(localMs(2026, 10, 25, 23, 30));
  EXPECT_EQ(rig.engine->_todayKey(), QStringLiteral("2026-10-25"));

  // 95 days pruned on the day after the spring change keep exactly 95 dates.
  DailyFocus map;
  for (const QString& key : _recentDayKeys(120, QDate(2026, 3, 30))) map.emplace_back(key, 1);
  const DailyFocus kept = _pruneDaily(map, QDate(2026, 3, 30));
  ASSERT_EQ(kept.size(), 95u);
  EXPECT_EQ(kept.front().first, QStringLiteral("2025-12-26"));
  EXPECT_EQ(kept.back().first, QStringLiteral("2026-03-30"));
}

TEST(DaylightSaving, ADeadlineAcrossTheSpringChangeCountsRealSeconds) {
  // A block started 10 minutes before the clocks jump from 02:00 to 03:00.
  EngineRig rig({}, nullptr, localMs(2026, 3, 29, 1, 50));
  rig.engine->start();
  rig.engine->_toggleTimer();
  const auto state = parseJson(TempHome::readFile(StoragePaths::runtimeStateFile()));
  EXPECT_EQ((*state)["deadline_at"], "2026-03-29T03:15:00.000");
  rig.clock.advance(20 * 60 * 1000);
  EXPECT_EQ(rig.engine->remaining(), 300);
}

}  // namespace
