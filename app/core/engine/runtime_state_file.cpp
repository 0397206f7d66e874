#include "core/engine/runtime_state_file.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

#include "core/base/diagnostics.h"
#include "core/config/data_file_saver.h"
#include "core/engine/focus_engine.h"

namespace {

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

QByteArray RuntimeStateFile::encode(const TimerState& state, qint64 now, std::optional<qint64> deadlineMs,
                                    const std::optional<FollowedPhase>& followed,
                                    const std::optional<Uptime>& deadlineUptime) {
  Json j = Json::object();
  j["mode"] = toStdString(timerModeName(state.mode));
  j["remaining"] = state.remaining;
  j["running"] = state.running;
  j["deadline_at"] = state.running ? Json(toStdString(localIso(deadlineMs.value_or(now + state.remaining * 1000))))
                                   : Json(nullptr);
  j["anki_session_start_ms"] = state.ankiStartMs ? Json(*state.ankiStartMs) : Json(nullptr);
  j["updated_at"] = toStdString(localIso(now));
  // After the keys every version reads, so an older reader still finds its own.
  if (followed) {
    j["following_host"] = true;
    j["phase_seconds"] = followed->phaseSeconds;
    if (followed->leaveRequestMs) j["leave_group_requested_ms"] = *followed->leaveRequestMs;
  }
  if (state.running && deadlineUptime && !deadlineUptime->boot.isEmpty()) {
    j["deadline_uptime_ms"] = deadlineUptime->ms;
    j["boot_id"] = toStdString(deadlineUptime->boot);
  }
  return jsonCompact(j);
}

namespace {

// Milliseconds from `now` to a deadline, on the uptime clock when both are of this start.
qint64 msUntil(qint64 deadlineMs, const std::optional<Uptime>& deadlineUptime, qint64 nowMs,
               const std::optional<Uptime>& uptime) {
  if (deadlineUptime && uptime && !uptime->boot.isEmpty() && deadlineUptime->boot == uptime->boot)
    return deadlineUptime->ms - uptime->ms;
  return deadlineMs - nowMs;
}

// What tells one version of a file from another without reading it; `local` is the path as
// the system spells it.
std::optional<std::array<qint64, 4>> fileIdentity(const QString& path, const QByteArray& local) {
#ifdef Q_OS_UNIX
  Q_UNUSED(path);
  struct stat st {};
  if (::stat(local.constData(), &st) != 0) return std::nullopt;
  return std::array<qint64, 4>{qint64(st.st_dev), qint64(st.st_ino), qint64(st.st_size),
                               qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
#else
  Q_UNUSED(local);
  const QFileInfo info(path);
  if (!info.exists()) return std::nullopt;
  return std::array<qint64, 4>{0, 0, info.size(), info.lastModified().toMSecsSinceEpoch() * 1000000};
#endif
}

}  // namespace

void RuntimeStateFile::write(const TimerState& state, qint64 nowMs, const std::optional<FollowedPhase>& followed,
                             const std::optional<Uptime>& uptime) {
  const QString mode = timerModeName(state.mode);
  qint64 leftMs = state.remaining * 1000;
  // The seconds shown are the deadline's, rounded up: while they still agree it is the same phase.
  if (state.running && _deadline && _deadline->mode == mode) {
    const qint64 kept = msUntil(_deadline->ms, _deadline->uptime, nowMs, uptime);
    if (kept > 0 && (kept + 999) / 1000 == state.remaining) leftMs = kept;
  }
  std::optional<qint64> deadline;
  std::optional<Uptime> deadlineUptime;
  if (state.running) {
    deadline = nowMs + leftMs;
    if (uptime) deadlineUptime = Uptime{uptime->ms + leftMs, uptime->boot};
    _deadline = Deadline{mode, *deadline, deadlineUptime};
  } else {
    _deadline.reset();
  }
  const QByteArray bytes = encode(state, nowMs, deadline, followed, deadlineUptime);
  // A write the disk refuses is held and saved again; until then the held state is read.
  if (!DataFileSaver::instance().save({_path, bytes, QStringLiteral("the timer")})) return;
  // This process's own write is what the next read would find: its change event reads nothing.
  if (_localPath.isEmpty()) _localPath = QFile::encodeName(_path);
  _written = fileIdentity(_path, _localPath);
  if (auto parsed = decode(bytes, nowMs, uptime)) _parsed = parsed;
}

std::optional<RuntimeStateRead> RuntimeStateFile::read(qint64 nowMs, const std::optional<Uptime>& uptime) {
  _lastReadUnchanged = true;
  const auto unchanged = [&]() -> std::optional<RuntimeStateRead> {
    if (!_parsed) return std::nullopt;
    RuntimeStateRead r = *_parsed;
    _settle(r, nowMs, uptime);
    return r;
  };
  // What this process could not write yet is newer than the file.
  if (const auto held = DataFileSaver::instance().held(_path)) {
    _parsed = decode(*held, nowMs, uptime);
    _seen.reset();
    return _parsed;
  }
  // Asked on every beat: without a change event for it the file is not looked at; with
  // one it is read, whatever its details say; without events its details tell.
  const DataFileWatch::Change change = _watch.since();
  if (change == DataFileWatch::Change::None && _readProblem.isEmpty()) return unchanged();
  if (_localPath.isEmpty()) _localPath = QFile::encodeName(_path);
  const auto seen = fileIdentity(_path, _localPath);
  if (change != DataFileWatch::Change::Some && seen && seen == _seen) return unchanged();
  if (seen && seen == _written && _parsed) return unchanged();
  const DataFileBytes file = readDataFileBytes(_path);
  _lastReadUnchanged = false;
  _parsed.reset();
  QString problem;
  if (file.state == DataFileState::Valid) {
    ++_parses;
    _parsed = decode(file.bytes, nowMs, uptime);
    if (!_parsed) problem = QStringLiteral("its contents cannot be used");
  } else if (file.state != DataFileState::Missing) {
    problem = file.error;
  }
  // Once per spell of failures, and once when it ends.
  if (problem != _readProblem) {
    if (!problem.isEmpty()) qbLog(QStringLiteral("[timer] runtime state unreadable: ") + problem);
    else qbLog(QStringLiteral("[timer] runtime state readable again"));
    _readProblem = problem;
  }
  // Read after the stat: a write in between shows as a change at the next read. A file written
  // in the last second may change again within its timestamp's resolution: not trusted yet.
  const bool settled = file.state == DataFileState::Valid && seen &&
                       (*seen)[3] / 1000000 < QDateTime::currentMSecsSinceEpoch() - 1000;
  _seen = settled ? seen : std::nullopt;
  if (_parsed && _parsed->running && _parsed->deadlineMs)
    _deadline = Deadline{_parsed->modeText.value_or(QString()), *_parsed->deadlineMs, _parsed->deadlineUptime};
  else if (_parsed)
    _deadline.reset();
  return _parsed;
}

std::optional<RuntimeStateRead> RuntimeStateFile::decode(const QByteArray& bytes, qint64 nowMs,
                                                         const std::optional<Uptime>& uptime) {
  const auto doc = parseJson(bytes);
  if (!doc || !doc->is_object()) return std::nullopt;
  RuntimeStateRead r;
  if (const Json* m = jsonField(*doc, "mode")) r.modeText = jsonTextForm(*m);
  const Json* remaining = jsonField(*doc, "remaining");
  const auto stored = jsonread::parseInteger(remaining ? jsonTextForm(*remaining) : QString());
  if (!stored) return std::nullopt;
  // Stored seconds outside the phase range are held to it, so nothing below can overflow.
  r.storedSeconds = std::clamp<qint64>(*stored, 0, FocusEngine::kMaxPhaseSeconds);
  if (const Json* run = jsonField(*doc, "running"))
    r.running = (run->is_boolean() && run->get<bool>()) || (run->is_string() && run->get_ref<const std::string&>() == "true");
  r.deadlineMs = parseIsoMs(jsonField(*doc, "deadline_at"));
  r.updatedMs = parseIsoMs(jsonField(*doc, "updated_at"));
  if (const Json* a = jsonField(*doc, "anki_session_start_ms"); a && !a->is_null()) {
    // Only a moment between 1970 and 9999 can be a block's start; anything else reads as none.
    constexpr qint64 kLastMs = 253402300799999;
    r.ankiStartMs = jsonread::parseInteger(jsonTextForm(*a));
    if (r.ankiStartMs && (*r.ankiStartMs < 0 || *r.ankiStartMs > kLastMs)) r.ankiStartMs.reset();
  }
  if (const Json* f = jsonField(*doc, "following_host"); f && f->is_boolean() && f->get<bool>()) {
    const Json* length = jsonField(*doc, "phase_seconds");
    const auto seconds = jsonread::parseInteger(length ? jsonTextForm(*length) : QString());
    FollowedPhase followed;
    followed.phaseSeconds = std::clamp<qint64>(seconds.value_or(0), 0, FocusEngine::kMaxPhaseSeconds);
    if (const Json* ask = jsonField(*doc, "leave_group_requested_ms"); ask && !ask->is_null())
      followed.leaveRequestMs = jsonread::parseInteger(jsonTextForm(*ask));
    r.followed = followed;
  }
  const Json* upDeadline = jsonField(*doc, "deadline_uptime_ms");
  const Json* boot = jsonField(*doc, "boot_id");
  // Within a century of uptime, so nothing below can overflow.
  constexpr qint64 kMaxUptimeMs = 100LL * 366 * 24 * 3600 * 1000;
  if (upDeadline && upDeadline->is_number_integer() && boot && boot->is_string() && r.deadlineMs) {
    const qint64 ms = jsonread::integer(upDeadline, -1);
    if (ms >= 0 && ms <= kMaxUptimeMs) r.deadlineUptime = Uptime{ms, jsonTextForm(*boot)};
  }

  _settle(r, nowMs, uptime);
  return r;
}

void RuntimeStateFile::_settle(RuntimeStateRead& r, qint64 nowMs, const std::optional<Uptime>& uptime) {
  if (r.running && r.deadlineMs) {
    const qint64 ms = msUntil(*r.deadlineMs, r.deadlineUptime, nowMs, uptime);
    r.secondsLeft = ms > 0 ? (ms + 999) / 1000 : 0;
  } else if (r.running && r.updatedMs) {
    r.secondsLeft = r.storedSeconds - (nowMs - *r.updatedMs) / 1000;
  } else {
    r.secondsLeft = r.storedSeconds;
  }
  // A clock or zone jump never adds time.
  r.secondsLeft = std::clamp<qint64>(r.secondsLeft, 0, r.storedSeconds);
}
