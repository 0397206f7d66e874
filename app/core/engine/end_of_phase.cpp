/*
 * Runs the end of a timer phase as a chain of awaited steps. complete picks the guest, study or
 * break path; each path records its counts, writes state and shows a dialog, then starts the next
 * phase once the dialog closes. Every asynchronous wait goes through _awaitStep, which keeps a
 * single pending step marked by a token, and _resolveStep runs that step's continuation at most
 * once, whether it finished, hit its deadline or lost its screen. _inProgress keeps a second flow
 * from starting until _endFlow or the guest dialog's close clears it.
 */
#include "core/engine/end_of_phase.h"

#include <QPointer>

#include "core/base/diagnostics.h"
#include "core/engine/focus_engine.h"

namespace {

const QString kAnkiUnavailable = QStringLiteral("AnkiConnect stats were unavailable: ");

}  // namespace

// --- awaited steps ---

void PhaseEnd::_awaitStep(int deadlineMs, bool screenStep, const std::function<void(std::function<void()>)>& begin,
                          std::function<void(StepOutcome)> then) {
  // Each new step gets a fresh token, so a late finish or deadline from an earlier step finds a
  // different token in _resolveStep and is ignored.
  const quint64 token = ++_stepToken;
  PendingStep step;
  step.token = token;
  step.screenStep = screenStep;
  step.then = std::move(then);
  // With deadlineMs 0 no timer starts, and the step waits only on its own callback or, for a
  // screen step, on the screen going away.
  if (deadlineMs > 0)
    step.deadline = _engine._clock.startTimer(deadlineMs, false, [this, token] { _resolveStep(token, StepOutcome::timedOut); });
  // Assigning replaces any earlier pending step: its deadline timer is destroyed with it and its
  // continuation never runs.
  _pendingStep = std::move(step);
  // The step is stored before this check so _resolveStep finds its token; a screen step on an
  // unmounted engine resolves as view gone at once, and begin is never called.
  if (screenStep && !_engine.mounted()) {
    _resolveStep(token, StepOutcome::viewGone);
    return;
  }
  // The QPointer makes a finish that arrives after the engine is destroyed do nothing; a finish
  // after a newer step began is dropped by the token check.
  begin([self = QPointer<FocusEngine>(&_engine), token] {
    if (self) self->_phaseEnd._resolveStep(token, StepOutcome::done);
  });
}

void PhaseEnd::_resolveStep(quint64 token, StepOutcome outcome) {
  // The first resolution for a token clears the pending step, so a deadline, a finish and
  // screenGone may all fire and only the first one counts.
  if (!_pendingStep || _pendingStep->token != token) return;
  // The continuation is moved out and the step cleared before it runs, since the continuation may
  // start the next step and overwrite _pendingStep.
  auto then = std::move(_pendingStep->then);
  _pendingStep.reset();
  if (then) then(outcome);
}

void PhaseEnd::screenGone() {
  // Only screen steps resolve here; a service or stats step keeps waiting for its finish or
  // deadline.
  if (_pendingStep && _pendingStep->screenStep) _resolveStep(_pendingStep->token, StepOutcome::viewGone);
}

void PhaseEnd::_showModalDialog(const CompletionDialog& dialog, std::function<void(StepOutcome)> then) {
  if (_engine._native) _engine._native->bringSelfToForeground();
  _awaitStep(
      0, true, [this, dialog](std::function<void()> closed) { _engine._host->showCompletionDialog(dialog, std::move(closed)); },
      std::move(then));
}

void PhaseEnd::_consumePendingProfile(std::function<void(StepOutcome)> then) {
  // No deadline: the host's contract is to run done even when its settings write failed.
  _awaitStep(0, true, [this](std::function<void()> done) { _engine._host->consumePendingProfile(std::move(done)); },
             std::move(then));
}

