/*
 * Derives the statistics overlay's figures from a StatsInputs snapshot of the engine's counters.
 * focusStatsForScope picks the scope: all time as stored, the last block or the running one, or
 * the app session built from block counts times the configured length plus the running block's
 * elapsed part. The daily helpers look dates up in the daily map by day key, and AnkiCardState
 * keeps a token per loading so only the latest answer is taken.
 */
#include "core/home_model/stats_figures.h"

#include <algorithm>

#include "core/engine/focus_engine.h"

QString statsScopeLabel(StatsScope scope) {
  switch (scope) {
    case StatsScope::recent: return QStringLiteral("Last block");
    case StatsScope::app: return QStringLiteral("App session");
    case StatsScope::total: return QStringLiteral("All time");
  }
  // Reached only for a value outside the three declared scopes, which gives an empty label.
  return {};
}

QString statsScopeSubtitle(StatsScope scope, bool runningStudy) {
  switch (scope) {
    case StatsScope::recent:
      return runningStudy ? QStringLiteral("Current focus block") : QStringLiteral("Most recent focus block");
    case StatsScope::app: return QStringLiteral("Since Quorbi Focus opened");
    case StatsScope::total: return QStringLiteral("Saved across app launches");
  }
  return {};
}

// All counters are copied in one call, so every scope computed from the result reflects the same
// moment.
StatsInputs StatsInputs::of(const FocusEngine& engine) {
  StatsInputs in;
  in.studyMinutes = engine.config().studyMinutes;
  in.running = engine.running();
  in.mode = engine.mode();
  in.remaining = engine.remaining();
  const FocusGuard& guard = engine.guard();
  in.sessionWarnings = guard.sessionWarnings();
  in.sessionRecoveries = guard.sessionRecoveries();
  in.sessionDistractions = guard.sessionDistractions();
  in.appWarnings = guard.appWarnings();
  in.appRecoveries = guard.appRecoveries();
  const FocusStatsStore& stats = engine.stats();
  in.appStudyBlocks = stats.appStudyBlocks();
  in.appBreaks = stats.appBreaks();
  in.appAnki = stats.appAnki();
  in.appDistractions = stats.appDistractions();
  in.lastBlock = stats.lastBlock();
  in.allTime = stats.allTime();
  return in;
}

namespace {

// The configured block length in seconds, held to the engine's phase range.
qint64 blockSeconds(qint64 minutes) {
  if (minutes <= 0) return 0;
  // Capping the minutes at the engine's maximum phase length before multiplying by 60 keeps the
  // product within that range.
  return std::min(minutes, FocusEngine::kMaxPhaseSeconds / 60) * 60;
}

}  // namespace

qint64 StatsInputs::elapsedSeconds() const {
  const qint64 length = blockSeconds(studyMinutes);
  // With 25 minutes and 600 seconds remaining, 1500 − 600 gives 900 elapsed; a remaining beyond
  // the length gives 0 and a negative one gives the full length.
  return std::clamp<qint64>(length - remaining, 0, length);
}

FocusStatsSnapshot focusStatsForScope(const StatsInputs& in, StatsScope scope) {
  const bool runningStudy = in.runningStudy();
  switch (scope) {
    case StatsScope::total: return in.allTime;
    case StatsScope::recent: {
      // Outside a running study block the recent scope is the stored last block; during one it is
      // built from the session counters, with only focus time, warnings, recoveries and
      // distractions set.
      if (!runningStudy) return in.lastBlock;
      FocusStatsSnapshot s;
      s.focusSeconds = in.elapsedSeconds();
      s.warnings = in.sessionWarnings;
      s.recoveries = in.sessionRecoveries;
      s.distractions = in.sessionDistractions;
      return s;
    }
    case StatsScope::app: {
      FocusStatsSnapshot s;
      const qint64 length = blockSeconds(in.studyMinutes);
      // Saturates rather than wraps for absurd counts.
      s.focusSeconds = in.appStudyBlocks > 0 && length > INT64_MAX / in.appStudyBlocks ? INT64_MAX
                                                                                       : in.appStudyBlocks * length;
      // Capping before adding keeps the sum at most INT64_MAX; for example 3 blocks of 1500 s plus
      // 900 s elapsed gives 5400.
      if (runningStudy) s.focusSeconds = std::min(s.focusSeconds, INT64_MAX - in.elapsedSeconds()) + in.elapsedSeconds();
      s.studyBlocks = in.appStudyBlocks;
      s.breaks = in.appBreaks;
      s.warnings = in.appWarnings;
      s.recoveries = in.appRecoveries;
      s.anki = in.appAnki;
      s.distractions = in.appDistractions;
      // During a running study block the session's positive distraction times are added on top of
      // the app-session ones.
      if (runningStudy)
        for (const auto& [key, ms] : in.sessionDistractions)
          if (ms > 0) addDistraction(s.distractions, key, ms);
      return s;
    }
  }
  return {};
}

