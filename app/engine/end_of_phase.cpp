// The end of a study block or a break (main window), and the statistics files.

#include "data_file.h"
#include "diagnostics.h"
#include "engine/focus_engine.h"

namespace {

// Goes in front of the error text to form the dialog line shown when review counts could not be
// read.
const QString kAnkiUnavailable = QStringLiteral("AnkiConnect stats were unavailable: ");

}  // namespace

// --- awaited steps ---

void FocusEngine::_awaitStep(int deadlineMs, bool screenStep, const std::function<void(std::function<void()>)>& begin,
                             std::function<void(StepOutcome)> then) {
  // Only one step is pending at a time: the new token replaces any earlier step, whose then is
  // never called, and whose late completion or deadline finds a different token and does nothing.
  const quint64 token = ++_stepToken;
  PendingStep step;
  step.token = token;
  step.screenStep = screenStep;
  step.then = std::move(then);
  if (deadlineMs > 0)
    step.deadline = _clock.startTimer(deadlineMs, false, [this, token] { _resolveStep(token, StepOutcome::timedOut); });
  // The step is stored before begin runs, so a begin that completes at once still resolves it.
  _pendingStep = std::move(step);
  // A screen step with no mounted view resolves as viewGone right away, and begin is never called.
  if (screenStep && !mounted()) {
    _resolveStep(token, StepOutcome::viewGone);
    return;
  }
  begin([self = QPointer<FocusEngine>(this), token] {
    if (self) self->_resolveStep(token, StepOutcome::done);
  });
}

void FocusEngine::_resolveStep(quint64 token, StepOutcome outcome) {
  // Stale or repeated resolutions are ignored, so whichever of completion, deadline or viewGone
  // comes first wins, and then runs once.
  if (!_pendingStep || _pendingStep->token != token) return;
  // then is moved out and the pending step cleared before it runs, so it can start the next step
  // without this step's cleanup wiping it.
  auto then = std::move(_pendingStep->then);
  _pendingStep.reset();
  if (then) then(outcome);
}

void FocusEngine::_showQbModalDialog(const CompletionDialog& dialog, std::function<void(StepOutcome)> then) {
  if (_native) _native->bringSelfToForeground();
  // No deadline is given, so the step waits as long as the dialog stays open.
  _awaitStep(0, true, [this, dialog](std::function<void()> closed) { _host->showCompletionDialog(dialog, std::move(closed)); },
             std::move(then));
}

void FocusEngine::_endAnnouncedSession(std::function<void()> then) {
  // With accepted guests, no end is broadcast and the flow goes on at once. Otherwise it waits up
  // to kServiceDeadlineMs for the broadcast and goes on whatever the outcome, logging only a
  // timeout.
  if (_service.hasAcceptedGuests()) {
    then();
    return;
  }
  _awaitStep(
      kServiceDeadlineMs, false, [this](std::function<void()> done) { _service.broadcastSessionEnd(false, std::move(done)); },
      [then = std::move(then)](StepOutcome outcome) {
        if (outcome == StepOutcome::timedOut) qbLog(QStringLiteral("[timer] the session end was not confirmed in time"));
        then();
      });
}

// --- end of phase ---

void FocusEngine::_completeTimerFromRuntime(const QString& modeText) {
  // A second end is ignored while a completion flow is running. A window with a sync host id only
  // waits for that host; otherwise any mode text other than "focusBreak" ends a study block.
  if (_completionInProgress) return;
  _endingModeText = modeText;
  if (_host && _host->_syncHostId()) {
    _showGuestWaitingDialog();
    return;
  }
  if (modeText != QLatin1String("focusBreak")) {
    _showStudyCompleteDialog();
    return;
  }
  _finishBreak();
}

