#pragma once
// The Focus Guard: while a study block runs it looks at the foreground window, counts down the
// grace before a nudge, and counts warnings, recoveries and off-task time. Also the text helpers
// that name a window and the key off-task time is counted under.

#include <QString>
#include <optional>

#include "core/config/focus_config.h"
#include "core/engine/focus_stats.h"
#include "core/engine/timer_mode.h"
#include "native/native_platform.h"

class ContextIntelligence;

// " \u00C2\u00B7 ": the four-character separator between a browser's label and the site.
extern const QString kDistractionSeparator;

QString distractionKey(const ForegroundInfo& info);
QString hostFromUrl(const QString& url);
QString windowTarget(const ForegroundInfo& info);
QString prettyUrl(const QString& url);
QString windowLabel(const ForegroundInfo& info);

class FocusGuard {
 public:
  // `context` must outlive the guard.
  explicit FocusGuard(ContextIntelligence& context) : _context(context) {}

  // The guard watches: Focus Guard on and a running study block (or pomodoro pairing off).
  static bool watches(const FocusConfig& config, bool running, TimerMode mode);

  // Builds the context vocabularies (once).
  void loadVocabularies();
  // The window is allowed by the allow rules or, when it is on, by the context check.
  bool allows(const ForegroundInfo& info, const FocusConfig& config) const;

  struct Look {
    QString status;        // the status line for this window
    bool changed = false;  // the off-task spell or a counter changed
    bool warn = false;     // a warning was counted: play the warning sound
  };
  // One look at the foreground window at `nowMs`.
  Look look(const ForegroundInfo& info, bool allowed, qint64 nowMs, const FocusConfig& config);

  // An open off-task spell ends without a recovery (the guard stopped watching).
  void closeSpell() { _offTaskSince.reset(); }
  // A new study block counts its warnings, recoveries and distractions from zero.
  void startBlock();
  // "Reset session": the block's off-task time starts again; its warnings and recoveries stay.
  void clearSessionDistractions() { _sessionDistractions.clear(); }

  bool offTask() const { return _offTaskSince.has_value(); }
  qint64 sessionWarnings() const { return _sessionWarnings; }
  qint64 sessionRecoveries() const { return _sessionRecoveries; }
  qint64 appWarnings() const { return _appWarnings; }
  qint64 appRecoveries() const { return _appRecoveries; }
  // Off-task milliseconds of the current block by distraction key.
  const DistractionMap& sessionDistractions() const { return _sessionDistractions; }

 private:
  ContextIntelligence& _context;
  std::optional<qint64> _offTaskSince;  // epoch ms
  qint64 _lastAlertAt = 0;              // epoch ms
  qint64 _appWarnings = 0, _appRecoveries = 0;
  qint64 _sessionWarnings = 0, _sessionRecoveries = 0;
  DistractionMap _sessionDistractions;
};