void PhaseEnd::_endAnnouncedSession(std::function<void()> then) {
  StudySessionService& service = _engine._service;
  // With accepted guests the announced session is kept, and the flow continues at once without
  // broadcasting an end.
  if (service.hasAcceptedGuests()) {
    then();
    return;
  }
  // This step has a deadline and is not a screen step; its outcome only decides whether to log,
  // and the flow continues after a finish or a timeout alike.
  _awaitStep(
      FocusEngine::kServiceDeadlineMs, false,
      [&service](std::function<void()> done) { service.broadcastSessionEnd(false, std::move(done)); },
      [then = std::move(then)](StepOutcome outcome) {
        if (outcome == StepOutcome::timedOut) qbLog(QStringLiteral("[timer] the session end was not confirmed in time"));
        then();
      });
}

// --- end of phase ---

void PhaseEnd::complete(const QString& modeText) {
  // A phase end that arrives while a flow runs is dropped; the mode text is kept for the guest
  // path, which derives its stopped mode from it.
  if (_inProgress) return;
  _endingModeText = modeText;
  if (_engine._host && _engine._host->syncHostId()) {
    _showGuestWaitingDialog();
    return;
  }
  // Any mode text other than "focusBreak", including an empty one, ends a study block.
  if (modeText != QLatin1String("focusBreak")) {
    _showStudyCompleteDialog();
    return;
  }
  _finishBreak();
}

void PhaseEnd::_showGuestWaitingDialog() {
  FocusEngine& e = _engine;
  // _inProgress stays set until the waiting dialog's step resolves, by closing or by view gone.
  if (_inProgress || !e.mounted()) return;
  _inProgress = true;
  if (e._native) e._native->bringSelfToForeground();
  // The host's phase is over: stop here too, so the guard stops nudging. Files and statistics
  // stay as they are; the host's next block reaches this window through the sync.
  e._timer.mode = _endingModeText == QLatin1String("focusBreak") ? TimerMode::focusBreak : TimerMode::study;
  e._timer.remaining = 0;
  e._timer.running = false;
  e._guard.closeSpell();
  e._rebuild();
  e._updateTimerTick();
  _awaitStep(0, true, [&e](std::function<void()> closed) { e._host->showGuestWaitingDialog(std::move(closed)); },
             [this](StepOutcome) { _inProgress = false; });
}

void PhaseEnd::_finishBreak() {
  FocusEngine& e = _engine;
  // The timer is set to a stopped, full study block before any await, so the break is counted and
  // shown as over at once.
  _inProgress = true;
  e._timer.running = false;
  e._timer.mode = TimerMode::study;
  e._timer.remaining = e._modeSeconds(TimerMode::study);
  e._stats.recordBreak();
  e._stats.journalPhaseEnd(e._today(), false);
  // The review-stats start is cleared here; the restart after OK sets it to that moment.
  e._timer.ankiStartMs.reset();
  e._status = QStringLiteral("Break complete. Waiting for your paw tap.");
  e._rebuild();
  e._service.addDayCounts({.breaks = 1});
  e._updateTimerTick();

  // Steps run in order: profile, announced-session end, then sound, stats and the dialog. The
  // profile outcome is ignored, so a lost screen still reaches the dialog, which then resolves as
  // view gone and ends the flow.
  _consumePendingProfile([this, &e](StepOutcome) {
    _endAnnouncedSession([this, &e] {
      e._playFinishSound();
      e._stats.applyPhaseEnd([&e] { e.writeRuntimeState(); });
      const CompletionDialog dialog{QStringLiteral("Break complete"),
                                    {QStringLiteral("Break complete. Press OK to start your next study block.")}};
      _showModalDialog(dialog, [this, &e](StepOutcome outcome) {
        // Without a screen the flow ends with the study block left stopped.
        if (outcome == StepOutcome::viewGone || !e.mounted()) {
          _endFlow();
          return;
        }
        // The next study block runs from now, with its review-stats start set to this moment.
        e._timer = {TimerMode::study, e._modeSeconds(TimerMode::study), true, e._clock.nowMs()};
        e._startBlockCounters();
        e._status = QStringLiteral("Checking your study lane...");
        e._rebuild();
        e._updateTimerTick();
        e._broadcastCurrentSession();
        _endFlow();
        e.writeRuntimeState();
      });
    });
  });
}

