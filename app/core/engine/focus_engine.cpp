/*
 * Drives the focus timer for the main window or the widget window, keeping the two in step through
 * a shared runtime-state file. start loads settings and stats, and _syncTimers picks which timers
 * and file-change notifiers run. _readRuntimeState adopts the other window's timer, passes leave
 * requests between the windows and, in the main window, hands an expired phase to PhaseEnd. User
 * actions change _timer, rebuild, broadcast to the study service and write the file back, while
 * _tickGuard checks the foreground app during watched study blocks.
 */
#include "core/engine/focus_engine.h"

#include <QFileInfo>
#include <QPointer>
#include <QSocketNotifier>
#include <algorithm>
#include <cmath>
#include <exception>

#include "core/base/diagnostics.h"
#include "core/config/data_file.h"
#include "core/config/data_file_saver.h"
#include "core/config/storage_paths.h"

namespace {

const QString kChecking = QStringLiteral("Checking your study lane...");

}  // namespace

FocusEngine::FocusEngine(EngineOptions options, EngineClock& clock, NativePlatform* native,
                         StudySessionService& service, AnkiReviewSource* anki, ContextIntelligence& context,
                         QObject* parent)
    : QObject(parent),
      _options(options),
      _clock(clock),
      _native(native),
      _service(service),
      _anki(anki),
      _configStore(StoragePaths::settingsFile()),
      _runtimeState(StoragePaths::runtimeStateFile()),
      _settingsWatch(StoragePaths::settingsFile()),
      _appStartMs(clock.nowMs()),
      _guard(context),
      _stats(StoragePaths::allTimeStatsFile(), StoragePaths::dailyFocusFile(), StoragePaths::phaseEndJournalFile()),
      _phaseEnd(*this) {}

FocusEngine::~FocusEngine() { stop(); }

void FocusEngine::attachHost(EngineHost* host) { _host = host; }

void FocusEngine::detachHost() {
  // Clearing the host and then resolving any screen step lets a flow waiting on a dialog end
  // instead of waiting forever.
  _host = nullptr;
  _phaseEnd.screenGone();
}

void FocusEngine::_rebuild() {
  _syncTimers();
  if (mounted()) Q_EMIT stateChanged();
}

void FocusEngine::start() {
  // Only the main window finishes a phase end left pending in the journal.
  if (!isWidget()) _stats.finishPendingPhaseEnd();
  _timerTick = {formatTimerText(_timer.remaining), 0};
  _timerTickMade = true;
  if (_host) _host->syncControllers();
  _loadConfig();
  // Each load triggers a rebuild only when it returns true.
  if (_stats.loadAllTime()) _rebuild();
  if (_stats.loadDaily(_today())) _rebuild();
  _guard.loadVocabularies();
  // _started must be set first, because _syncTimers returns early without it.
  _started = true;
  _syncTimers();
}

void FocusEngine::stop() {
  _started = false;
  _clockTimer.reset();
  _clockMs = 0;
  _monitorTimer.reset();
  _configPollTimer.reset();
  _lastLook.reset();
  _runtimeEvents.reset();
  _settingsEvents.reset();
  _phaseEnd.stop();
}

void FocusEngine::setSleeping(bool sleeping) {
  if (_sleeping == sleeping) return;
  _sleeping = sleeping;
  // What changed while asleep: its change events wait in the watches.
  if (!sleeping && _started) {
    _reloadConfigIfChanged();
    if (_runtimeReady) _readRuntimeState();
  }
  _syncTimers();
}

void FocusEngine::_beat() {
  // The guard's look first: the beat that ends a block still counts its last half second.
  if (!isWidget() && _clockMs == kBeatMs) _tickGuard();
  if (_runtimeReady) _readRuntimeState();
}