void FocusEngine::_showGuestWaitingDialog() {
  if (_completionInProgress || !mounted()) return;
  // The flag is cleared when the waiting dialog's step resolves, whatever the outcome, so the next
  // phase end can be handled.
  _completionInProgress = true;
  if (_native) _native->bringSelfToForeground();
  // The host's phase is over: stop here too, so the guard stops nudging. Files and statistics
  // stay as they are; the host's next block reaches this window through the sync.
  _mode = _endingModeText == QLatin1String("focusBreak") ? TimerMode::focusBreak : TimerMode::study;
  _remaining = 0;
  _running = false;
  _offTaskSince.reset();
  _rebuild();
  _updateTimerTick();
  _awaitStep(0, true, [this](std::function<void()> closed) { _host->showGuestWaitingDialog(std::move(closed)); },
             [this](StepOutcome) { _completionInProgress = false; });
}

void FocusEngine::_finishBreak() {
  _completionInProgress = true;
  _running = false;
  _mode = TimerMode::study;
  _remaining = _modeSeconds(TimerMode::study);
  // The break is counted locally and sent to the service before any waiting, so it is recorded
  // even if the view goes away during the dialogs.
  ++_appBreaks;
  _allTimeStats = _allTimeStats.add({.breaks = 1});
  _ankiSessionStartMs.reset();
  _status = QStringLiteral("Break complete. Waiting for your paw tap.");
  _rebuild();
  _service.addDayCounts({.breaks = 1});
  _updateTimerTick();

  // The steps run in order: pending profile, session end, sound and file writes, then the dialog;
  // each one waits for the one before.
  _awaitStep(0, true, [this](std::function<void()> done) { _host->_consumePendingProfile(std::move(done)); },
             [this](StepOutcome) {
               _endAnnouncedSession([this] {
                 _playFinishSound();
                 _writeAllTimeStats();
                 _writeRuntimeState();
                 const CompletionDialog dialog{QStringLiteral("Break complete"),
                                               {QStringLiteral("Break complete. Press OK to start your next study block.")}};
                 _showQbModalDialog(dialog, [this](StepOutcome outcome) {
                   // A gone view ends the flow without starting a study block.
                   if (outcome == StepOutcome::viewGone || !mounted()) {
                     _endFlow();
                     return;
                   }
                   _mode = TimerMode::study;
                   _remaining = _modeSeconds(TimerMode::study);
                   _running = true;
                   // The block's start time is taken here, so the review statistics for this block
                   // count from this moment.
                   _ankiSessionStartMs = _clock.nowMs();
                   resetBlockCounters();
                   _status = QStringLiteral("Checking your study lane...");
                   _rebuild();
                   _updateTimerTick();
                   _broadcastCurrentSession();
                   _endFlow();
                   _writeRuntimeState();
                 });
               });
             });
}

void FocusEngine::_ankiSessionStats(std::function<void(AnkiStatsResult)> done) {
  if (!_anki) {
    done(std::unexpected(QStringLiteral("AnkiConnect client is not available.")));
    return;
  }
  // Without a recorded start, the block is taken to have begun one full study phase ago.
  const qint64 start = _ankiSessionStartMs.value_or(_clock.nowMs() - _phaseSeconds(_config.studyMinutes) * 1000);
  // One minute more than the study length, with the length capped at kMaxPhaseSeconds/60 and the
  // result at least 1; e.g. 25 study minutes ask for the last 26 minutes.
  const qint64 minutes = std::max<qint64>(std::min(_config.studyMinutes, kMaxPhaseSeconds / 60) + 1, 1);
  // The whole chain shares one deadline; destroying its context abandons whatever still runs.
  auto result = std::make_shared<std::optional<AnkiStatsResult>>();
  auto context = QPointer<QObject>(new QObject(this));
  _awaitStep(
      kAnkiDeadlineMs, false,
      [this, start, minutes, result, context](std::function<void()> finished) {
        // The first query starts 5 s before the block. An error or a nonzero total is taken as it
        // is; zero reviews lead to a second query over the last minutes.
        _anki->reviewStatsSince(start - 5000, context, [this, minutes, result, context, finished](AnkiStatsResult first) {
          if (!first || first->total > 0) {
            *result = std::move(first);
            finished();
            return;
          }
          const AnkiReviewStats zero = *first;
          _anki->reviewStatsForLastMinutes(minutes, context, [result, zero, finished](AnkiStatsResult second) {
            // An error from the second query replaces the result; a total above zero is used;
            // otherwise the first query's zero counts stand.
            if (!second) *result = std::move(second);
            else *result = second->total > 0 ? *second : zero;
            finished();
          });
        });
      },
      [result, context, done = std::move(done)](StepOutcome outcome) {
        delete context.data();
        // An error from either query is stored as a value, so has_value() is true and done gets
        // that error; the timeout text is used only on a timeout or when no result was stored.
        if (outcome == StepOutcome::timedOut || !result->has_value()) {
          done(std::unexpected(QStringLiteral("AnkiConnect did not answer within %1 s.").arg(kAnkiDeadlineMs / 1000)));
          return;
        }
        done(std::move(**result));
      });
}

