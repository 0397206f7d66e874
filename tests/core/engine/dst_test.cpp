// Day keys across the changes of summer time (run with TZ=Europe/Berlin).

#include <gtest/gtest.h>

#include "core/engine/focus_stats.h"
#include "engine_rig.h"

namespace {

TEST(DaylightSaving, DayKeysNeitherSkipNorRepeatADate) {
  ASSERT_EQ(qgetenv("TZ"), "Europe/Berlin");
  // Spring forward on 2026-03-29, fall back on 2026-10-25.
  EXPECT_EQ(recentDayKeys(3, QDate(2026, 3, 30)), (QStringList{"2026-03-28", "2026-03-29", "2026-03-30"}));
  EXPECT_EQ(recentDayKeys(3, QDate(2026, 10, 26)), (QStringList{"2026-10-24", "2026-10-25", "2026-10-26"}));

  // A block's focus counts on the local date it ends, on both sides of each change.
  struct Case {
    qint64 endMs;
    const char* day;
  };
  for (const Case c : {Case{localMs(2026, 3, 29, 0, 30), "2026-03-29"}, Case{localMs(2026, 3, 29, 23, 59, 59), "2026-03-29"},
                       Case{localMs(2026, 3, 30, 0, 0), "2026-03-30"}, Case{localMs(2026, 10, 25, 23, 30), "2026-10-25"}}) {
    SCOPED_TRACE(c.day);
    EngineRig rig({}, nullptr, c.endMs - 1500 * 1000);
    rig.engine->start();
    rig.engine->toggle();
    rig.clock.advance(1500 * 1000);
    EXPECT_EQ(rig.engine->stats().daily(), (DailyFocus{{c.day, 1500}}));
  }

  // 95 days pruned on the day after the spring change keep exactly 95 dates.
  DailyFocus map;
  for (const QString& key : recentDayKeys(120, QDate(2026, 3, 30))) map.emplace_back(key, 1);
  const DailyFocus kept = pruneDaily(map, QDate(2026, 3, 30));
  ASSERT_EQ(kept.size(), 95u);
  EXPECT_EQ(kept.front().first, QStringLiteral("2025-12-26"));
  EXPECT_EQ(kept.back().first, QStringLiteral("2026-03-30"));
}

TEST(DaylightSaving, ADeadlineAcrossTheSpringChangeCountsRealSeconds) {
  // A block started 10 minutes before the clocks jump from 02:00 to 03:00.
  EngineRig rig({}, nullptr, localMs(2026, 3, 29, 1, 50));
  rig.engine->start();
  rig.engine->toggle();
  const auto state = parseJson(TempHome::readFile(StoragePaths::runtimeStateFile()));
  EXPECT_EQ((*state)["deadline_at"], "2026-03-29T03:15:00.000");
  rig.clock.advance(20 * 60 * 1000);
  EXPECT_EQ(rig.engine->remaining(), 300);
}

}  // namespace