// The timers a state needs: none while stopped (or asleep) with the files' change events at
// hand; running, the beat; without change events, or after a failed read, the fallback's reads,
// and the guard's own timer beside the clock of that period while the timer runs.
void FocusEngine::_syncTimers() {
  if (!_started) return;
  const bool awake = !_sleeping;
  // Keeps a notifier on a file's change handle: dropped while asleep or without a handle, kept if
  // it already watches the same handle, otherwise recreated and connected.
  auto follow = [this, awake](std::unique_ptr<QSocketNotifier, LaterDelete>& events, int handle,
                              void (FocusEngine::*onChange)()) {
    if (!awake || handle < 0) {
      events.reset();
      return;
    }
    if (events && events->socket() == handle) return;
    events.reset(new QSocketNotifier(handle, QSocketNotifier::Read));
    connect(events.get(), &QSocketNotifier::activated, this, onChange);
  };
  follow(_runtimeEvents, _runtimeState.changeHandle(), &FocusEngine::_onRuntimeStateEvent);
  follow(_settingsEvents, _settingsWatch.handle(), &FocusEngine::_reloadConfigIfChanged);

  // Taken before the timers change, so the stop check at the end sees the earlier state.
  const bool wasRunning = _clockMs == kBeatMs || _monitorTimer;
  int clockMs = 0;
  // Asleep, no clock runs. Awake without runtime change events, or after a failed read, the
  // fallback interval runs; otherwise the beat runs while the timer does, and nothing runs when
  // stopped, since change events alone tell of the file.
  if (awake) clockMs = !_runtimeEvents || _runtimeState.readFailed() ? kClockIntervalMs : _timer.running ? kBeatMs : 0;
  if (clockMs != _clockMs) {
    _clockMs = clockMs;
    // Replacing _clockTimer destroys the old timer, which stops it.
    _clockTimer = clockMs ? _clock.startTimer(clockMs, true, [this] { _beat(); }) : nullptr;
  }
  // The guard needs its own timer only in the main window, while running at the fallback interval,
  // where _beat does not look.
  const bool ownGuardTimer = !isWidget() && _clockMs == kClockIntervalMs && _timer.running;
  if (ownGuardTimer != bool(_monitorTimer))
    _monitorTimer = ownGuardTimer ? _clock.startTimer(kMonitorIntervalMs, true, [this] { _tickGuard(); }) : nullptr;
  // Settings are polled only when no settings notifier exists, with a different period for the
  // widget and the main window.
  const bool poll = awake && !_settingsEvents;
  if (poll != bool(_configPollTimer))
    _configPollTimer = poll ? _clock.startTimer(isWidget() ? kWidgetConfigPollMs : kMainConfigPollMs, true,
                                                [this] { _reloadConfigIfChanged(); })
                            : nullptr;
  // Stopped: the off-task spell ends with the block, and the guard looks once more a beat
  // later, as its timer did, for the idle status.
  if (wasRunning && !_timer.running && !isWidget()) {
    _guard.closeSpell();
    _lastLook = _clock.startTimer(kBeatMs, false, [this] {
      if (!_timer.running) _tickGuard();
    });
  }
}

void FocusEngine::LaterDelete::operator()(QSocketNotifier* events) const {
  // Disabled first, so no activation arrives between now and the deferred deletion.
  events->setEnabled(false);
  events->deleteLater();
}

void FocusEngine::_onRuntimeStateEvent() {
  if (_runtimeReady) _readRuntimeState(true);
}

qint64 FocusEngine::_phaseSeconds(qint64 minutes) {
  // Zero or negative minutes give 0; minutes at or above the cap give kMaxPhaseSeconds without
  // multiplying; 25 gives 1500.
  if (minutes <= 0) return 0;
  if (minutes >= kMaxPhaseSeconds / 60) return kMaxPhaseSeconds;
  return minutes * 60;
}

qint64 FocusEngine::_modeSeconds(TimerMode mode) const {
  return _phaseSeconds(mode == TimerMode::study ? _config.studyMinutes : _config.breakMinutes);
}

void FocusEngine::_startBlockCounters() {
  _guard.startBlock();
  _stats.clearLastBlock();
}

QString FocusEngine::formatTimerText(qint64 seconds) {
  const qint64 minutes = seconds / 60;
  // The rest is kept in 0..59; for example, 125 seconds give "02:05".
  const qint64 rest = ((seconds % 60) + 60) % 60;
  return QStringLiteral("%1:%2").arg(minutes, 2, 10, QLatin1Char('0')).arg(rest, 2, 10, QLatin1Char('0'));
}

double FocusEngine::_progress() const {
  qint64 length = _modeSeconds(_timer.mode);
  // The length comes from the followed host's phase when this window is a guest, from the followed
  // phase in a following widget, and otherwise from the mode's own setting.
  if (const auto synced = _host ? _host->syncSessionSeconds() : std::nullopt)
    length = std::clamp<qint64>(*synced, 0, kMaxPhaseSeconds);
  else if (isWidget() && _followed)
    length = _followed->phaseSeconds;
  // A zero length gives progress 0 instead of dividing by zero.
  if (length <= 0) return 0;
  // Length 1500 with 375 left gives 1125 / 1500 = 0.75.
  return double(std::clamp<qint64>(length - _timer.remaining, 0, length)) / double(length);
}