void PhaseEnd::_ankiSessionStats(std::function<void(AnkiStatsResult)> done) {
  FocusEngine& e = _engine;
  if (!e._anki) {
    done(std::unexpected(QStringLiteral("AnkiConnect client is not available.")));
    return;
  }
  const qint64 studyMinutes = e._config.studyMinutes;
  // Without a recorded block start the window reaches back one full study length; for example, 25
  // minutes gives now minus 1,500,000 ms.
  const qint64 start = e._timer.ankiStartMs.value_or(e._clock.nowMs() - FocusEngine::_phaseSeconds(studyMinutes) * 1000);
  // The fallback query asks for the study minutes plus one, capped at the longest phase; 25
  // minutes asks for 26. The max keeps it at 1 when studyMinutes is zero or negative.
  const qint64 minutes = std::max<qint64>(std::min(studyMinutes, FocusEngine::kMaxPhaseSeconds / 60) + 1, 1);
  // The whole chain shares one deadline; destroying its context abandons whatever still runs.
  auto result = std::make_shared<std::optional<AnkiStatsResult>>();
  // The context is parented to the engine and deleted in the continuation, whatever the outcome.
  auto context = QPointer<QObject>(new QObject(&e));
  AnkiReviewSource* anki = e._anki;
  _awaitStep(
      FocusEngine::kAnkiDeadlineMs, false,
      [anki, start, minutes, result, context](std::function<void()> finished) {
        // The first query starts 5 s before the block start; an error, or any reviews found, ends
        // the chain there.
        anki->reviewStatsSince(start - 5000, context, [anki, minutes, result, context, finished](AnkiStatsResult first) {
          if (!first || first->total > 0) {
            *result = std::move(first);
            finished();
            return;
          }
          // The empty first result is kept as the answer in case the second query also finds
          // nothing.
          const AnkiReviewStats zero = *first;
          anki->reviewStatsForLastMinutes(minutes, context, [result, zero, finished](AnkiStatsResult second) {
            // An error from the second query wins; otherwise its result is used only when it has
            // reviews.
            if (!second) *result = std::move(second);
            else *result = second->total > 0 ? *second : zero;
            finished();
          });
        });
      },
      [result, context, done = std::move(done)](StepOutcome outcome) {
        delete context.data();
        // A finish that stored no result is reported the same way as a timeout.
        if (outcome == StepOutcome::timedOut || !result->has_value()) {
          done(std::unexpected(
              QStringLiteral("AnkiConnect did not answer within %1 s.").arg(FocusEngine::kAnkiDeadlineMs / 1000)));
          return;
        }
        done(std::move(**result));
      });
}

void PhaseEnd::_showStudyCompleteDialog() {
  if (_inProgress || !_engine.mounted()) return;
  _inProgress = true;
  // With the tracker off the block is recorded with empty stats and no summary line.
  if (!_engine._config.ankiTrackerEnabled) {
    _finishStudyBlock({}, std::nullopt);
    return;
  }
  _ankiSessionStats([this](AnkiStatsResult stats) {
    // A failure becomes a dialog line prefixed with kAnkiUnavailable, so the block is still
    // recorded and the dialog still shown.
    if (stats) _finishStudyBlock(*stats, stats->summary());
    else _finishStudyBlock({}, kAnkiUnavailable + stats.error());
  });
}

