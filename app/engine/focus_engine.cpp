#include "engine/focus_engine.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>

#include "context_intelligence.h"
#include "data_file.h"
#include "diagnostics.h"
#include "storage_paths.h"

namespace {

const QString kChecking = QStringLiteral("Checking your study lane...");

// Local date and time with milliseconds, no zone.
QString localIso(qint64 ms) {
  return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"));
}

std::optional<qint64> parseIsoMs(const Json* value) {
  if (!value || value->is_null()) return std::nullopt;
  QString text = jsonTextForm(*value).trimmed();
  if (text.size() > 10 && text[10] == QLatin1Char(' ')) text[10] = QLatin1Char('T');
  const QDateTime dt = QDateTime::fromString(text, Qt::ISODateWithMs);
  if (!dt.isValid()) return std::nullopt;
  return dt.toMSecsSinceEpoch();
}

}  // namespace

FocusEngine::FocusEngine(EngineOptions options, EngineClock& clock, NativePlatform* native,
                         StudySessionService& service, AnkiReviewSource* anki, QObject* parent)
    : QObject(parent),
      _options(options),
      _clock(clock),
      _native(native),
      _service(service),
      _anki(anki),
      _configStore(StoragePaths::settingsFile()),
      _runtimeStateFile(StoragePaths::runtimeStateFile()),
      _appStartMs(clock.nowMs()),
      _allTimeStatsFile(StoragePaths::allTimeStatsFile()),
      _dailyFocusFile(StoragePaths::dailyFocusFile()) {}

FocusEngine::~FocusEngine() { stop(); }

void FocusEngine::attachHost(EngineHost* host) { _host = host; }

void FocusEngine::detachHost() {
  _host = nullptr;
  if (_pendingStep && _pendingStep->screenStep) _resolveStep(_pendingStep->token, StepOutcome::viewGone);
}

void FocusEngine::_rebuild() {
  if (mounted()) Q_EMIT stateChanged();
}

void FocusEngine::start() {
  _timerTick = {_formatTimerText(_remaining), 0};
  _timerTickMade = true;
  if (_host) _host->_syncControllers();
  _loadConfig();
  _loadAllTimeStats();
  _loadDailyFocus();
  ContextIntelligence::instance().ensureLoaded();
  _clockTimer = _clock.startTimer(kClockIntervalMs, true, [this] { _tickClock(); });
  if (!isWidget()) _monitorTimer = _clock.startTimer(kMonitorIntervalMs, true, [this] { _tickMonitor(); });
  _configPollTimer = _clock.startTimer(isWidget() ? kWidgetConfigPollMs : kMainConfigPollMs, true,
                                       [this] { _reloadConfigIfChanged(); });
}

void FocusEngine::stop() {
  _clockTimer.reset();
  _monitorTimer.reset();
  _configPollTimer.reset();
  _finishRepeatTimer.reset();
}

qint64 FocusEngine::_phaseSeconds(qint64 minutes) {
  if (minutes <= 0) return 0;
  if (minutes >= kMaxPhaseSeconds / 60) return kMaxPhaseSeconds;
  return minutes * 60;
}

qint64 FocusEngine::_modeSeconds(TimerMode mode) const {
  return _phaseSeconds(mode == TimerMode::study ? _config.studyMinutes : _config.breakMinutes);
}

void FocusEngine::setTimerState(TimerMode mode, qint64 remaining, bool running) {
  _mode = mode;
  _remaining = std::clamp<qint64>(remaining, 0, kMaxPhaseSeconds);
  _running = running;
}

void FocusEngine::resetBlockCounters() {
  _sessionWarnings = 0;
  _sessionRecoveries = 0;
  _sessionDistractions.clear();
  _lastBlockStats = {};
}

QString FocusEngine::_formatTimerText(qint64 seconds) {
  const qint64 minutes = seconds / 60;
  const qint64 rest = ((seconds % 60) + 60) % 60;
  return QStringLiteral("%1:%2").arg(minutes, 2, 10, QLatin1Char('0')).arg(rest, 2, 10, QLatin1Char('0'));
}

double FocusEngine::_progress() const {
  qint64 length = _modeSeconds(_mode);
  if (_host) {
    if (const auto synced = _host->_syncSessionSeconds()) length = std::clamp<qint64>(*synced, 0, kMaxPhaseSeconds);
  }
  if (length <= 0) return 0;
  return double(std::clamp<qint64>(length - _remaining, 0, length)) / double(length);
}