void FocusEngine::_updateTimerTick() {
  const QString text = formatTimerText(_timer.remaining);
  const double progress = _progress();
  // The signal fires only when the text or the progress actually changed.
  if (_timerTickMade && text == _timerTick.text && std::abs(progress - _timerTick.progress) < 0.0001) return;
  _timerTick = {text, progress};
  _timerTickMade = true;
  Q_EMIT timerTickChanged(_timerTick);
}

QString FocusEngine::_idleStatusText(TimerMode mode) const {
  if (!_config.monitorEnabled) return QStringLiteral("Pomodoro only. Focus nudges are off until Focus Guard is back on.");
  if (_config.monitorWithPomodoro && mode == TimerMode::focusBreak)
    return QStringLiteral("Break time. Quorbi Focus is resting with you.");
  return QStringLiteral("Press Start when you\u2019re ready.");
}

void FocusEngine::writeRuntimeState() {
  _runtimeState.write(_timer, _clock.nowMs(), _followedPhase(), _clock.uptime());
}

std::optional<FollowedPhase> FocusEngine::_followedPhase() const {
  // The main window's group is its screen's; the widget window knows of it through the file.
  if (_host && _host->syncHostId()) {
    const qint64 length = _host->syncSessionSeconds().value_or(_modeSeconds(_timer.mode));
    return FollowedPhase{std::clamp<qint64>(length, 0, kMaxPhaseSeconds), std::nullopt};
  }
  // A widget reports a followed phase only while following, together with its pending leave
  // request.
  if (!isWidget() || !_followed) return std::nullopt;
  return FollowedPhase{_followed->phaseSeconds, _leaveRequestMs};
}

// Only the main window runs the group: the widget's Start or Pause asks it, through the file,
// to leave as its own would. A write of the main window that crossed the ask is answered by
// asking again, for a few seconds.
void FocusEngine::_askToLeaveGroup() {
  _leaveRequestMs = _clock.nowMs();
  writeRuntimeState();
}

void FocusEngine::_readRuntimeState(bool onChange) {
  const auto read = _runtimeState.read(_clock.nowMs(), _clock.uptime());
  _syncTimers();  // the file's change events may have come or gone with this read
  // Nothing more happens after a failed read, on an unmounted engine, or on a change event for
  // content already seen.
  if (!read || !mounted() || (onChange && _runtimeState.lastReadUnchanged())) return;

  if (!isWidget()) {
    const auto ask = read->followed ? read->followed->leaveRequestMs : std::nullopt;
    const bool following = _host && _host->syncHostId();
    // A new leave ask from the widget unhooks a guest main window once; storing the ask keeps the
    // same ask from repeating.
    if (ask && ask != _leaveRequestMs && following) {
      _leaveRequestMs = ask;
      _host->unhookFromSync(QStringLiteral("You left"));
      return;
    }
    // A widget's write that crossed the end of the group: this window's own timer stands.
    if (read->followed && !following) {
      writeRuntimeState();
      return;
    }
  } else if (_leaveRequestMs) {
    constexpr qint64 kLeaveAskMs = 3000;
    // The widget drops its ask when the file shows no group or after 3 s; until then it rewrites
    // the file whenever the file does not carry the ask.
    if (!read->followed || _clock.nowMs() - *_leaveRequestMs > kLeaveAskMs) _leaveRequestMs.reset();
    else if (read->followed->leaveRequestMs != _leaveRequestMs) writeRuntimeState();
  }
  const bool followedChanged = isWidget() && (read->followed.has_value() != _followed.has_value() ||
                                              (read->followed && read->followed->phaseSeconds != _followed->phaseSeconds));
  if (isWidget()) _followed = read->followed;

  const TimerMode mode = read->modeText == QStringLiteral("focusBreak") ? TimerMode::focusBreak : TimerMode::study;
  // Running with no time left means the phase has expired.
  if (read->running && read->secondsLeft == 0) {
    if (isWidget()) {
      // The widget only shows the stopped state; the main window owns the phase end.
      const TimerState stopped{mode, 0, false, read->ankiStartMs};
      if (_timer != stopped || followedChanged) {
        _timer = stopped;
        _rebuild();
        _updateTimerTick();
      }
      return;
    }
    // One deadline ends one phase: a file that still shows the ended one (its new state could
    // not be written) ends nothing more.
    const EndedPhase ended{read->modeText, read->deadlineMs, read->updatedMs};
    if (ended == _endedPhase) return;
    // The ended phase is recorded only when no flow is running, so a phase that expires during a
    // flow is ended on a later read.
    if (!_phaseEnd.inProgress()) _endedPhase = ended;
    // A missing mode text becomes empty, which complete treats as a study end.
    _phaseEnd.complete(read->modeText.value_or(QString()));
    return;
  }

  // While the guard is active, it owns the status; otherwise the mode's idle text applies.
  const bool guardActive = read->running && mode == TimerMode::study && _config.monitorEnabled;
  const QString idle = guardActive ? QString() : _idleStatusText(mode);
  const bool modeChanged = mode != _timer.mode;
  const bool runningChanged = read->running != _timer.running;
  const bool ankiChanged = read->ankiStartMs != _timer.ankiStartMs;
  const bool statusChanged = !guardActive && idle != _status;
  const bool secondsChanged = read->secondsLeft != _timer.remaining;
  if (!modeChanged && !runningChanged && !ankiChanged && !statusChanged && !secondsChanged) {
    if (followedChanged) _updateTimerTick();
    return;
  }

  // In the main window a change of seconds alone only updates the tick, without a rebuild.
  if (!isWidget() && !modeChanged && !runningChanged && !ankiChanged && !statusChanged) {
    _timer.remaining = read->secondsLeft;
    _updateTimerTick();
    return;
  }
  _timer = {mode, read->secondsLeft, read->running, read->ankiStartMs};
  if (!guardActive) _status = idle;
  _rebuild();
  _updateTimerTick();
}

