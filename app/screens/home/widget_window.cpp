/*
 * Runs the widget window as a child process of the main window, and keeps that window's position
 * and lifetime from inside the widget process. WidgetLauncher writes the runtime state and starts
 * the executable with its output discarded. It holds the new QProcess in `_pending` until
 * `started` moves it to `_widgetProcess`. A failed start, or an early exit of a shown window,
 * falls back to compact-in-place with a message. WidgetKeeper restores the saved position once and
 * writes it only when its bytes change; on a tick it ends the process once the main window's pid
 * no longer runs this executable.
 */
#include "screens/home/widget_window.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include "core/base/diagnostics.h"
#include "core/config/data_file.h"
#include "core/config/data_file_saver.h"
#include "screens/home/home_layout.h"

#ifdef Q_OS_LINUX
#include <sys/stat.h>
#endif

namespace {
// Milliseconds since the first call; only differences between two readings are used, so the
// starting point does not matter.
qint64 monotonicMs() {
  static QElapsedTimer timer = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return timer.elapsed();
}
}  // namespace

WidgetLauncher::WidgetLauncher(Hooks hooks, QString program, Clock clock, QObject* parent)
    : QObject(parent), _hooks(std::move(hooks)), _program(std::move(program)), _clock(std::move(clock)) {
  // Without this default, `_onStarted` would call an empty std::function and throw
  // std::bad_function_call.
  if (!_clock) _clock = monotonicMs;
}

// kill() disconnects both processes, so no signal reaches this object after it is destroyed.
WidgetLauncher::~WidgetLauncher() { kill(); }

qint64 WidgetLauncher::pid() const { return _widgetProcess ? _widgetProcess->processId() : 0; }

void WidgetLauncher::open(bool startHidden) {
  // A running process is only shown, never started twice; `startHidden` just skips the show.
  if (_widgetProcess) {
    if (!startHidden && _hooks.showProcessWindow) _hooks.showProcessWindow(_widgetProcess->processId());
    return;
  }
  // A second open while a start is in flight is dropped until `_onStarted` or `_onFailed` clears
  // the flag.
  if (_widgetSpawning) return;
  _widgetSpawning = true;

  if (_hooks.writeRuntimeState) {
    if (auto written = _hooks.writeRuntimeState(); !written) {
      // No process exists yet, so a null process is passed; `_onFailed` lets null through to reset
      // the flag and take the fallback.
      _onFailed(nullptr, written.error());
      return;
    }
  }
  const QString program = _program.isEmpty() ? QCoreApplication::applicationFilePath() : _program;
  auto* process = new QProcess(this);
  // Each handler below compares its process with `_pending` or `_widgetProcess`, so signals from a
  // killed or replaced process are ignored.
  _pending = process;
  // The widget's output is read and dropped.
  process->setStandardOutputFile(QProcess::nullDevice());
  process->setStandardErrorFile(QProcess::nullDevice());
  connect(process, &QProcess::started, this, [this, process, startHidden] { _onStarted(process, startHidden); });
  // Only FailedToStart is a start failure; a crash of a started process arrives through
  // `finished`.
  connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart) _onFailed(process, process->errorString());
  });
  connect(process, &QProcess::finished, this, [this, process](int exitCode, QProcess::ExitStatus status) {
    // A crash has no meaningful exit code and is reported as -1.
    _onFinished(process, status == QProcess::NormalExit ? exitCode : -1);
  });
  process->start(program, _hooks.arguments ? _hooks.arguments(startHidden) : QStringList{});
}

void WidgetLauncher::_onStarted(QProcess* process, bool hidden) {
  if (process != _pending) return;
  _pending.clear();
  _widgetProcess = process;
  _widgetSpawning = false;
  // Kept for the early-exit check in `_onFinished`.
  _startedAt = _clock();
  _startedHidden = hidden;
}

void WidgetLauncher::_onFailed(QProcess* process, const QString& error) {
  // A process failure counts only while that process is still pending.
  if (process && process != _pending) return;
  if (process) process->deleteLater();
  _pending.clear();
  _widgetSpawning = false;
  _widgetProcess.clear();
  qbLog(QStringLiteral("[widget] start failed: ") + error);
  if (_hooks.enterCompactInPlace) _hooks.enterCompactInPlace();
  if (_hooks.showMessage) _hooks.showMessage(home::widgetStartFailedToast(error));
}

