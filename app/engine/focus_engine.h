#pragma once
// The focus engine of one window: the study/break timer kept in the runtime-state file, the
// settings in force, the Focus Guard, the end of each phase and the statistics files. No widgets:
// it reaches its screen through EngineHost and time through EngineClock.

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "engine/engine_clock.h"
#include "engine/engine_host.h"
#include "engine/focus_stats.h"
#include "engine/study_session_service.h"
#include "anki_connect.h"
#include "focus_config.h"
#include "native_platform.h"
#include "timer_mode.h"

struct TimerTick {
  QString text;
  double progress = 0;

  bool operator==(const TimerTick&) const = default;
};

// How the window was started: the main window, or the widget window with its arguments.
struct EngineOptions {
  bool isWidget = false;
  std::optional<TimerMode> mode;
  std::optional<qint64> remaining;
  std::optional<bool> running;
};

// What one read of the runtime-state file found (steps 1 to 4 of the read).
struct RuntimeStateRead {
  std::optional<QString> modeText;
  qint64 storedSeconds = 0;
  bool running = false;
  std::optional<qint64> deadlineMs;
  std::optional<qint64> updatedMs;
  std::optional<qint64> ankiStartMs;
  qint64 secondsLeft = 0;
};

class FocusEngine : public QObject {
  Q_OBJECT
 public:
  static constexpr int kClockIntervalMs = 200;
  static constexpr int kMonitorIntervalMs = 500;
  static constexpr int kMainConfigPollMs = 2000;
  static constexpr int kWidgetConfigPollMs = 250;
  // Phase lengths are capped so that seconds, milliseconds and deadlines never overflow.
  static constexpr qint64 kMaxPhaseSeconds = 0x7fffffff;

  // How long the end of a study block waits for Anki, and for the end of the announced session.
  static constexpr int kAnkiDeadlineMs = 10000;
  static constexpr int kServiceDeadlineMs = 10000;
  static constexpr int kFinishRepeatMs = 3000;

  // `native` and `anki` may be null and must outlive the engine.
  FocusEngine(EngineOptions options, EngineClock& clock, NativePlatform* native, StudySessionService& service,
              AnkiReviewSource* anki, QObject* parent = nullptr);
  ~FocusEngine() override;

  // The screen: while one is attached the view counts as mounted. Detaching resolves a dialog or
  // a screen step the engine waits for as "view gone".
  void attachHost(EngineHost* host);
  void detachHost();
  bool mounted() const { return _host != nullptr; }

  // The engine's share of start-up, in order: the first timer tick, the screen's fields, the
  // settings (in the main window with the reset to a full study phase and the hidden widget
  // start), totals and daily focus, the context vocabularies, then the timers. Attach the host first.
  void start();
  // The engine's share of teardown: cancels its timers.
  void stop();

  // --- timer and runtime-state file ---
  void _writeRuntimeState();
  void _readRuntimeState();
  void _tickClock();
  void _updateTimerTick();
  double _progress() const;
  QString _timerText() const { return _formatTimerText(_remaining); }
  static QString _formatTimerText(qint64 seconds);
  void _toggleTimer();
  void _broadcastCurrentSession();
  void _loadConfig();
  void _reloadConfigIfChanged();
  std::optional<QDateTime> _settingsModifiedTime() const;
  // After the screen's own settings write ("Save changes"): that write is not a change.
  void _recordSettingsWrite() { _settingsMtime = _settingsModifiedTime(); }
  void _playWarningSound();
  void _playFinishSound();
  QString _idleStatusText(TimerMode mode) const;
  // The application is being detached: the announced session counts as cancelled.
  void handleApplicationDetached();

  // Seconds of a phase of `minutes` minutes, capped.
  static qint64 _phaseSeconds(qint64 minutes);
  qint64 _modeSeconds(TimerMode mode) const;

  // Steps 1 to 4 of the read: the decoded file and the seconds left at `nowMs`, or nothing when
  // the file is missing or cannot be used.
  static std::optional<RuntimeStateRead> _decodeRuntimeState(const QByteArray& bytes, qint64 nowMs);
  QByteArray _encodeRuntimeState() const;

  // --- Focus Guard ---
  void _tickMonitor();
  // The guard watches: Focus Guard on and a running study block (or pomodoro pairing off).
  bool _guardWatches() const;

  // --- end of phase ---
  void _completeTimerFromRuntime(const QString& modeText);
  void _showStudyCompleteDialog();
  void _showGuestWaitingDialog();
  // The lines of the "Session complete" message.
  static QStringList _studyCompleteLines(const std::optional<QString>& ankiSummary,
                                         const std::optional<QString>& topDistraction);
  // "Most distracting today: ..." for a block's map; none without an entry above 0.
  static std::optional<QString> _topDistractionLine(const DistractionMap& block);
  bool completionInProgress() const { return _completionInProgress; }

  // --- statistics ---
  void _loadAllTimeStats();
  void _writeAllTimeStats();
  void _loadDailyFocus();
  void _writeDailyFocus();
  void _addDailyFocus(qint64 seconds);
  QString _todayKey() const;
  QDate _today() const;