// --- start, pause and announcements ---

void FocusEngine::toggle() {
  if (_host && _host->syncHostId()) {
    _host->unhookFromSync(QStringLiteral("You left"));
    return;
  }
  if (isWidget() && _followed) {
    if (_host) _host->markActive();
    _askToLeaveGroup();
    return;
  }
  // Any start in study mode from a stop, including a resume after a pause, counts as a new block
  // here.
  const bool newBlock = !_timer.running && _timer.mode == TimerMode::study;
  _timer.running = !_timer.running;
  if (newBlock) {
    // An existing start is kept, so the review stats of a resumed block reach back to its first
    // start.
    if (!_timer.ankiStartMs) _timer.ankiStartMs = _clock.nowMs();
    _startBlockCounters();
  }
  _status = _timer.running ? kChecking : _idleStatusText(_timer.mode);
  _rebuild();
  if (_timer.running) _broadcastCurrentSession();
  else _service.broadcastSessionPause();
  if (_host) {
    // Pausing clears the unfocused state.
    if (!_timer.running && _host->unfocused()) _host->setUnfocused(false);
    _host->markActive();
  }
  writeRuntimeState();
}

void FocusEngine::reset() {
  // Both continuations hold QPointers, so a callback arriving after the engine is destroyed does
  // nothing.
  auto finish = [self = QPointer<FocusEngine>(this)] {
    if (self) self->_finishReset();
  };
  auto endSession = [self = QPointer<FocusEngine>(this), finish] {
    if (!self) return;
    // With accepted guests the announced session is left as it is.
    if (self->_service.hasAcceptedGuests()) return finish();
    self->_service.broadcastSessionEnd(true, finish);
  };
  // With a host, the pending profile is applied before the session ends and the timer resets.
  if (_host) _host->consumePendingProfile(endSession);
  else endSession();
}

void FocusEngine::_finishReset() {
  _startBlockCounters();
  stopAtFullStudy();
}

void FocusEngine::stopAtFullStudy() { followTimer(TimerMode::study, _modeSeconds(TimerMode::study), false); }

