#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <optional>

#include "core/config/data_file.h"
#include "core/engine/engine_clock.h"
#include "core/engine/timer_mode.h"

// The timer both windows share through the runtime-state file.
struct TimerState {
  TimerMode mode = TimerMode::study;
  qint64 remaining = 1500;  // seconds left in the phase
  bool running = false;
  std::optional<qint64> ankiStartMs;  // epoch ms when the current study block began

  bool operator==(const TimerState&) const = default;
};

// A host's phase that the main window follows as a guest, as the widget window needs it.
struct FollowedPhase {
  qint64 phaseSeconds = 0;  // the host's phase length, which the progress counts against
  // Set by the widget window: it asks the main window to leave the group (epoch ms of the ask).
  std::optional<qint64> leaveRequestMs;

  bool operator==(const FollowedPhase&) const = default;
};

// What one read of the runtime-state file found.
struct RuntimeStateRead {
  std::optional<QString> modeText;
  qint64 storedSeconds = 0;
  bool running = false;
  std::optional<qint64> deadlineMs;
  std::optional<qint64> updatedMs;
  std::optional<qint64> ankiStartMs;
  qint64 secondsLeft = 0;
  // Files of older versions have none.
  std::optional<FollowedPhase> followed;
  std::optional<Uptime> deadlineUptime;  // the deadline on the uptime clock
};

// The runtime-state file: a running phase is stored as its deadline, so every reader derives the
// same seconds left. The deadline is a wall-clock moment for every version, and after the keys
// older versions read also a moment of the uptime clock, which the seconds left follow when it
// is of this machine's current start: a step of the wall clock then changes nothing.
class RuntimeStateFile {
 public:
  explicit RuntimeStateFile(QString path) : _path(std::move(path)), _watch(_path) {}

  // A running state's deadline is `deadlineMs`, else now plus the seconds left; on the uptime
  // clock it is `deadlineUptime` when given.
  static QByteArray encode(const TimerState& state, qint64 nowMs, std::optional<qint64> deadlineMs = std::nullopt,
                           const std::optional<FollowedPhase>& followed = std::nullopt,
                           const std::optional<Uptime>& deadlineUptime = std::nullopt);
  // The decoded file and the seconds left at `nowMs` (at `uptime` when given), or nothing when
  // the file cannot be used.
  static std::optional<RuntimeStateRead> decode(const QByteArray& bytes, qint64 nowMs,
                                                const std::optional<Uptime>& uptime = std::nullopt);

  // Nothing when the file is missing or cannot be used; a failed read is logged. A file that did
  // not change since the last read (same identity, size and modification time) is not parsed
  // again. What this process could not write yet is read in the file's place.
  std::optional<RuntimeStateRead> read(qint64 nowMs, const std::optional<Uptime>& uptime = std::nullopt);
  // A write the disk refuses is held and saved again (DataFileSaver); until then the other
  // window reads the older state. A running phase written again keeps the deadline it has, so a
  // rewrite never adds the part of a second left.
  void write(const TimerState& state, qint64 nowMs, const std::optional<FollowedPhase>& followed = std::nullopt,
             const std::optional<Uptime>& uptime = std::nullopt);
  // How often the file was parsed.
  quint64 parses() const { return _parses; }
  // Readable when the file may have changed; -1 where that cannot be told (see DataFileWatch).
  int changeHandle() const { return _watch.handle(); }
  // The last read failed: the next one tries again whatever the change events say.
  bool readFailed() const { return !_readProblem.isEmpty(); }
  // The last read found the file as it was (or as this process last wrote it).
  bool lastReadUnchanged() const { return _lastReadUnchanged; }

 private:
  static void _settle(RuntimeStateRead& r, qint64 nowMs, const std::optional<Uptime>& uptime);
  QString _path;
  DataFileWatch _watch;
  QByteArray _localPath;
  QString _readProblem;  // of the last read, empty when it worked
  std::optional<std::array<qint64, 4>> _seen;  // device, inode, size, mtime (ns)
  std::optional<std::array<qint64, 4>> _written;  // the same of this process's last write
  bool _lastReadUnchanged = false;
  std::optional<RuntimeStateRead> _parsed;
  quint64 _parses = 0;
  // The deadline of the running phase last written or read.
  struct Deadline {
    QString mode;
    qint64 ms;
    std::optional<Uptime> uptime;
  };
  std::optional<Deadline> _deadline;
};
