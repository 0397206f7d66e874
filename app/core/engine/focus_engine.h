#pragma once
// The focus engine of one window: the study/break timer kept in the runtime-state file, the
// settings in force, the Focus Guard, the end of each phase and the statistics files. No widgets:
// it reaches its screen through EngineHost and time through EngineClock.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <array>
#include <expected>
#include <memory>
#include <optional>

#include "core/anki/anki_connect.h"
#include "core/config/data_file.h"
#include "core/config/focus_config.h"
#include "core/engine/end_of_phase.h"
#include "core/engine/engine_clock.h"
#include "core/engine/engine_host.h"
#include "core/engine/focus_guard.h"
#include "core/engine/focus_stats.h"
#include "core/engine/runtime_state_file.h"
#include "core/engine/study_session_service.h"
#include "core/engine/timer_mode.h"
#include "native/native_platform.h"

class ContextIntelligence;
class QSocketNotifier;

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

class FocusEngine : public QObject {
  Q_OBJECT
 public:
  // Files are read when their folder's change events name them. While the timer runs, one beat
  // moves the clock's second and the guard's look; stopped, nothing ticks. Only where no change
  // events can be had are the files read on the timers of the fallback: the runtime state every
  // kClockIntervalMs, the settings every kMainConfigPollMs or kWidgetConfigPollMs.
  static constexpr int kBeatMs = 500;
  static constexpr int kMonitorIntervalMs = kBeatMs;
  static constexpr int kClockIntervalMs = 200;
  static constexpr int kMainConfigPollMs = 2000;
  static constexpr int kWidgetConfigPollMs = 250;
  // Phase lengths are capped so that seconds, milliseconds and deadlines never overflow.
  static constexpr qint64 kMaxPhaseSeconds = 0x7fffffff;
  static_assert(FocusProfile::kMaxMinutes * 60 <= kMaxPhaseSeconds, "every phase length typed is held exactly");

  // How long the end of a study block waits for Anki, and for the end of the announced session.
  static constexpr int kAnkiDeadlineMs = 10000;
  static constexpr int kServiceDeadlineMs = 10000;
  static constexpr int kFinishRepeatMs = 3000;

  // `native` and `anki` may be null; they, `service` and `context` must outlive the engine.
  FocusEngine(EngineOptions options, EngineClock& clock, NativePlatform* native, StudySessionService& service,
              AnkiReviewSource* anki, ContextIntelligence& context, QObject* parent = nullptr);
  ~FocusEngine() override;

  // The screen: while one is attached the view counts as mounted. Detaching resolves a dialog or
  // a screen step the engine waits for as "view gone".
  void attachHost(EngineHost* host);
  void detachHost();
  bool mounted() const { return _host != nullptr; }

  // The engine's share of start-up, in order: in the main window a phase end an earlier run
  // left unfinished, the first timer tick, the screen's fields, the
  // settings (in the main window with the reset to a full study phase and the hidden widget
  // start), totals and daily focus, the context vocabularies, then the timers. Attach the host first.
  void start();
  // The engine's share of teardown: cancels its timers.
  void stop();
  // A hidden widget window sleeps: no clock, no file read. Woken, it reads the files at once and
  // goes on.
  void setSleeping(bool sleeping);
  bool sleeping() const { return _sleeping; }

  // Start or pause (a guest leaves its group instead).
  void toggle();
  // Back to a full, stopped study phase: applies the queued profile, ends the announced session
  // unless guests were accepted into it, zeroes the block's counters and writes the file.
  void reset();
  // Group study: the timer takes a host's phase. A guest counts no block of its own, so the Anki
  // block start is cleared (an own block after the group starts its count afresh).
  void followTimer(TimerMode mode, qint64 remaining, bool running);
  // A full, stopped study phase without an Anki block start, shown and written to the file.
  void stopAtFullStudy();
  // The application is being detached: the announced session counts as cancelled (a guest's
  // group ends its own). `done` runs once the end has been sent or failed.
  void handleApplicationDetached(std::function<void()> done = {});
  // Settings changed by the screen; the caller updates the timer and writes as its flow says.
  void setConfig(const FocusConfig& config) { _config = config; }
  void writeRuntimeState();
  // Settings changed by the screen, shown at once. With `restartStoppedStudy` a stopped study
  // phase starts over at the new study length.
  void applyConfig(const FocusConfig& config, bool restartStoppedStudy);
  // Writes the settings file. With `record` the settings poll takes the new file as this window's
  // own; without, the poll reads it back like a change made elsewhere.
  std::expected<void, QString> writeConfig(bool record);
  // The idle status line for the settings in force (while the guard watches, its tick rewrites it).
  void refreshIdleStatus();
  // "Reset session": the last block's statistics, the app session's Anki figures and the
  // distractions start again; a study block in progress counts its Anki reviews from now.
  void resetStatsSession();

