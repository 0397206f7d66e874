// Statistics records, the totals and daily formats and their helpers.

#include <gtest/gtest.h>

#include "core/engine/focus_stats.h"
#include "engine_rig.h"
#include "hostile_json.h"

namespace {

TEST(Stats, DistractionDurationText) {
  // Durations round to the nearest second, half up: 400 ms shows "<1s" and 500 ms shows "1s". A
  // minute or more drops to minutes and seconds, so 59500 ms rounds to 60 s and shows "1m". From
  // an hour up the seconds are dropped: 5459000 ms is 1 h 30 m 59 s and still shows "1h 30m". A
  // negative duration reads as under a second.
  const std::pair<qint64, const char*> cases[] = {
      {0, "<1s"},        {400, "<1s"},         {500, "1s"},         {59400, "59s"},  {59500, "1m"},
      {90000, "1m 30s"}, {3599400, "59m 59s"}, {3600000, "1h"},     {5430000, "1h 30m"},
      {5459000, "1h 30m"}, {-800, "<1s"},
  };
  for (const auto& [ms, text] : cases) EXPECT_EQ(formatDistractionDuration(ms), QString::fromUtf8(text)) << ms;
}

TEST(Stats, LenientIntegers) {
  // Integer text is accepted and doubles truncate toward zero, so 12.9 gives 12 and -12.9 gives
  // -12. Null, booleans, non-numeric text and fractional text give 0. Values beyond the qint64
  // range, whether a huge double or the largest unsigned 64-bit value, saturate at the qint64
  // maximum rather than wrapping.
  const std::pair<Json, qint64> cases[] = {
      {Json(120), 120}, {Json("120"), 120}, {Json(12.9), 12}, {Json(-12.9), -12}, {Json("abc"), 0},
      {Json(nullptr), 0}, {Json(true), 0}, {Json("12.5"), 0}, {Json(1e300), std::numeric_limits<qint64>::max()},
      {Json(std::uint64_t(18446744073709551615ull)), std::numeric_limits<qint64>::max()},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(intJson(value), expected) << value.dump();
}

TEST(Stats, SnapshotReadsLenientlyAndWritesInOrder) {
  // Each field falls back on its own. An array where the anki object belongs gives default counts.
  // In distractions, entries that come out zero, negative or non-numeric are dropped, while text
  // "700" is kept and 1.9 truncates to 1.
  const auto snapshot = FocusStatsSnapshot::fromJson(*parseJson(R"({
    "focus_seconds": "120", "study_blocks": 2.7, "breaks": "abc", "anki": [1],
    "distractions": {"A": 500, "B": 0, "C": -5, "D": "x", "E": "700", "F": 1.9}})"));
  EXPECT_EQ(snapshot.focusSeconds, 120);
  EXPECT_EQ(snapshot.studyBlocks, 2);
  EXPECT_EQ(snapshot.breaks, 0);
  EXPECT_EQ(snapshot.anki, AnkiReviewStats{});
  EXPECT_EQ(snapshot.distractions, (DistractionMap{{"A", 500}, {"E", 700}, {"F", 1}}));
  EXPECT_TRUE(FocusStatsSnapshot::fromJson(*parseJson(R"({"distractions": {}})")).distractions.empty());

  // toJson writes every field in a fixed order, including warnings, recoveries and the nested anki
  // counts that the input never gave.
  EXPECT_EQ(jsonIndented(snapshot.toJson()),
            "{\n  \"focus_seconds\": 120,\n  \"study_blocks\": 2,\n  \"breaks\": 0,\n  \"warnings\": 0,\n"
            "  \"recoveries\": 0,\n  \"anki\": {\n    \"total\": 0,\n    \"again\": 0,\n    \"hard\": 0,\n"
            "    \"good\": 0,\n    \"easy\": 0,\n    \"duration_ms\": 0\n  },\n  \"distractions\": {\n"
            "    \"A\": 500,\n    \"E\": 700,\n    \"F\": 1\n  }\n}");
}

TEST(Stats, AddAndRank) {
  FocusStatsSnapshot s;
  s.distractions = {{"A", 100}, {"B", 300}};
  // Adding an empty delta leaves the distractions unchanged.
  const auto same = s.add({});
  EXPECT_EQ(same.distractions, s.distractions);
  const auto more = s.add({.counts = {.seconds = 60, .studyBlocks = 1},
                           .anki = {1, 1, 0, 0, 0, 10},
                           .distractionMillis = {{"A", 200}, {"C", 300}, {"D", 0}, {"E", -1}}});
  EXPECT_EQ(more.focusSeconds, 60);
  EXPECT_EQ(more.anki.total, 1);
  EXPECT_EQ(more.distractions, (DistractionMap{{"A", 300}, {"B", 300}, {"C", 300}}));
  EXPECT_EQ(more.totalDistractionMillis(), 900);
  EXPECT_EQ(more.topDistractions(), (DistractionMap{{"A", 300}, {"B", 300}, {"C", 300}}));
  s.distractions = {{"A", 100}, {"B", 0}, {"C", 900}};
  // topDistractions puts the larger value first and drops zero-valued entries. The equal values
  // above still come out in key order.
  EXPECT_EQ(s.topDistractions(), (DistractionMap{{"C", 900}, {"A", 100}}));
  EXPECT_TRUE(FocusStatsSnapshot{}.topDistractions().empty());
}

TEST(Stats, DistractionKeysSurviveTheTotalsFile) {
  FocusStatsSnapshot s;
  // These keys carry quotes, backslashes, control characters, a tab, a newline and a character
  // outside the BMP. Writing with jsonIndented and parsing back must give an equal snapshot.
  s.distractions = {{QStringLiteral("Chrome \u00C2\u00B7 a.example"), 500},
                    {QStringLiteral("say \"hi\""), 1000},
                    {QStringLiteral("C:\\tools\\x"), 1500},
                    {QStringLiteral("tab\tnew\nline\x01"), 2000},
                    {QStringLiteral("\u00E9\u6F22\U0001F600"), 2500}};
  const auto back = parseJson(jsonIndented(s.toJson()));
  ASSERT_TRUE(back);
  EXPECT_EQ(FocusStatsSnapshot::fromJson(*back), s);
}

TEST(Daily, PruningKeepsTheLast95DaysInOrder) {
  const QDate today(2026, 3, 7);
  // The window counts back 94 days from today, inclusive. Ending on 2026-03-07, it starts on
  // 2025-12-03.
  const QStringList keys = recentDayKeys(95, today);
  ASSERT_EQ(keys.size(), 95);
  EXPECT_EQ(keys.front(), QStringLiteral("2025-12-03"));
  EXPECT_EQ(keys.back(), QStringLiteral("2026-03-07"));
  // Years are zero-padded to four digits, so keys sort as text.
  EXPECT_EQ(dayKey(QDate(987, 1, 2)), QStringLiteral("0987-01-02"));

  const auto map = dailyFocusFromJson(*parseJson(R"({"2026-03-07": 60, "2025-12-02": 1, "2025-12-03": "3600",
      "not a date": 5, "2026-03-01": 36.5, "2026-03-02": "x", "2026-03-03": true})"),
                                      today);
  // 2025-12-02 falls outside the window. A key that is not a date, a fraction, non-numeric text
  // and a boolean are all dropped, while "3600" as text is kept. The output lists the newest day
  // first.
  EXPECT_EQ(map, (DailyFocus{{"2026-03-07", 60}, {"2025-12-03", 3600}}));
  EXPECT_EQ(jsonIndented(dailyFocusToJson(map)), "{\n  \"2026-03-07\": 60,\n  \"2025-12-03\": 3600\n}");
}

TEST(StatsFiles, HostileTotalsDailyAndJournalFilesAreNotUsed) {
  const QByteArray goodTotals = R"({"focus_seconds": 60})", goodDaily = R"({"2026-03-07": 60})";
  const QDate today(2026, 3, 7);
  // Each hostile variant gets a fresh home, so a file set aside in one round cannot reach the
  // corrupt-file count of the next.
  for (const HostileText& c : hostileVariants(goodTotals)) {
    SCOPED_TRACE(c.name);
    TempHome home;
    home.initStorage();
    FocusStatsStore store(StoragePaths::allTimeStatsFile(), StoragePaths::dailyFocusFile(), StoragePaths::phaseEndJournalFile());
    EngineRig::write(StoragePaths::allTimeStatsFile(), c.bytes);
    EngineRig::write(StoragePaths::dailyFocusFile(), c.bytes);
    // A rejected file leaves the store empty instead of partly filled.
    EXPECT_FALSE(store.loadAllTime());
    EXPECT_FALSE(store.loadDaily(today));
    EXPECT_EQ(store.allTime(), FocusStatsSnapshot{});
    EXPECT_TRUE(store.daily().empty());
    // A damaged journal finishes nothing and is kept aside.
    EngineRig::write(StoragePaths::allTimeStatsFile(), goodTotals);
    EngineRig::write(StoragePaths::dailyFocusFile(), goodDaily);
    EngineRig::write(StoragePaths::phaseEndJournalFile(), c.bytes);
    EXPECT_FALSE(store.finishPendingPhaseEnd());
    EXPECT_EQ(EngineRig::read(StoragePaths::allTimeStatsFile()), goodTotals);
    EXPECT_EQ(EngineRig::read(StoragePaths::dailyFocusFile()), goodDaily);
    EXPECT_FALSE(QFile::exists(StoragePaths::phaseEndJournalFile()));
    // The damaged journal is renamed aside exactly once, leaving no journal for a later start to
    // retry.
    EXPECT_EQ(QDir(StoragePaths::baseFolder()).entryList({"vizez_avu_phase_end.json.corrupt-*"}).size(), 1);
  }
}

// Folders where the totals, the daily file and the timer state belong: a whole block still lands in
// the files, and each folder is kept aside with what it holds.
TEST(StatsFiles, FoldersInTheFilesPlacesAreKeptAsideAndTheBlockCounted) {
  EngineRig rig;
  const QStringList files{StoragePaths::allTimeStatsFile(), StoragePaths::dailyFocusFile(),
                          StoragePaths::runtimeStateFile()};
  // Each data-file path is a directory holding a file, so a plain write to that path cannot
  // succeed until the directory is moved away.
  for (const QString& file : files) EngineRig::write(file + "/inside.txt", "kept");
  rig.engine->start();
  rig.engine->toggle();
  // 1500 s is the default study block. The extra 400 ms lets the clock tick past the deadline, so
  // the phase end and its dialog happen.
  rig.clock.advance(1500 * 1000 + 400);
  ASSERT_EQ(rig.host.dialogs.size(), 1u);
  for (const QString& file : files) {
    SCOPED_TRACE(file.toStdString());
    EXPECT_EQ(readDataFile(file).state, DataFileState::Valid);
    const QStringList aside = QDir(StoragePaths::baseFolder()).entryList({QFileInfo(file).fileName() + ".corrupt-*"});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(EngineRig::read(StoragePaths::baseFolder() + "/" + aside[0] + "/inside.txt"), "kept");
  }
  EXPECT_EQ(jsonread::integer(jsonField(readDataFile(StoragePaths::allTimeStatsFile()).value, "focus_seconds"), 0), 1500);
}

TEST(Stats, CountersSaturateInsteadOfWrapping) {
  constexpr qint64 kMax = std::numeric_limits<qint64>::max();
  // Each value starts at or beyond the qint64 limits. Adding to the maximum stays at the maximum,
  // and warnings at max minus 1 plus 5 also cap there. Recoveries read as the minimum and gain
  // only the one added, giving min + 1.
  const auto totals = parseJson(R"({"focus_seconds": 9223372036854775807, "study_blocks": 18446744073709551615,
      "breaks": 1e300, "warnings": 9223372036854775806, "recoveries": -9223372036854775808,
      "distractions": {"Game": 9223372036854775807, "Mail": 9223372036854775807}})");
  ASSERT_TRUE(totals);
  const FocusStatsSnapshot s = FocusStatsSnapshot::fromJson(*totals).add(
      {.counts = {.seconds = 1500, .studyBlocks = 1, .breaks = 1, .warnings = 5, .recoveries = 1},
       .distractionMillis = {{"Game", 500}}});
  EXPECT_EQ(s.focusSeconds, kMax);
  EXPECT_EQ(s.studyBlocks, kMax);
  EXPECT_EQ(s.breaks, kMax);
  EXPECT_EQ(s.warnings, kMax);
  EXPECT_EQ(s.recoveries, std::numeric_limits<qint64>::min() + 1);
  EXPECT_EQ(distractionValue(s.distractions, "Game"), kMax);
  // Two distractions each at the maximum would overflow when summed, so the total saturates as
  // well.
  EXPECT_EQ(s.totalDistractionMillis(), kMax);

