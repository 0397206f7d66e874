#pragma once
// The figures of the statistics overlay: the scope's statistics, the focus-time figure, the
// line against yesterday, the streak, the top distractions and the Anki card's state.

#include <QDate>
#include <QList>
#include <QString>
#include <optional>
#include <vector>

#include "core/anki/anki_connect.h"
#include "core/engine/focus_stats.h"
#include "core/engine/timer_mode.h"

class FocusEngine;

enum class StatsScope { recent, app, total };

QString statsScopeLabel(StatsScope scope);
// The subtitle under the title and in the Anki card.
QString statsScopeSubtitle(StatsScope scope, bool runningStudy);

// What the scopes are computed from: the engine's counters at one moment.
struct StatsInputs {
  qint64 studyMinutes = 25;
  bool running = false;
  TimerMode mode = TimerMode::study;
  qint64 remaining = 0;
  qint64 sessionWarnings = 0, sessionRecoveries = 0;
  DistractionMap sessionDistractions;
  qint64 appStudyBlocks = 0, appBreaks = 0, appWarnings = 0, appRecoveries = 0;
  AnkiReviewStats appAnki;
  DistractionMap appDistractions;
  FocusStatsSnapshot lastBlock, allTime;

  static StatsInputs of(const FocusEngine& engine);
  bool runningStudy() const { return running && mode == TimerMode::study; }
  // The elapsed part of the running block at the configured length.
  qint64 elapsedSeconds() const;
};

// The statistics of a scope. Every focus time counts blocks at the length configured now.
FocusStatsSnapshot focusStatsForScope(const StatsInputs& in, StatsScope scope);

// One piece of a focus-time figure: a number ("1", "25") or a unit ("h ", "m").
struct HeroFocusPart {
  bool isUnit = false;
  QString text;
  bool operator==(const HeroFocusPart&) const = default;
};
// "25m", or "1h 0m" from an hour on.
QList<HeroFocusPart> formatHeroFocusParts(qint64 seconds);

// Seconds of a day in the daily map (0 when absent).
qint64 dailySeconds(const DailyFocus& daily, const QDate& date);
// "+25m vs yesterday", "\u22123m vs yesterday", "same as yesterday"; none when both days are empty.
std::optional<QString> focusDeltaVsYesterday(const DailyFocus& daily, const QDate& today);
// The line under the figure.
QString focusDeltaLine(const DailyFocus& daily, const QDate& today);
// Days with at least one focused second, counted back from today (0 when today has none), at most 95.
int focusStreakDays(const DailyFocus& daily, const QDate& today);
// The streak tile: "0", else "12d".
QString streakTileText(int days);
// The seven days ending today, oldest first.
std::vector<qint64> last7DaySeconds(const DailyFocus& daily, const QDate& today);

// One row of the top-distractions card.
struct DistractionRow {
  int rank = 0;
  QString key;
  QString duration;
  double fraction = 0;  // of the first row's time
  bool operator==(const DistractionRow&) const = default;
};
// The first five entries, largest first.
std::vector<DistractionRow> topDistractionRows(const FocusStatsSnapshot& snapshot);
// "Total off-task: 3m 5s".
QString totalOffTaskText(const FocusStatsSnapshot& snapshot);

// "—" without cards, else the seconds per card with one decimal and " sec".
QString ankiTimePerCardText(const AnkiReviewStats& stats);

// The Anki card follows the latest loading only: an answer to an older one is dropped, a failure
// stays shown until a later loading completes, and the last good figures stay while a new one runs.
class AnkiCardState {
 public:
  enum class Body { off, checking, unavailable, tiles };

  // A new loading (or none when the tracker is off); gives its token.
  quint64 begin(bool trackerOn);
  // Gives whether the answer was taken (it belongs to the latest loading).
  bool complete(quint64 token, const AnkiStatsResult& result);

  Body body() const;
  // The figures the tiles show (zero when none arrived yet).
  AnkiReviewStats tiles() const { return _stats.value_or(AnkiReviewStats{}); }
  quint64 current() const { return _token; }

 private:
  quint64 _token = 0;
  bool _trackerOn = false;
  bool _currentDone = false;
  bool _lastFailed = false;
  std::optional<AnkiReviewStats> _stats;
};
