// The statistics overlay's and the activity rail's figures (run with TZ=Europe/Berlin, so the
// calendar passes both changes of summer time).
#include <gtest/gtest.h>

#include "core/home_model/activity_map.h"
#include "core/home_model/stats_figures.h"
#include "qt_printers.h"

namespace {

const QDate kToday(2026, 4, 10);

DailyFocus dailyOf(std::initializer_list<std::pair<int, qint64>> daysAgoSeconds, const QDate& today = kToday) {
  DailyFocus d;
  for (const auto& [ago, seconds] : daysAgoSeconds) d.emplace_back(dayKey(today.addDays(-ago)), seconds);
  return d;
}

// Below 3600 s only truncated minutes show, so 59 s gives "0" and 3599 s gives "59". From one hour
// on, hours and minutes both show: 90061 = 25·3600 + 61 gives 25 h 1 m, with the last second
// dropped. The flag is true on the unit parts and false on the digits.
TEST(StatsFigures, HeroFigureShowsMinutesFromTheFirstHourOn) {
  using P = QList<HeroFocusPart>;
  EXPECT_EQ(formatHeroFocusParts(59), (P{{false, "0"}, {true, "m"}}));
  EXPECT_EQ(formatHeroFocusParts(3599), (P{{false, "59"}, {true, "m"}}));
  EXPECT_EQ(formatHeroFocusParts(3600), (P{{false, "1"}, {true, "h "}, {false, "0"}, {true, "m"}}));
  EXPECT_EQ(formatHeroFocusParts(90061), (P{{false, "25"}, {true, "h "}, {false, "1"}, {true, "m"}}));
}

TEST(StatsFigures, LineAgainstYesterday) {
  struct Case {
    qint64 today, yesterday;
    const char* line;
  };
  // The delta is (today − yesterday) / 60, truncated toward zero. So 30 − 0 gives 0 and reads
  // "same as yesterday", 0 − 90 = −90 gives −1, and 1500 − 1680 = −180 gives −3. Only zero on both
  // days gives "No focus yet today". INT64_MAX / 60 shows that the huge case does not overflow.
  const Case cases[] = {
      {600, 0, "+10m vs yesterday"},
      {0, 90, "\u22121m vs yesterday"},  // the minus sign, not the hyphen
      {30, 0, "same as yesterday"},
      {0, 0, "No focus yet today"},
      {1500, 1680, "\u22123m vs yesterday"},
      {120, 1, "+1m vs yesterday"},  // (120 - 1) / 60, truncated
      {INT64_MAX, 0, "+153722867280912930m vs yesterday"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Today is offset 0 and yesterday offset 1. Both entries are written even when they hold zero
    // seconds.
    EXPECT_EQ(focusDeltaLine(dailyOf({{0, c.today}, {1, c.yesterday}}), kToday), QString::fromUtf8(c.line));
  }
}

TEST(StatsFigures, StreakCountsSecondsBackFromToday) {
  // The streak walks back from today over days with any positive seconds. No focus today gives 0,
  // however full yesterday is.
  EXPECT_EQ(focusStreakDays(dailyOf({{1, 500}, {2, 500}}), kToday), 0) << "today without focus";
  // 29 s today and 1 s yesterday give 2. The missing day two ago stops the count before day three.
  EXPECT_EQ(focusStreakDays(dailyOf({{0, 29}, {1, 1}, {3, 9}}), kToday), 2) << "29 s count, a day off stops it";
  DailyFocus all;
  for (int i = 0; i < 120; ++i) all.emplace_back(dayKey(kToday.addDays(-i)), 60);
  // 120 consecutive days give 95, so the streak is capped at 95.
  EXPECT_EQ(focusStreakDays(all, kToday), 95);
  // A zero streak shows bare, and any other count gets "d" appended.
  EXPECT_EQ(streakTileText(0), "0");
  EXPECT_EQ(streakTileText(95), "95d");
  // Across the spring change (2026-03-29) every calendar date counts once.
  DailyFocus spring;
  // March 25 to 31 inclusive is seven dates, so a doubled or skipped date would change the count.
  for (int d = 25; d <= 31; ++d) spring.emplace_back(dayKey(QDate(2026, 3, d)), 5);
  EXPECT_EQ(focusStreakDays(spring, QDate(2026, 3, 31)), 7);
  // The seven values run oldest first: index 0 is six days ago and index 6 is today. The entry
  // seven days ago falls outside.
  EXPECT_EQ(last7DaySeconds(dailyOf({{0, 7}, {6, 1}, {7, 99}}), kToday), (std::vector<qint64>{1, 0, 0, 0, 0, 0, 7}));
}

// A study block is in progress: 25 configured minutes are 1500 s, and 1000 s remain, so 500 s have
// elapsed.
StatsInputs runningBlock() {
  StatsInputs in;
  in.studyMinutes = 25;
  in.running = true;
  in.mode = TimerMode::study;
  in.remaining = 1000;
  in.sessionWarnings = 2;
  in.sessionRecoveries = 1;
  in.sessionDistractions = {{"Firefox", 4000}, {"Slack", 0}};
  in.appStudyBlocks = 2;
  in.appBreaks = 1;
  in.appWarnings = 5;
  in.appRecoveries = 3;
  in.appAnki.total = 4;
  in.appDistractions = {{"Firefox", 1000}, {"Mail", 500}};
  in.lastBlock.focusSeconds = 1500;
  in.lastBlock.studyBlocks = 1;
  in.allTime.focusSeconds = 99;
  return in;
}

TEST(StatsFigures, ScopesOfARunningBlockAndOfABreak) {
  StatsInputs in = runningBlock();
  // During study, the recent scope is the current block. It has 500 s of focus, no finished block,
  // the session's warnings and no Anki figures.
  const FocusStatsSnapshot recent = focusStatsForScope(in, StatsScope::recent);
  EXPECT_EQ(recent.focusSeconds, 500) << "the elapsed part of the configured length";
  EXPECT_EQ(recent.studyBlocks, 0);
  EXPECT_EQ(recent.warnings, 2);
  EXPECT_EQ(recent.anki, AnkiReviewStats{});
  const FocusStatsSnapshot app = focusStatsForScope(in, StatsScope::app);
  // The app scope holds two finished blocks of 1500 s plus the 500 s elapsed. Distractions merge
  // by key: Firefox is 1000 + 4000, and Slack's 0 s entry does not appear.
  EXPECT_EQ(app.focusSeconds, 2 * 1500 + 500);
  EXPECT_EQ(app.warnings, 5);
  EXPECT_EQ(app.anki.total, 4);
  EXPECT_EQ(app.distractions, (DistractionMap{{"Firefox", 5000}, {"Mail", 500}}));
  EXPECT_EQ(focusStatsForScope(in, StatsScope::total).focusSeconds, 99);

  // In the break after the block, the block's distractions are already in the app's and count once.
  in.mode = TimerMode::focusBreak;
  EXPECT_EQ(focusStatsForScope(in, StatsScope::app).distractions, in.appDistractions);
  EXPECT_EQ(focusStatsForScope(in, StatsScope::app).focusSeconds, 3000);
  // In a break, the recent scope is the last block exactly as stored.
  EXPECT_EQ(focusStatsForScope(in, StatsScope::recent), in.lastBlock);
  EXPECT_EQ(statsScopeSubtitle(StatsScope::recent, true), "Current focus block");
  EXPECT_EQ(statsScopeSubtitle(StatsScope::recent, false), "Most recent focus block");

  // More time left than the configured length (the length was cut) counts nothing.
  in.mode = TimerMode::study;
  // Remaining time of 99999 s exceeds the 1500 s configured, so elapsed time is clamped to 0
  // rather than going negative.
  in.remaining = 99999;
  EXPECT_EQ(focusStatsForScope(in, StatsScope::recent).focusSeconds, 0);
}

TEST(StatsFigures, TopFiveDistractionsOfSeven) {
  FocusStatsSnapshot s;
  // The values are milliseconds: app7's 7000 shows as "7s". Rows are ranked by size, and each
  // fraction is taken against the largest row, so app3 gets 3000/7000.
  for (int i = 1; i <= 7; ++i) s.distractions.emplace_back(QString("app%1").arg(i), i * 1000);
  const auto rows = topDistractionRows(s);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0], (DistractionRow{1, "app7", "7s", 1.0}));
  EXPECT_EQ(rows[4].key, "app3");
  EXPECT_DOUBLE_EQ(rows[4].fraction, 3.0 / 7.0);
  // The total sums 1 + 2 + … + 7 = 28 s, including the two rows that are not shown.
  EXPECT_EQ(totalOffTaskText(s), "Total off-task: 28s") << "the total sums all seven";
  EXPECT_TRUE(topDistractionRows({}).empty());
}