void FocusEngine::_showStudyCompleteDialog() {
  if (_completionInProgress || !mounted()) return;
  _completionInProgress = true;
  // With tracking off, the block finishes with empty review counts and no review line at all.
  if (!_config.ankiTrackerEnabled) {
    _finishStudyBlock({}, std::nullopt);
    return;
  }
  _ankiSessionStats([this](AnkiStatsResult stats) {
    if (stats) _finishStudyBlock(*stats, stats->summary());
    else _finishStudyBlock({}, kAnkiUnavailable + stats.error());
  });
}

std::optional<QString> FocusEngine::_topDistractionLine(const DistractionMap& block) {
  const DistractionMap ranked = rankDistractions(block);
  // E.g. three ranked entries give "Most distracting today: X (duration), plus 2 others."; two
  // give "plus 1 other.".
  if (ranked.empty()) return std::nullopt;
  QString line = QStringLiteral("Most distracting today: ") + ranked[0].first + QStringLiteral(" (") +
                 _formatDistractionDuration(ranked[0].second);
  if (ranked.size() == 1) return line + QStringLiteral(").");
  const auto others = qint64(ranked.size()) - 1;
  return line + QStringLiteral("), plus ") + QString::number(others) + QStringLiteral(" other") +
         (others > 1 ? QStringLiteral("s") : QString()) + QStringLiteral(".");
}

QStringList FocusEngine::_studyCompleteLines(const std::optional<QString>& ankiSummary,
                                             const std::optional<QString>& topDistraction) {
  QStringList lines{QStringLiteral("Nice work.")};
  if (ankiSummary) lines << *ankiSummary;
  if (topDistraction) lines << *topDistraction;
  lines << QStringLiteral("Press OK to start your break.");
  return lines;
}

void FocusEngine::_finishStudyBlock(const AnkiReviewStats& blockAnki, const std::optional<QString>& ankiSummary) {
  // Copied before anything changes, so the stats, the dialog and the app totals all see the same
  // distractions; only positive durations go into the app totals.
  const DistractionMap block = _sessionDistractions;
  for (const auto& [key, ms] : block)
    if (ms > 0) addDistraction(_appDistractions, key, ms);

  // The full configured phase length is credited, not a measured time.
  const qint64 focusSeconds = _phaseSeconds(_config.studyMinutes);
  _running = false;
  _remaining = 0;
  ++_appStudyBlocks;
  // Built from an empty snapshot, so it holds this block alone.
  _lastBlockStats = FocusStatsSnapshot{}.add({.focusSeconds = focusSeconds,
                                              .studyBlocks = 1,
                                              .warnings = _sessionWarnings,
                                              .recoveries = _sessionRecoveries,
                                              .anki = blockAnki,
                                              .distractionMillis = block});
  _appAnkiStats = _appAnkiStats.merge(blockAnki);
  _allTimeStats = _allTimeStats.add({.focusSeconds = focusSeconds,
                                     .studyBlocks = 1,
                                     .warnings = _sessionWarnings,
                                     .recoveries = _sessionRecoveries,
                                     .anki = blockAnki,
                                     .distractionMillis = block});
  _addDailyFocus(focusSeconds);
  _status = QStringLiteral("Study session complete. Waiting for your paw tap.");
  _rebuild();
  _service.addDayCounts({.seconds = focusSeconds,
                         .blocks = 1,
                         .warnings = _sessionWarnings,
                         .recoveries = _sessionRecoveries});
  _updateTimerTick();

  // The files are written before the dialog opens, so the block stays recorded even if the view
  // goes away while it is open.
  _writeAllTimeStats();
  _writeDailyFocus();
  _writeRuntimeState();

  _playFinishSound();
  // Repeats the finish sound every kFinishRepeatMs while the completion is in progress; resolving
  // the dialog stops it.
  _finishRepeatTimer = _clock.startTimer(kFinishRepeatMs, true, [this] {
    if (_completionInProgress) _playFinishSound();
  });

  const CompletionDialog dialog{QStringLiteral("Session complete"), _studyCompleteLines(ankiSummary, _topDistractionLine(block))};
  _showQbModalDialog(dialog, [this](StepOutcome outcome) {
    _stopFinishRepeat();
    if (outcome == StepOutcome::viewGone || !mounted()) {
      _endFlow();
      return;
    }
    _awaitStep(0, true, [this](std::function<void()> done) { _host->_consumePendingProfile(std::move(done)); },
               [this](StepOutcome profiled) {
                 // Only a gone view stops the flow here; any other outcome goes on to the session
                 // end and the break.
                 if (profiled == StepOutcome::viewGone) {
                   _endFlow();
                   return;
                 }
                 _endAnnouncedSession([this] { _startBreakAfterStudy(); });
               });
  });
}