std::optional<QString> topDistractionLine(const DistractionMap& block) {
  const DistractionMap ranked = rankDistractions(block);
  // rankDistractions decides which entries count; none left means no line.
  if (ranked.empty()) return std::nullopt;
  QString line = QStringLiteral("Most distracting today: ") + ranked[0].first + QStringLiteral(" (") +
                 formatDistractionDuration(ranked[0].second);
  // One entry gives "...: X (d)."; three give "...: X (d), plus 2 others.", with only the top
  // entry named.
  if (ranked.size() == 1) return line + QStringLiteral(").");
  const auto others = qint64(ranked.size()) - 1;
  return line + QStringLiteral("), plus ") + QString::number(others) + QStringLiteral(" other") +
         (others > 1 ? QStringLiteral("s") : QString()) + QStringLiteral(".");
}

QStringList PhaseEnd::_studyCompleteLines(const std::optional<QString>& ankiSummary,
                                          const std::optional<QString>& topDistraction) {
  QStringList lines{QStringLiteral("Nice work.")};
  if (ankiSummary) lines << *ankiSummary;
  if (topDistraction) lines << *topDistraction;
  lines << QStringLiteral("Press OK to start your break.");
  return lines;
}

void PhaseEnd::_finishStudyBlock(const AnkiReviewStats& blockAnki, const std::optional<QString>& ankiSummary) {
  FocusEngine& e = _engine;
  const FocusGuard& guard = e._guard;
  const DistractionMap block = guard.sessionDistractions();
  // The block is counted as a full study length, capped by _phaseSeconds, whatever time actually
  // passed.
  const qint64 focusSeconds = FocusEngine::_phaseSeconds(e._config.studyMinutes);
  e._timer.running = false;
  e._timer.remaining = 0;
  const FocusCounts counts{.seconds = focusSeconds,
                           .studyBlocks = 1,
                           .warnings = guard.sessionWarnings(),
                           .recoveries = guard.sessionRecoveries()};
  // The same counts are recorded locally and, below, added to the service's day counts.
  e._stats.recordStudyBlock({.counts = counts, .anki = blockAnki, .distractionMillis = block}, e._today());
  e._stats.journalPhaseEnd(e._today(), true);
  e._status = QStringLiteral("Study session complete. Waiting for your paw tap.");
  e._rebuild();
  e._service.addDayCounts(counts);
  e._updateTimerTick();

  e._stats.applyPhaseEnd([&e] { e.writeRuntimeState(); });

  e._playFinishSound();
  // The finish sound repeats every kFinishRepeatMs while the flow is in progress; stop() drops the
  // timer.
  _finishRepeatTimer = e._clock.startTimer(FocusEngine::kFinishRepeatMs, true, [this] {
    if (_inProgress) _engine._playFinishSound();
  });

  const CompletionDialog dialog{QStringLiteral("Session complete"), _studyCompleteLines(ankiSummary, topDistractionLine(block))};
  _showModalDialog(dialog, [this](StepOutcome outcome) {
    // The sound stops as soon as the dialog closes, before the profile and session-end waits.
    stop();
    if (outcome == StepOutcome::viewGone || !_engine.mounted()) {
      _endFlow();
      return;
    }
    _consumePendingProfile([this](StepOutcome profiled) {
      // A done profile step moves on to the session end; only view gone ends the flow.
      if (profiled == StepOutcome::viewGone) {
        _endFlow();
        return;
      }
      _endAnnouncedSession([this] { _startBreakAfterStudy(); });
    });
  });
}

void PhaseEnd::_startBreakAfterStudy() {
  FocusEngine& e = _engine;
  // The engine may have been unmounted during the session-end wait; the break then does not start.
  if (!e.mounted()) {
    _endFlow();
    return;
  }
  // The break runs at once, with no review-stats start.
  e._timer = {TimerMode::focusBreak, e._modeSeconds(TimerMode::focusBreak), true, std::nullopt};
  e._status = QStringLiteral("Break started. Quorbi Focus is resting with you.");
  e._rebuild();
  e._updateTimerTick();
  e._broadcastCurrentSession();
  _endFlow();
  e.writeRuntimeState();
}