TEST(StatsFigures, AnkiTimePerCard) {
  // With no cards the text is a dash. Otherwise the duration is divided by the cards: 25000 ms / 3
  // = 8333 ms, shown with one decimal.
  EXPECT_EQ(ankiTimePerCardText({}), "\u2014");
  AnkiReviewStats s;
  s.total = 3;
  s.durationMs = 25000;
  EXPECT_EQ(ankiTimePerCardText(s), "8.3 sec");
}

TEST(AnkiCard, OnlyTheLatestLoadingReachesTheCard) {
  // Each begin(true) hands out a ticket. complete() with any ticket but the latest returns false
  // and leaves the body unchanged.
  AnkiCardState card;
  EXPECT_EQ(card.body(), AnkiCardState::Body::off);
  const quint64 first = card.begin(true);
  EXPECT_EQ(card.body(), AnkiCardState::Body::checking);
  const quint64 second = card.begin(true);
  AnkiReviewStats late;
  late.total = 99;
  EXPECT_FALSE(card.complete(first, late)) << "an answer to an earlier scope is dropped";
  EXPECT_EQ(card.body(), AnkiCardState::Body::checking);
  AnkiReviewStats good;
  good.total = 3;
  EXPECT_TRUE(card.complete(second, good));
  EXPECT_EQ(card.body(), AnkiCardState::Body::tiles);
  EXPECT_EQ(card.tiles().total, 3);

  // A new loading keeps the last figures on screen; a failure shows until a later one completes.
  const quint64 third = card.begin(true);
  EXPECT_EQ(card.body(), AnkiCardState::Body::tiles);
  EXPECT_TRUE(card.complete(third, std::unexpected(QString("refused"))));
  EXPECT_EQ(card.body(), AnkiCardState::Body::unavailable);
  const quint64 fourth = card.begin(true);
  EXPECT_EQ(card.body(), AnkiCardState::Body::unavailable);
  EXPECT_TRUE(card.complete(fourth, AnkiReviewStats{}));
  EXPECT_EQ(card.body(), AnkiCardState::Body::tiles);
  EXPECT_EQ(card.tiles().total, 0) << "Anki without cards shows zeros, not the unavailable line";

  // begin(false) switches the card off, whatever it showed before.
  card.begin(false);
  EXPECT_EQ(card.body(), AnkiCardState::Body::off);
}