void FocusEngine::followTimer(TimerMode mode, qint64 remaining, bool running) {
  // Status: the idle text when the new state is unwatched, kChecking when it newly becomes
  // watched, and otherwise unchanged.
  const bool watching = FocusGuard::watches(_config, running, mode);
  if (!watching) _status = _idleStatusText(mode);
  else if (!FocusGuard::watches(_config, _timer.running, _timer.mode)) _status = kChecking;
  // The remaining time is clamped and the review-stats start cleared.
  _timer = {mode, std::clamp<qint64>(remaining, 0, kMaxPhaseSeconds), running, std::nullopt};
  _rebuild();
  _updateTimerTick();
  writeRuntimeState();
}

void FocusEngine::_broadcastCurrentSession() {
  // Nothing is announced until the service is ready and signed in.
  if (!_service.ready() || !_service.signedIn()) return;
  // The phase as the timer runs it: the settings may have changed since it started, and
  // friends must see the time this timer has left.
  const qint64 left = std::clamp<qint64>(_timer.remaining, 0, kMaxPhaseSeconds);
  // The length is never below the time left, so the start is never after now: length 1500 with
  // 1200 left gives a start 300,000 ms ago.
  const qint64 length = std::max(_modeSeconds(_timer.mode), left);
  SessionAnnouncement s;
  // Join requests are allowed by default when no host is attached.
  s.allowJoinRequests = _host ? _host->allowJoinRequests() : true;
  s.durationSeconds = length;
  s.mode = _timer.mode == TimerMode::study ? QStringLiteral("study") : QStringLiteral("break");
  if (const FocusProfile* p = _config.activeProfile()) s.profileName = p->name;
  s.startedAtMs = _clock.nowMs() - (length - left) * 1000;
  _service.broadcastSessionStart(s);
}

void FocusEngine::handleApplicationDetached(std::function<void()> done) {
  // A guest has no session of its own to end.
  if (_host && _host->syncHostId()) {
    if (done) done();
    return;
  }
  _service.broadcastSessionEnd(true, [done = std::move(done)] {
    if (done) done();
  });
}

// --- settings ---

namespace {

// Every load forces monitorWithPomodoro on, whatever the file says.
void prepareLoadedConfig(FocusConfig& config) { config.monitorWithPomodoro = true; }

}  // namespace

void FocusEngine::_loadConfig() {
  _settingsWatch.since();  // changes from here on are told
  FocusConfig config = _configStore.read();
  prepareLoadedConfig(config);
  // Either background path that equals one of these two asset paths after trimming is cleared.
  for (QString* path : {&config.backgroundPath, &config.previousBackgroundPath}) {
    const QString t = path->trimmed();
    if (t == QLatin1String("assets/penguin-beach-sunset.png") || t == QLatin1String("assets/quorbi-cozy-wallpaper.png"))
      path->clear();
  }
  _settingsMtime = _settingsModifiedTime();
  // The settings time is recorded even when unmounted, but the config is not applied.
  if (!mounted()) return;
  _config = config;
  if (isWidget()) {
    // The widget takes its mode, remaining time and running state from its options, each only when
    // given.
    if (_options.mode) _timer.mode = *_options.mode;
    _timer.remaining = _options.remaining ? std::clamp<qint64>(*_options.remaining, 0, kMaxPhaseSeconds)
                                          : _modeSeconds(_timer.mode);
    if (_options.running) _timer.running = *_options.running;
  } else {
    // The main window always starts with a stopped, full study block.
    _timer = {TimerMode::study, _modeSeconds(TimerMode::study), false, std::nullopt};
  }
  _status = _idleStatusText(_timer.mode);
  if (_host) _host->syncControllers();
  _rebuild();
  _updateTimerTick();
  if (isWidget()) {
    // The widget becomes ready first, then reads the file to adopt the main window's timer.
    _runtimeReady = true;
    _readRuntimeState();
  } else {
    // The main window writes its state first, then reads it once, so its own write is not taken as
    // a change.
    writeRuntimeState();
    _runtimeState.read(_clock.nowMs(), _clock.uptime());  // its own file: from here on its change events tell
    _runtimeReady = true;
    if (_host) _host->openWidgetWindow(true);
  }
}