  static QString formatTimerText(qint64 seconds);

  bool isWidget() const { return _options.isWidget; }
  TimerMode mode() const { return _timer.mode; }
  bool running() const { return _timer.running; }
  qint64 remaining() const { return _timer.remaining; }
  std::optional<qint64> ankiSessionStartMs() const { return _timer.ankiStartMs; }
  const QString& status() const { return _status; }
  const FocusConfig& config() const { return _config; }
  const TimerTick& timerTick() const { return _timerTick; }
  qint64 appStartMs() const { return _appStartMs; }
  // The engine's time: its clock's now, and the local date of today.
  const EngineClock& clock() const { return _clock; }
  QDate today() const { return _today(); }
  bool completionInProgress() const { return _phaseEnd.inProgress(); }
  // The block's and the app session's guard counters, and the statistics of every scope.
  const FocusGuard& guard() const { return _guard; }
  const FocusStatsStore& stats() const { return _stats; }

 Q_SIGNALS:
  // One rebuild of the screen.
  void stateChanged();
  // A new timer text or a progress step of at least 0.0001.
  void timerTickChanged(const TimerTick& tick);

 private:
  friend class PhaseEnd;  // the end of a phase moves the timer on

  // Seconds of a phase of `minutes` minutes, capped.
  static qint64 _phaseSeconds(qint64 minutes);
  qint64 _modeSeconds(TimerMode mode) const;
  QString _idleStatusText(TimerMode mode) const;
  QDate _today() const { return _clock.now().date(); }

  void _rebuild();
  void _updateTimerTick();
  double _progress() const;
  std::optional<FollowedPhase> _followedPhase() const;
  // `onChange`: only when the file holds something this process has not seen.
  void _readRuntimeState(bool onChange = false);
  void _askToLeaveGroup();
  void _tickGuard();
  void _startBlockCounters();
  void _finishReset();
  void _broadcastCurrentSession();
  void _loadConfig();
  void _reloadConfigIfChanged();
  void _beat();
  void _syncTimers();
  void _onRuntimeStateEvent();
  std::optional<QDateTime> _settingsModifiedTime() const;
  void _playWarningSound();
  void _playFinishSound();

  EngineOptions _options;
  EngineClock& _clock;
  NativePlatform* _native;
  StudySessionService& _service;
  AnkiReviewSource* _anki;
  EngineHost* _host = nullptr;

  TimerState _timer;
  QString _status = QStringLiteral("Settle into the study nest when you are ready.");
  FocusConfig _config = FocusConfig::defaults();
  ConfigStore _configStore;
  std::optional<QDateTime> _settingsMtime;
  RuntimeStateFile _runtimeState;
  TimerTick _timerTick;
  bool _timerTickMade = false;
  std::unique_ptr<EngineTimer> _clockTimer, _monitorTimer, _configPollTimer, _lastLook;
  int _clockMs = 0;  // the period of _clockTimer, 0 while none runs
  DataFileWatch _settingsWatch;
  // Dropped later: a notifier may go from inside its own signal.
  struct LaterDelete {
    void operator()(QSocketNotifier* events) const;
  };
  std::unique_ptr<QSocketNotifier, LaterDelete> _runtimeEvents, _settingsEvents;
  bool _started = false;
  bool _sleeping = false;
  bool _runtimeReady = false;
  // Widget window: the group the main window follows, as the file last said, and this window's
  // pending ask to leave it. Main window: the last ask it answered.
  std::optional<FollowedPhase> _followed;
  std::optional<qint64> _leaveRequestMs;
  qint64 _appStartMs = 0;
  bool _guardBusy = false;
  // Main window: the running phase whose deadline last ended a phase, as the file showed it.
  struct EndedPhase {
    std::optional<QString> mode;
    std::optional<qint64> deadlineMs, updatedMs;
    bool operator==(const EndedPhase&) const = default;
  };
  std::optional<EndedPhase> _endedPhase;

  FocusGuard _guard;
  FocusStatsStore _stats;
  PhaseEnd _phaseEnd;
};