QList<HeroFocusPart> formatHeroFocusParts(qint64 seconds) {
  const qint64 s = std::max<qint64>(seconds, 0);
  // Minutes wrap at 60 and seconds are dropped: 3725 s gives 1 and 2, shown as "1h 2m"; 59 s gives
  // "0m".
  const qint64 h = s / 3600, m = (s / 60) % 60;
  if (h == 0) return {{false, QString::number(m)}, {true, QStringLiteral("m")}};
  return {{false, QString::number(h)}, {true, QStringLiteral("h ")}, {false, QString::number(m)}, {true, QStringLiteral("m")}};
}

qint64 dailySeconds(const DailyFocus& daily, const QDate& date) {
  const QString key = dayKey(date);
  // Linear search over the entries; the first one with the day's key wins.
  for (const auto& [k, v] : daily)
    if (k == key) return v;
  return 0;
}

std::optional<QString> focusDeltaVsYesterday(const DailyFocus& daily, const QDate& today) {
  const qint64 t = dailySeconds(daily, today), y = dailySeconds(daily, today.addDays(-1));
  // Two empty days give none, so focusDeltaLine falls back to its "No focus yet today" text.
  if (t == 0 && y == 0) return std::nullopt;
  // In 128 bits, so that no count in the file can overflow; truncated toward zero.
  const auto d = qint64((__int128(t) - __int128(y)) / 60);
  // The division truncates toward zero, so 90 s more than yesterday gives +1m, 59 s more gives 0
  // and reads "same as yesterday", and 90 s less gives −1m.
  if (d == 0) return QStringLiteral("same as yesterday");
  return (d > 0 ? QStringLiteral("+") + QString::number(d) : QStringLiteral("\u2212") + QString::number(-d)) +
         QStringLiteral("m vs yesterday");
}

QString focusDeltaLine(const DailyFocus& daily, const QDate& today) {
  return focusDeltaVsYesterday(daily, today).value_or(QStringLiteral("No focus yet today"));
}

// Counts back from today while each day has at least one second, stopping at the first empty day
// or at kDailyDaysKept days; today at 0 gives 0 even when yesterday has time.
int focusStreakDays(const DailyFocus& daily, const QDate& today) {
  int days = 0;
  while (days < kDailyDaysKept && dailySeconds(daily, today.addDays(-days)) >= 1) ++days;
  return days;
}

QString streakTileText(int days) { return days == 0 ? QStringLiteral("0") : QString::number(days) + QStringLiteral("d"); }

std::vector<qint64> last7DaySeconds(const DailyFocus& daily, const QDate& today) {
  std::vector<qint64> out;
  // i runs from 6 down to 0, so index 0 is six days ago and index 6 is today.
  for (int i = 6; i >= 0; --i) out.push_back(dailySeconds(daily, today.addDays(-i)));
  return out;
}

std::vector<DistractionRow> topDistractionRows(const FocusStatsSnapshot& snapshot) {
  const DistractionMap top = snapshot.topDistractions();
  std::vector<DistractionRow> rows;
  // Each fraction is taken against the first row's time, so a positive first row gives 1.0; a
  // first row of 0 ms gives 0 for every row.
  const qint64 first = top.empty() ? 0 : top.front().second;
  for (size_t i = 0; i < top.size() && i < 5; ++i) {
    const auto& [key, ms] = top[i];
    rows.push_back({int(i) + 1, key, formatDistractionDuration(ms), first > 0 ? double(ms) / double(first) : 0.0});
  }
  return rows;
}

QString totalOffTaskText(const FocusStatsSnapshot& snapshot) {
  return QStringLiteral("Total off-task: ") + formatDistractionDuration(snapshot.totalDistractionMillis());
}

QString ankiTimePerCardText(const AnkiReviewStats& stats) {
  // A total below 1 shows a dash instead of dividing by zero; 30000 ms over 12 cards gives "2.5
  // sec".
  if (stats.total < 1) return QStringLiteral("\u2014");
  return QString::number(double(stats.durationMs) / double(stats.total) / 1000.0, 'f', 1) + QStringLiteral(" sec");
}

// --- Anki card ---

quint64 AnkiCardState::begin(bool trackerOn) {
  // A new loading clears only the done flag; the last figures and the failure flag stay, so the
  // body goes on showing them until this loading answers.
  _trackerOn = trackerOn;
  _currentDone = false;
  return ++_token;
}

bool AnkiCardState::complete(quint64 token, const AnkiStatsResult& result) {
  // An answer for an older token, or one arriving while the tracker is off, is refused and leaves
  // the state as it was.
  if (token != _token || !_trackerOn) return false;
  _currentDone = true;
  // A failure keeps the earlier figures; only a success replaces them.
  _lastFailed = !result.has_value();
  if (result) _stats = *result;
  return true;
}

AnkiCardState::Body AnkiCardState::body() const {
  if (!_trackerOn) return Body::off;
  // "Checking" shows only while the current loading is pending and no figures have ever arrived;
  // with earlier figures, the tiles or the failure stay shown.
  if (!_currentDone && !_stats) return Body::checking;
  if (_lastFailed) return Body::unavailable;
  return Body::tiles;
}