void WidgetLauncher::_onFinished(QProcess* process, int exitCode) {
  // Every finished process is deleted, including ones no longer tracked.
  process->deleteLater();
  // Only the process this window still holds counts; a killed or replaced one is gone already.
  if (process != _widgetProcess) return;
  _widgetProcess.clear();
  // E.g. started at 1000 ms and exited at 1400 ms: 400 ms have passed, which is early when
  // kEarlyExitMs is above 400.
  const bool early = _clock() - _startedAt < home::kEarlyExitMs;
  qbLog(QStringLiteral("[widget] exited with ") + QString::number(exitCode));
  // A hidden start exits silently; nobody asked to see it.
  if (early && !_startedHidden) {
    if (_hooks.enterCompactInPlace) _hooks.enterCompactInPlace();
    if (_hooks.showMessage) _hooks.showMessage(home::widgetExitToast(exitCode));
  }
}

void WidgetLauncher::kill() {
  for (QPointer<QProcess>* slot : {&_widgetProcess, &_pending}) {
    QProcess* process = slot->data();
    // The slot is cleared before the kill, so running() is false at once.
    slot->clear();
    if (!process) continue;
    // With the handlers disconnected, `finished` never reaches `_onFinished`; this is why a killed
    // process's exit is not reported.
    process->disconnect(this);
    if (process->state() == QProcess::NotRunning) {
      process->deleteLater();
      continue;
    }
    // Reaped on its own once it has ended (the application keeps it until then); nothing else
    // listens to it.
    process->setParent(QCoreApplication::instance());
    // The process deletes itself once its end is reaped.
    connect(process, &QProcess::finished, process, &QObject::deleteLater);
    process->kill();
  }
  _widgetSpawning = false;
}

// Compares the device and inode of /proc/<pid>/exe with those of /proc/self/exe, so a reused pid
// running another program counts as gone.
bool processRunsOurExecutable(qint64 pid) {
  if (pid <= 0) return false;
#ifdef Q_OS_LINUX
  struct stat mine {}, theirs {};
  if (::stat("/proc/self/exe", &mine) != 0) return true;  // cannot tell: keep running
  const QByteArray path = "/proc/" + QByteArray::number(pid) + "/exe";
  // No readable entry means the process is gone or cannot be inspected; either way it counts as
  // not ours.
  if (::stat(path.constData(), &theirs) != 0) return false;
  return mine.st_dev == theirs.st_dev && mine.st_ino == theirs.st_ino;
#else
  // Elsewhere any positive pid is taken as alive.
  return true;
#endif
}

WidgetKeeper::WidgetKeeper(NativePlatform* native, QString boundsFile, std::optional<qint64> mainPid,
                           std::function<void()> endProcess, QObject* parent)
    : QObject(parent), _native(native), _boundsFile(std::move(boundsFile)), _mainPid(mainPid),
      _endProcess(std::move(endProcess)) {}

void WidgetKeeper::saveBounds() {
  if (!_native) return;
  const auto bounds = _native->getActiveWindowBounds();
  if (!bounds) return;
  QByteArray bytes = home::widgetBoundsBytes(*bounds);
  // Comparing with the last bytes written spares a disk write for each tick in which the window
  // did not move.
  if (bytes == _savedBounds) return;  // unchanged: nothing to write
  // A write the disk refuses is held and saved again by the saver.
  (void)DataFileSaver::instance().save({_boundsFile, bytes, QStringLiteral("the widget position")});
  _savedBounds = std::move(bytes);
}

void WidgetKeeper::restoreBounds(bool transparent) {
  // The first call uses up the once, even when it returns early below.
  if (_widgetBoundsRestored) return;
  _widgetBoundsRestored = true;
  if (!_native) return;
  const DataFileBytes file = readDataFileBytes(_boundsFile);
  if (file.state != DataFileState::Valid) return;
  const auto position = home::widgetBoundsPosition(file.bytes);
  if (!position) return;
  // A position off the virtual screen is dropped, and the window keeps where the system placed it.
  if (!home::widgetPositionAcceptable(position->x(), position->y(), _native->getVirtualScreenBounds())) return;
  // Only the position is restored; the size is always kWidgetWidth × kWidgetHeight.
  _native->restoreActiveWindow(WindowBounds{position->x(), position->y(), home::kWidgetWidth, home::kWidgetHeight});
  _native->makeActiveWindowBorderlessFixedSize(transparent ? 0 : 22, home::kWidgetWidth, home::kWidgetHeight);
}

void WidgetKeeper::tick() {
  // `_ended` makes the end run only once, however many ticks follow.
  if (_ended) return;
  if (_mainPid && mainAlive && !mainAlive(*_mainPid)) {
    _ended = true;
    qbLog(QStringLiteral("[widget] main window ") + QString::number(*_mainPid) + QStringLiteral(" is gone; ending"));
    // The position is saved before the process ends, so the next start restores it.
    saveBounds();
    if (_endProcess) _endProcess();
    return;
  }
  saveBounds();
}