// --- activity rail ---

TEST(ActivityMap, MinutesRoundHalfAwayFromZeroIntoHeatLevels) {
  // Seconds round half away from zero: 29 → 0, 30 → 1, −90 → −2. The heat levels are 0 up to zero
  // minutes, 1 for 1–29, 2 for 30–74, 3 for 75–149 and 4 from 150 on. A negative minute count is
  // level 0.
  struct Case {
    qint64 seconds, minutes;
    int level;
  };
  const Case cases[] = {{29, 0, 0},       {30, 1, 1},       {29 * 60, 29, 1},   {30 * 60, 30, 2}, {74 * 60, 74, 2},
                        {75 * 60, 75, 3}, {149 * 60, 149, 3}, {150 * 60, 150, 4}, {-90, -2, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(activity::roundedMinutes(c.seconds), c.minutes);
    EXPECT_EQ(activity::heatLevel(c.minutes), c.level);
  }
}

TEST(ActivityMap, NinetyOneCalendarDatesAcrossBothClockChanges) {
  // The test is only meaningful in a zone with summer time, so it stops early under any other TZ.
  ASSERT_EQ(qgetenv("TZ"), "Europe/Berlin");
  // 2026-01-29 ... 2026-04-29 holds the spring change; the period reaches back into January.
  const QDate today(2026, 4, 29);
  // Ninety days before April 29 is January 29, the first of the 91 dates.
  const auto days = activity::days(dailyOf({{0, 60}, {31, 29}, {90, 3600}}, today), today);
  ASSERT_EQ(days.size(), 91u);
  // Each date follows the one before by exactly one calendar day, with no gap or repeat across the
  // clock change.
  for (size_t i = 1; i < days.size(); ++i) ASSERT_EQ(days[i - 1].date.addDays(1), days[i].date);
  EXPECT_EQ(days.front().date, QDate(2026, 1, 29));
  EXPECT_EQ(days.back(), (ActivityDay{today, 1}));
  // Index 59 is 31 days before today (90 − 31). Its 29 s round to 0 minutes.
  EXPECT_EQ(days[59].minutes, 0) << "29 s are no minute";

  // January holds only its 29th and is not drawn. April runs from the 1st up to today, the 29th.
  const auto months = activity::monthGroups(days);
  ASSERT_EQ(months.size(), 3u) << "January is not drawn";
  EXPECT_EQ(months[0].label, "February");
  EXPECT_EQ(months[2].label, "April");
  EXPECT_EQ(months[2].days.size(), 29u);
  // January's hour still counts in the figures.
  EXPECT_EQ(activity::figures(days), (activity::Figures{61, 2, 31, 1}));
  EXPECT_EQ(activity::totalLine(activity::figures(days)), "1h 1m across 2 days");

  // The autumn change (2026-10-25) neither skips nor repeats a date either.
  const auto autumn = activity::days({}, QDate(2026, 11, 2));
  // A date repeated or skipped in the zone's change of offset would give a count other than 1.
  EXPECT_EQ(std::count_if(autumn.begin(), autumn.end(), [](const ActivityDay& d) { return d.date == QDate(2026, 10, 25); }), 1);
  // The first and last dates lie 90 days apart, so the span again holds 91 dates.
  EXPECT_EQ(autumn.front().date.daysTo(autumn.back().date), 90);
}

TEST(ActivityMap, FiguresOfAnEmptyMapAndTheRailStreak) {
  const auto empty = activity::days({}, kToday);
  EXPECT_EQ(activity::figures(empty), (activity::Figures{0, 0, 0, 0}));
  EXPECT_EQ(activity::totalLine(activity::figures(empty)), "0 min across 0 days");
  for (const ActivityMonth& m : activity::monthGroups(empty)) {
    qint64 sum = 0;
    for (const ActivityDay& d : m.days) sum += d.minutes;
    EXPECT_EQ(fmtMinutes(sum), "0 min");
  }
  // The rail counts rounded minutes: 29 s today breaks it, where the stat row's streak counts it.
  EXPECT_EQ(activity::figures(activity::days(dailyOf({{0, 29}, {1, 60}}), kToday)).streak, 0);
  // Today's 30 s, yesterday's 60 s and the 100 s two days ago round to 1, 1 and 2 minutes, all
  // active, so the streak is 3.
  EXPECT_EQ(activity::figures(activity::days(dailyOf({{0, 30}, {1, 60}, {2, 100}}), kToday)).streak, 3);
  // Average over active days, rounded half away from zero: (1 + 2) / 2.
  EXPECT_EQ(activity::figures(activity::days(dailyOf({{0, 60}, {1, 120}}), kToday)).averagePerDay, 2);
  // A hovered date is looked up among the shown days. No date, or a date outside them, gives 0.
  EXPECT_EQ(activity::hoveredDayMinutes(activity::days(dailyOf({{3, 600}}), kToday), kToday.addDays(-3)), 10);
  EXPECT_EQ(activity::hoveredDayMinutes(empty, std::nullopt), 0);
  EXPECT_EQ(activity::hoveredDayMinutes(empty, QDate(2020, 1, 1)), 0);
}

// Counts from a hand-edited file: every sum stops at the top of the range, and the average is
// that of the exact sum.
TEST(ActivityMap, SumsOfHugeDaysSaturate) {
  // Every one of the 91 days holds kMax seconds. Summing their rounded minutes would overflow, so
  // the total saturates at kMax.
  constexpr qint64 kMax = std::numeric_limits<qint64>::max();
  DailyFocus daily;
  for (int ago = 0; ago < activity::kDays; ++ago) daily.emplace_back(dayKey(kToday.addDays(-ago)), kMax);
  const auto days = activity::days(daily, kToday);
  const activity::Figures f = activity::figures(days);
  EXPECT_EQ(f.total, kMax);
  EXPECT_EQ(f.activeDays, 91);
  // The exact sum divided by 91 equal days is one day's rounded minutes.
  EXPECT_EQ(f.averagePerDay, activity::roundedMinutes(kMax));
  EXPECT_EQ(activity::totalLine(f), fmtMinutes(kMax) + " across 91 days");
  for (const ActivityMonth& m : activity::monthGroups(days))
    EXPECT_EQ(activity::monthMinutes(m), qint64(m.days.size()) * activity::roundedMinutes(kMax));
  // Two days of kMax minutes each saturate to kMax.
  EXPECT_EQ(activity::monthMinutes({{{kToday.addDays(-1), kMax}, {kToday, kMax}}, "April"}), kMax);
}

// The blanks equal the first day's weekday with Sunday as 0. The rows are ceil((blanks + days) /
// 7): 6 + 31 = 37 gives 6 rows and 3 + 10 = 13 gives 2.
TEST(ActivityMap, MonthBlocksBeginOnSunday) {
  struct Case {
    QDate first;
    int days;
    int leadingBlanks, rows;
  };
  const Case cases[] = {
      {QDate(2026, 2, 1), 28, 0, 4},   // a Sunday
      {QDate(2026, 8, 1), 31, 6, 6},   // a Saturday with 31 days
      {QDate(2026, 4, 1), 10, 3, 2},   // a Wednesday, month not yet over
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first.toString().toStdString());
    ActivityMonth m;
    for (int i = 0; i < c.days; ++i) m.days.push_back({c.first.addDays(i), 0});
    const auto cells = activity::monthCells(m);
    EXPECT_EQ(activity::monthRowCount(m.days), c.rows);
    ASSERT_EQ(cells.size(), size_t(c.rows * 7));
    // The blank cells are empty optionals. The first filled cell is the month's first day.
    for (int i = 0; i < c.leadingBlanks; ++i) EXPECT_FALSE(cells[size_t(i)]);
    EXPECT_EQ(cells[size_t(c.leadingBlanks)], m.days.front());
  }
  EXPECT_EQ(activity::monthRowCount({}), 0);
}

