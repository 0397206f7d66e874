#pragma once
// The end of a study block or a break in the main window, and a guest's end of phase.

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "core/engine/engine_clock.h"
#include "core/engine/engine_host.h"
#include "core/engine/focus_stats.h"

class FocusEngine;

// "Most distracting today: ..." for a block's map; none without an entry above 0.
std::optional<QString> topDistractionLine(const DistractionMap& block);

// One end-of-phase flow at a time: it counts the phase, writes the files, shows the completion
// dialog and, after OK, starts the next phase on its engine's timer. Every awaited step ends by
// finishing, by its deadline or by the screen going away, so no flow is left stuck.
class PhaseEnd {
 public:
  explicit PhaseEnd(FocusEngine& engine) : _engine(engine) {}

  // The running phase ran out; `modeText` is the runtime-state file's mode.
  void complete(const QString& modeText);
  bool inProgress() const { return _inProgress; }
  // The screen went away: a step that waits on it resolves as "view gone".
  void screenGone();
  // Teardown: the finish sound stops repeating.
  void stop() { _finishRepeatTimer.reset(); }

 private:
  enum class StepOutcome { done, timedOut, viewGone };
  // One awaited step of a flow: `begin` gets a callback to run when the step has finished; `then`
  // runs once, with done, timed out (after `deadlineMs` when above 0) or view gone (a screen step
  // whose host was detached).
  void _awaitStep(int deadlineMs, bool screenStep, const std::function<void(std::function<void()>)>& begin,
                  std::function<void(StepOutcome)> then);
  void _resolveStep(quint64 token, StepOutcome outcome);

  void _showGuestWaitingDialog();
  void _showStudyCompleteDialog();
  void _ankiSessionStats(std::function<void(AnkiStatsResult)> done);
  void _finishStudyBlock(const AnkiReviewStats& blockAnki, const std::optional<QString>& ankiSummary);
  void _startBreakAfterStudy();
  void _finishBreak();
  void _showModalDialog(const CompletionDialog& dialog, std::function<void(StepOutcome)> then);
  void _consumePendingProfile(std::function<void(StepOutcome)> then);
  // Awaits the end of the announced session unless guests were accepted into it.
  void _endAnnouncedSession(std::function<void()> then);
  void _endFlow() {
    stop();
    _inProgress = false;
  }
  static QStringList _studyCompleteLines(const std::optional<QString>& ankiSummary,
                                         const std::optional<QString>& topDistraction);

  FocusEngine& _engine;
  bool _inProgress = false;
  QString _endingModeText;  // the file's mode at the last end of phase
  std::unique_ptr<EngineTimer> _finishRepeatTimer;
  struct PendingStep {
    quint64 token = 0;
    bool screenStep = false;
    std::function<void(StepOutcome)> then;
    std::unique_ptr<EngineTimer> deadline;
  };
  std::optional<PendingStep> _pendingStep;
  quint64 _stepToken = 0;
};