  TempHome home;
  home.initStorage();
  EngineRig::write(StoragePaths::dailyFocusFile(), R"({"2026-03-07": 9223372036854775807})");
  FocusStatsStore store(StoragePaths::allTimeStatsFile(), StoragePaths::dailyFocusFile(), StoragePaths::phaseEndJournalFile());
  ASSERT_TRUE(store.loadDaily(QDate(2026, 3, 7)));
  // The daily store saturates the same way: the maximum plus 1500 stays the maximum.
  store.addDailyFocus(1500, QDate(2026, 3, 7));
  EXPECT_EQ(store.daily(), (DailyFocus{{"2026-03-07", kMax}}));
}

TEST(Daily, AddingFocusPrunesAndAddsToToday) {
  TempHome home;
  home.initStorage();
  EngineRig::write(StoragePaths::dailyFocusFile(), R"({"2026-03-07": 100})");
  FocusStatsStore store(StoragePaths::allTimeStatsFile(), StoragePaths::dailyFocusFile(), StoragePaths::phaseEndJournalFile());
  const QDate today(2026, 3, 7);
  ASSERT_TRUE(store.loadDaily(today));
  // Zero and negative seconds change nothing.
  store.addDailyFocus(0, today);
  store.addDailyFocus(-5, today);
  EXPECT_EQ(store.daily(), (DailyFocus{{"2026-03-07", 100}}));
  store.addDailyFocus(50, today);
  EXPECT_EQ(store.daily(), (DailyFocus{{"2026-03-07", 150}}));
  // Some 95 days later the old day falls out.
  store.addDailyFocus(10, QDate(2026, 6, 10));
  EXPECT_EQ(store.daily(), (DailyFocus{{"2026-06-10", 10}}));
}

}  // namespace