void FocusEngine::_startBreakAfterStudy() {
  // Checked again because the view may have gone during the awaited steps.
  if (!mounted()) {
    _endFlow();
    return;
  }
  _mode = TimerMode::focusBreak;
  _remaining = _modeSeconds(TimerMode::focusBreak);
  _running = true;
  _ankiSessionStartMs.reset();
  _status = QStringLiteral("Break started. Quorbi Focus is resting with you.");
  _rebuild();
  _updateTimerTick();
  _broadcastCurrentSession();
  _endFlow();
  _writeRuntimeState();
}

// --- statistics files ---

QDate FocusEngine::_today() const { return _clock.now().date(); }

QString FocusEngine::_todayKey() const { return dayKey(_today()); }

void FocusEngine::_loadAllTimeStats() {
  const DataFileRead read = readDataFile(_allTimeStatsFile);
  // A missing or damaged file, or an unmounted view, leaves the in-memory totals as they are.
  if (read.state != DataFileState::Valid || !mounted()) return;
  _allTimeStats = FocusStatsSnapshot::fromJson(read.value);
  _rebuild();
}

void FocusEngine::_writeAllTimeStats() {
  if (auto written = writeDataFile(_allTimeStatsFile, jsonIndented(_allTimeStats.toJson())); !written)
    qbLog(QStringLiteral("[stats] totals write failed: ") + written.error());
}

void FocusEngine::_loadDailyFocus() {
  const DataFileRead read = readDataFile(_dailyFocusFile);
  if (read.state != DataFileState::Valid || !mounted()) return;
  _dailyFocus = dailyFocusFromJson(read.value, _today());
  _rebuild();
}

void FocusEngine::_writeDailyFocus() {
  // Pruned against today before writing, so the file holds only the days _pruneDaily keeps.
  if (auto written = writeDataFile(_dailyFocusFile, jsonIndented(dailyFocusToJson(_pruneDaily(_dailyFocus, _today()))));
      !written)
    qbLog(QStringLiteral("[stats] daily write failed: ") + written.error());
}

void FocusEngine::_addDailyFocus(qint64 seconds) {
  // Zero or negative seconds add nothing.
  if (seconds <= 0) return;
  DailyFocus copy = _dailyFocus;
  const QString key = _todayKey();
  bool found = false;
  // Every entry with today's key is increased, and a new entry is appended only when none matched;
  // the copy is pruned before it replaces _dailyFocus.
  for (auto& [k, v] : copy) {
    if (k == key) {
      v += seconds;
      found = true;
    }
  }
  if (!found) copy.emplace_back(key, seconds);
  _dailyFocus = _pruneDaily(copy, _today());
}