  // --- state ---
  const EngineOptions& options() const { return _options; }
  bool isWidget() const { return _options.isWidget; }
  TimerMode mode() const { return _mode; }
  bool running() const { return _running; }
  qint64 remaining() const { return _remaining; }
  std::optional<qint64> ankiSessionStartMs() const { return _ankiSessionStartMs; }
  const QString& status() const { return _status; }
  const FocusConfig& config() const { return _config; }
  const TimerTick& timerTick() const { return _timerTick; }
  bool runtimeReady() const { return _runtimeReady; }
  qint64 appStartMs() const { return _appStartMs; }
  NativePlatform* native() const { return _native; }
  bool monitorBusy() const { return _monitorBusy; }
  std::optional<qint64> offTaskSinceMs() const { return _offTaskSince; }
  qint64 lastAlertAtMs() const { return _lastAlertAt; }
  qint64 sessionWarnings() const { return _sessionWarnings; }
  qint64 sessionRecoveries() const { return _sessionRecoveries; }
  qint64 appWarnings() const { return _appWarnings; }
  qint64 appRecoveries() const { return _appRecoveries; }
  qint64 appStudyBlocks() const { return _appStudyBlocks; }
  qint64 appBreaks() const { return _appBreaks; }
  const DistractionMap& sessionDistractions() const { return _sessionDistractions; }
  const DistractionMap& appDistractions() const { return _appDistractions; }
  const FocusStatsSnapshot& lastBlockStats() const { return _lastBlockStats; }
  const FocusStatsSnapshot& allTimeStats() const { return _allTimeStats; }
  const AnkiReviewStats& appAnkiStats() const { return _appAnkiStats; }
  const DailyFocus& dailyFocus() const { return _dailyFocus; }
  EngineClock& clock() const { return _clock; }

  // Changes made by the screen (profiles, customize overlay, reset, group study); the caller
  // then updates the tick and writes the file as its flow says.
  void setConfig(const FocusConfig& config) { _config = config; }
  void setTimerState(TimerMode mode, qint64 remaining, bool running);
  void setAnkiSessionStartMs(std::optional<qint64> ms) { _ankiSessionStartMs = ms; }
  void setStatus(const QString& status) { _status = status; }
  // Zeroes the block's counters and distractions and its last-block statistics (a new block, Reset).
  void resetBlockCounters();

 Q_SIGNALS:
  // One rebuild of the screen.
  void stateChanged();
  // A new timer text or a progress step of at least 0.0001.
  void timerTickChanged(const TimerTick& tick);

 private:
  enum class StepOutcome { done, timedOut, viewGone };
  // One awaited step of a flow: `begin` gets a callback to run when the step has finished; `then`
  // runs once, with done, timed out (after `deadlineMs` when above 0) or view gone (a screen step
  // whose host was detached).
  void _awaitStep(int deadlineMs, bool screenStep, const std::function<void(std::function<void()>)>& begin,
                  std::function<void(StepOutcome)> then);
  void _resolveStep(quint64 token, StepOutcome outcome);

  void _rebuild();
  void _ankiSessionStats(std::function<void(AnkiStatsResult)> done);
  void _finishStudyBlock(const AnkiReviewStats& blockAnki, const std::optional<QString>& ankiSummary);
  void _startBreakAfterStudy();
  void _finishBreak();
  void _showQbModalDialog(const CompletionDialog& dialog, std::function<void(StepOutcome)> then);
  void _stopFinishRepeat() { _finishRepeatTimer.reset(); }
  void _endFlow() { _stopFinishRepeat(); _completionInProgress = false; }
  // Awaits the end of the announced session unless guests were accepted into it.
  void _endAnnouncedSession(std::function<void()> then);

  EngineOptions _options;
  EngineClock& _clock;
  NativePlatform* _native;
  StudySessionService& _service;
  AnkiReviewSource* _anki;
  EngineHost* _host = nullptr;

  TimerMode _mode = TimerMode::study;
  bool _running = false;
  qint64 _remaining = 1500;
  std::optional<qint64> _ankiSessionStartMs;
  QString _status = QStringLiteral("Settle into the study nest when you are ready.");
  FocusConfig _config = FocusConfig::defaults();
  ConfigStore _configStore;
  std::optional<QDateTime> _settingsMtime;
  QString _runtimeStateFile;
  TimerTick _timerTick;
  bool _timerTickMade = false;
  std::unique_ptr<EngineTimer> _clockTimer, _monitorTimer, _configPollTimer;
  bool _runtimeReady = false;
  qint64 _appStartMs = 0;
  QString _allTimeStatsFile, _dailyFocusFile;
  DailyFocus _dailyFocus;

  bool _monitorBusy = false;
  std::optional<qint64> _offTaskSince;  // epoch ms
  qint64 _lastAlertAt = 0;              // epoch ms
  qint64 _appStudyBlocks = 0, _appBreaks = 0, _appWarnings = 0, _appRecoveries = 0;
  qint64 _sessionWarnings = 0, _sessionRecoveries = 0;
  DistractionMap _sessionDistractions, _appDistractions;
  FocusStatsSnapshot _lastBlockStats, _allTimeStats;
  AnkiReviewStats _appAnkiStats;

  bool _completionInProgress = false;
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