void FocusEngine::_reloadConfigIfChanged() {
  const DataFileWatch::Change change = _settingsWatch.since();
  _syncTimers();
  if (change == DataFileWatch::Change::None) return;
  const auto mtime = _settingsModifiedTime();
  // A missing file or an unchanged modification time skips the reload.
  if (!mtime || mtime == _settingsMtime) return;
  FocusConfig config = _configStore.read();
  prepareLoadedConfig(config);
  if (!mounted()) return;
  _settingsMtime = mtime;
  _config = config;
  if (_host) _host->syncControllers();
  // A stopped timer takes the new length; a running one keeps its time.
  if (!_timer.running) _timer.remaining = _modeSeconds(_timer.mode);
  _status = _idleStatusText(_timer.mode);
  _rebuild();
  _updateTimerTick();
  // The runtime-state file's timer wins again, as at its next read.
  if (_runtimeReady) _readRuntimeState();
}

std::optional<QDateTime> FocusEngine::_settingsModifiedTime() const {
  const QFileInfo info(_configStore.file);
  // No time is returned for a missing file or an invalid modification time.
  if (!info.exists()) return std::nullopt;
  const QDateTime t = info.lastModified();
  if (!t.isValid()) return std::nullopt;
  return t;
}

void FocusEngine::applyConfig(const FocusConfig& config, bool restartStoppedStudy) {
  _config = config;
  // Only a stopped study timer is reset to the new length.
  if (restartStoppedStudy && !_timer.running && _timer.mode == TimerMode::study)
    _timer.remaining = _modeSeconds(TimerMode::study);
  _rebuild();
  _updateTimerTick();
}

std::expected<void, QString> FocusEngine::writeConfig(bool record) {
  auto written = _configStore.write(_config);
  // Recording the time of this window's own write makes the next reload see no change and skip it.
  if (written && record) _settingsMtime = _settingsModifiedTime();
  return written;
}

void FocusEngine::refreshIdleStatus() {
  _status = _idleStatusText(_timer.mode);
  _rebuild();
}

void FocusEngine::resetStatsSession() {
  _stats.resetSession();
  _guard.clearSessionDistractions();
  // Outside a block the start stays unset, so the next block still begins its own count.
  if (_timer.mode == TimerMode::study && (_timer.running || _timer.ankiStartMs)) _timer.ankiStartMs = _clock.nowMs();
  _rebuild();
  writeRuntimeState();
}

// --- sounds ---

void FocusEngine::_playWarningSound() {
  if (!_native) return;
  const QString field = _host ? _host->warningSoundField() : QString();
  // A non-blank field on the screen overrides the configured sound path.
  _native->playSound(toStdString(field.trimmed().isEmpty() ? _config.warningSoundPath : field));
}

void FocusEngine::_playFinishSound() {
  if (!_native) return;
  const QString field = _host ? _host->finishSoundField() : QString();
  _native->playSound(toStdString(field.trimmed().isEmpty() ? _config.sessionSoundPath : field));
}

// --- Focus Guard ---

void FocusEngine::_tickGuard() {
  // _guardBusy keeps ticks from overlapping, and a playing animation skips the tick.
  if (_guardBusy || (_host && _host->animationPlaying())) return;
  // When unwatched the spell closes, and the idle status is refreshed only while stopped.
  if (!FocusGuard::watches(_config, _timer.running, _timer.mode)) {
    _guard.closeSpell();
    if (mounted() && !_timer.running) {
      const QString idle = _idleStatusText(_timer.mode);
      if (idle != _status) {
        _status = idle;
        _rebuild();
      }
    }
    return;
  }
  if (!_native) {
    static const QString kNoBridge = QStringLiteral("Focus bridge is not available on this platform.");
    if (mounted() && _status != kNoBridge) {
      _status = kNoBridge;
      _rebuild();
    }
    return;
  }

  _guardBusy = true;
  // Exceptions from the native bridge or the guard are logged, so _guardBusy is always cleared
  // afterwards.
  try {
    const ForegroundInfo info = _native->getForegroundInfo();
    const bool allowed = _guard.allows(info, _config);
    const qint64 now = _clock.nowMs();
    if (mounted()) {
      const FocusGuard::Look look = _guard.look(info, allowed, now, _config);
      // A rebuild happens only on a change, and the warning sound plays only with it.
      if (look.changed || look.status != _status) {
        _status = look.status;
        _rebuild();
        if (look.warn) _playWarningSound();
      }
    }
  } catch (const std::exception& e) {
    qbLog(QStringLiteral("[guard] unhandled error in the Focus Guard tick: ") + QString::fromUtf8(e.what()));
  } catch (...) {
    qbLog(QStringLiteral("[guard] unhandled error in the Focus Guard tick"));
  }
  _guardBusy = false;
}