void FocusEngine::_updateTimerTick() {
  const QString text = _timerText();
  const double progress = _progress();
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

// --- runtime-state file ---

QByteArray FocusEngine::_encodeRuntimeState() const {
  const qint64 now = _clock.nowMs();
  Json j = Json::object();
  j["mode"] = toStdString(timerModeName(_mode));
  j["remaining"] = _remaining;
  j["running"] = _running;
  j["deadline_at"] = _running ? Json(toStdString(localIso(now + _remaining * 1000))) : Json(nullptr);
  j["anki_session_start_ms"] = _ankiSessionStartMs ? Json(*_ankiSessionStartMs) : Json(nullptr);
  j["updated_at"] = toStdString(localIso(now));
  return jsonCompact(j);
}

void FocusEngine::_writeRuntimeState() {
  if (auto written = writeDataFile(_runtimeStateFile, _encodeRuntimeState()); !written)
    qbLog(QStringLiteral("[timer] runtime state write failed: ") + written.error());
}

std::optional<RuntimeStateRead> FocusEngine::_decodeRuntimeState(const QByteArray& bytes, qint64 nowMs) {
  const auto doc = parseJson(bytes);
  if (!doc || !doc->is_object()) return std::nullopt;
  RuntimeStateRead r;
  if (const Json* m = jsonField(*doc, "mode")) r.modeText = jsonTextForm(*m);
  const Json* remaining = jsonField(*doc, "remaining");
  const auto stored = jsonread::parseInteger(remaining ? jsonTextForm(*remaining) : QString());
  if (!stored) return std::nullopt;
  // Stored seconds outside the phase range are held to it, so nothing below can overflow.
  r.storedSeconds = std::clamp<qint64>(*stored, 0, kMaxPhaseSeconds);
  if (const Json* run = jsonField(*doc, "running"))
    r.running = (run->is_boolean() && run->get<bool>()) || (run->is_string() && run->get_ref<const std::string&>() == "true");
  r.deadlineMs = parseIsoMs(jsonField(*doc, "deadline_at"));
  r.updatedMs = parseIsoMs(jsonField(*doc, "updated_at"));
  if (const Json* a = jsonField(*doc, "anki_session_start_ms"); a && !a->is_null())
    r.ankiStartMs = jsonread::parseInteger(jsonTextForm(*a));

  if (r.running && r.deadlineMs) {
    const qint64 ms = *r.deadlineMs - nowMs;
    r.secondsLeft = ms > 0 ? (ms + 999) / 1000 : 0;
  } else if (r.running && r.updatedMs) {
    r.secondsLeft = r.storedSeconds - (nowMs - *r.updatedMs) / 1000;
  } else {
    r.secondsLeft = r.storedSeconds;
  }
  // A clock or zone jump never adds time.
  r.secondsLeft = std::clamp<qint64>(r.secondsLeft, 0, r.storedSeconds);
  return r;
}

void FocusEngine::_readRuntimeState() {
  QFile file(_runtimeStateFile);
  if (!file.open(QIODevice::ReadOnly)) return;
  const auto read = _decodeRuntimeState(file.readAll(), _clock.nowMs());
  file.close();
  if (!read || !mounted()) return;

  const TimerMode mode = read->modeText == QStringLiteral("focusBreak") ? TimerMode::focusBreak : TimerMode::study;
  if (read->running && read->secondsLeft == 0) {
    if (isWidget()) {
      if (mode != _mode || _remaining != 0 || _running || read->ankiStartMs != _ankiSessionStartMs) {
        _mode = mode;
        _remaining = 0;
        _running = false;
        _ankiSessionStartMs = read->ankiStartMs;
        _rebuild();
        _updateTimerTick();
      }
      return;
    }
    _completeTimerFromRuntime(read->modeText.value_or(QString()));
    return;
  }

  const bool guardActive = read->running && mode == TimerMode::study && _config.monitorEnabled;
  const QString idle = guardActive ? QString() : _idleStatusText(mode);
  const bool modeChanged = mode != _mode;
  const bool runningChanged = read->running != _running;
  const bool ankiChanged = read->ankiStartMs != _ankiSessionStartMs;
  const bool statusChanged = !guardActive && idle != _status;
  const bool secondsChanged = read->secondsLeft != _remaining;
  if (!modeChanged && !runningChanged && !ankiChanged && !statusChanged && !secondsChanged) return;

  if (!isWidget() && !modeChanged && !runningChanged && !ankiChanged && !statusChanged) {
    _remaining = read->secondsLeft;
    _updateTimerTick();
    return;
  }
  _mode = mode;
  _remaining = read->secondsLeft;
  _running = read->running;
  _ankiSessionStartMs = read->ankiStartMs;
  if (!guardActive) _status = idle;
  _rebuild();
  _updateTimerTick();
}

void FocusEngine::_tickClock() {
  if (_runtimeReady) _readRuntimeState();
}

// --- start, pause and announcements ---

void FocusEngine::_toggleTimer() {
  if (_host && _host->_syncHostId()) {
    _host->_unhookFromSync(QStringLiteral("You left"));
    return;
  }
  const bool newBlock = !_running && _mode == TimerMode::study;
  _running = !_running;
  if (newBlock) {
    if (!_ankiSessionStartMs) _ankiSessionStartMs = _clock.nowMs();
    resetBlockCounters();
  }
  _status = _running ? kChecking : _idleStatusText(_mode);
  _rebuild();
  if (_running) _broadcastCurrentSession();
  else _service.broadcastSessionPause();
  if (_host) {
    if (!_running && _host->unfocused()) _host->_setUnfocused(false);
    _host->_markActive();
  }
  _writeRuntimeState();
}

void FocusEngine::_broadcastCurrentSession() {
  if (!_service.ready() || !_service.signedIn()) return;
  const qint64 length = _modeSeconds(_mode);
  const qint64 left = std::clamp<qint64>(_remaining, 0, length);
  SessionAnnouncement s;
  s.allowJoinRequests = _host ? _host->_allowJoinRequests() : true;
  s.durationSeconds = length;
  s.mode = _mode == TimerMode::study ? QStringLiteral("study") : QStringLiteral("break");
  if (const FocusProfile* p = _config.activeProfile()) s.profileName = p->name;
  s.startedAtMs = _clock.nowMs() - (length - left) * 1000;
  _service.broadcastSessionStart(s);
}

void FocusEngine::handleApplicationDetached() {
  if (_host && _host->_syncHostId()) return;
  _service.broadcastSessionEnd(true, [] {});
}

// --- settings ---

namespace {

void prepareLoadedConfig(FocusConfig& config) { config.monitorWithPomodoro = true; }

}  // namespace

void FocusEngine::_loadConfig() {
  FocusConfig config = _configStore.read();
  prepareLoadedConfig(config);
  for (QString* path : {&config.backgroundPath, &config.previousBackgroundPath}) {
    const QString t = path->trimmed();
    if (t == QLatin1String("assets/penguin-beach-sunset.png") || t == QLatin1String("assets/quorbi-cozy-wallpaper.png"))
      path->clear();
  }
  _settingsMtime = _settingsModifiedTime();
  if (!mounted()) return;
  _config = config;
  if (isWidget()) {
    if (_options.mode) _mode = *_options.mode;
    _remaining = _options.remaining ? std::clamp<qint64>(*_options.remaining, 0, kMaxPhaseSeconds) : _modeSeconds(_mode);
    if (_options.running) _running = *_options.running;
  } else {
    _mode = TimerMode::study;
    _remaining = _modeSeconds(TimerMode::study);
    _running = false;
    _ankiSessionStartMs.reset();
  }
  _status = _idleStatusText(_mode);
  if (_host) _host->_syncControllers();
  _rebuild();
  _updateTimerTick();
  if (isWidget()) {
    _runtimeReady = true;
    _readRuntimeState();
  } else {
    _writeRuntimeState();
    _runtimeReady = true;
    if (_host) _host->_openWidgetWindow(true);
  }
}

void FocusEngine::_reloadConfigIfChanged() {
  const auto mtime = _settingsModifiedTime();
  if (!mtime || mtime == _settingsMtime) return;
  FocusConfig config = _configStore.read();
  prepareLoadedConfig(config);
  if (!mounted()) return;
  _settingsMtime = mtime;
  _config = config;
  if (_host) _host->_syncControllers();
  if (!_running) _remaining = _modeSeconds(_mode);
  _status = _idleStatusText(_mode);
  _rebuild();
  _updateTimerTick();
}

std::optional<QDateTime> FocusEngine::_settingsModifiedTime() const {
  const QFileInfo info(_configStore.file);
  if (!info.exists()) return std::nullopt;
  const QDateTime t = info.lastModified();
  if (!t.isValid()) return std::nullopt;
  return t;
}

// --- sounds ---

void FocusEngine::_playWarningSound() {
  if (!_native) return;
  const QString field = _host ? _host->warningSoundField() : QString();
  _native->playSound(toStdString(field.trimmed().isEmpty() ? _config.warningSoundPath : field));
}

void FocusEngine::_playFinishSound() {
  if (!_native) return;
  const QString field = _host ? _host->finishSoundField() : QString();
  _native->playSound(toStdString(field.trimmed().isEmpty() ? _config.sessionSoundPath : field));
}