TEST(ActivityMap, CellHeightAndGeometry) {
  std::vector<ActivityMonth> months(3);
  for (int i = 0; i < 3; ++i)
    for (int d = 0; d < 28; ++d) months[size_t(i)].days.push_back({QDate(2026, 2, 1).addDays(d), 0});  // 4 rows each
  // H − 42·3 − 3·(12 − 3) over 12 rows.
  EXPECT_DOUBLE_EQ(activity::cellHeight(months, 300), (300.0 - 126 - 27) / 12);
  EXPECT_DOUBLE_EQ(activity::cellHeight(months, 100), 6) << "a very low window stops at 6 px";
  EXPECT_DOUBLE_EQ(activity::cellHeight(months, 2000), 16) << "a tall one at 16 px";
  EXPECT_DOUBLE_EQ(activity::cellHeight({}, 300), 16);
  // The blocks fill the height the cell was chosen for.
  const double cell = activity::cellHeight(months, 300);
  // Three blocks of four rows at 12.25 px fill exactly the 300 px the cell was chosen for.
  EXPECT_DOUBLE_EQ(3 * activity::monthBlockHeight(4, cell), 300);
  const QRectF last = activity::cellRect(27, cell);
  // Index 27 = 3·7 + 6 sits in column 6 of row 3. Columns are 114/7 px wide with 3 px gaps, and
  // rows start 32 px below the block's top.
  EXPECT_DOUBLE_EQ(last.left(), 6 * (114.0 / 7 + 3));
  EXPECT_DOUBLE_EQ(last.width(), 114.0 / 7);
  EXPECT_DOUBLE_EQ(last.top(), 32 + 3 * (cell + 3));
}

TEST(ActivityMap, Formats) {
  struct Case {
    qint64 minutes;
    const char* text;
  };
  for (const Case& c : {Case{0, "0 min"}, Case{59, "59 min"}, Case{60, "1h"}, Case{61, "1h 1m"}, Case{-5, "0 min"},
                        Case{1500, "25h"}}) {
    // Under an hour the text is "N min", a whole hour count drops the minutes, and anything else
    // reads "Nh Mm". Negative counts show "0 min", and hours do not wrap at a day (1500 gives
    // "25h").
    EXPECT_EQ(fmtMinutes(c.minutes), c.text);
  }
  EXPECT_EQ(fmtDate(QDate(2026, 3, 3)), "Tue, Mar 3");
  EXPECT_EQ(fmtDate(QDate(2026, 12, 27)), "Sun, Dec 27");
  EXPECT_EQ(activity::cellTooltip({QDate(2026, 3, 3), 65}), "Tue, Mar 3 \u2014 1h 5m");
}

}  // namespace
