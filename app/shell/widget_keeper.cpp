/*
 * Keeps the widget window's position on disk and ends the widget process once its main window has
 * gone. restoreBounds places the window once from the bounds file. watchWindow's event filter
 * saves the bounds kSettleMs after the last move, and at once on hide. watchMainWindow follows the
 * main window's pid through a Linux pidfd where possible, else by polling tick. Either path
 * reaches _end, which saves the bounds and calls endProcess once.
 */
#include "shell/widget_keeper.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include "core/base/diagnostics.h"
#include "core/config/data_file.h"
#include "core/config/data_file_saver.h"
#include "screens/home/home_layout.h"

#include <QEvent>
#include <QSocketNotifier>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

bool processRunsOurExecutable(qint64 pid) {
  if (pid <= 0) return false;
#ifdef Q_OS_LINUX
  struct stat mine {}, theirs {};
  if (::stat("/proc/self/exe", &mine) != 0) return true;  // cannot tell: keep running
  const QByteArray path = "/proc/" + QByteArray::number(pid) + "/exe";
  // A pid counts as ours only when /proc names the same file (device and inode) for both
  // executables, so a reused pid running another program counts as gone. A pid whose exe cannot be
  // read also counts as gone.
  if (::stat(path.constData(), &theirs) != 0) return false;
  return mine.st_dev == theirs.st_dev && mine.st_ino == theirs.st_ino;
#else
  // Off Linux every positive pid counts as alive.
  return true;
#endif
}

WidgetKeeper::WidgetKeeper(NativePlatform* native, QString boundsFile, std::optional<qint64> mainPid,
                           std::function<void()> endProcess, QObject* parent)
    : WidgetUpkeep(parent), _native(native), _boundsFile(std::move(boundsFile)), _mainPid(mainPid),
      _endProcess(std::move(endProcess)) {}

WidgetKeeper::~WidgetKeeper() {
  // The notifier is deleted before the descriptor it watches is closed.
  delete _mainExit;
#ifdef Q_OS_LINUX
  if (_mainHandle >= 0) ::close(_mainHandle);
#endif
}

void WidgetKeeper::saveBounds() {
  if (!_native) return;
  const auto bounds = _native->getActiveWindowBounds();
  if (!bounds) return;
  QByteArray bytes = home::widgetBoundsBytes(*bounds);
  if (bytes == _savedBounds) return;  // unchanged: nothing to write
  // A write the disk refuses is held and saved again by the saver.
  (void)DataFileSaver::instance().save({_boundsFile, bytes, QStringLiteral("the widget position")});
  _savedBounds = std::move(bytes);
}

void WidgetKeeper::restoreBounds(bool transparent) {
  if (_widgetBoundsRestored) return;
  // Set before any check, so a missing or rejected file still uses up the one restore.
  _widgetBoundsRestored = true;
  if (!_native) return;
  const DataFileBytes file = readDataFileBytes(_boundsFile);
  if (file.state != DataFileState::Valid) return;
  const auto position = home::widgetBoundsPosition(file.bytes);
  if (!position) return;
  // A position outside the current virtual screen is not restored. The size is always kWidgetWidth
  // by kWidgetHeight, whatever the file held.
  if (!home::widgetPositionAcceptable(position->x(), position->y(), _native->getVirtualScreenBounds())) return;
  _native->restoreActiveWindow(WindowBounds{position->x(), position->y(), home::kWidgetWidth, home::kWidgetHeight});
  _native->makeActiveWindowBorderlessFixedSize(transparent ? 0 : 22, home::kWidgetWidth, home::kWidgetHeight);
}

void WidgetKeeper::watchWindow(QWidget* window) {
  if (window == _window) return;
  if (_window) _window->removeEventFilter(this);
  _window = window;
  if (!window) return;
  window->installEventFilter(this);
  // One settle timer serves every watched window; it is made with the first non-null window.
  if (!_settle) {
    _settle = new QTimer(this);
    _settle->setSingleShot(true);
    _settle->setInterval(kSettleMs);
    connect(_settle, &QTimer::timeout, this, &WidgetKeeper::saveBounds);
  }
}

bool WidgetKeeper::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _window) {
    if (event->type() == QEvent::Move) {
      // Each move restarts the single-shot timer, so moves every 100 ms keep postponing the save
      // until 1000 ms after the last one.
      _settle->start();
    } else if (event->type() == QEvent::Hide) {
      _settle->stop();
      saveBounds();
    }
  }
  // Events are only observed, never consumed.
  return false;
}

void WidgetKeeper::watchMainWindow() {
  // Without a main pid there is nothing to watch, and a call after the watch has started does
  // nothing.
  if (!_mainPid || _mainExit || _mainTick) return;
#if defined(Q_OS_LINUX) && defined(SYS_pidfd_open)
  // Readable once the process has ended; opened before the look below, so that a process
  // which ends in between is seen either way.
  _mainHandle = int(::syscall(SYS_pidfd_open, pid_t(*_mainPid), 0));
  if (_mainHandle >= 0) {
    ::fcntl(_mainHandle, F_SETFD, FD_CLOEXEC);
    _mainExit = new QSocketNotifier(_mainHandle, QSocketNotifier::Read, this);
    connect(_mainExit, &QSocketNotifier::activated, this, [this] { _end(); });
    tick();
    return;
  }
  // ESRCH means no such process, so the main window has already ended.
  if (errno == ESRCH) return _end();
#endif
  // Any other pidfd failure, or a system without pidfd, falls back to polling every kTickMs.
  _mainTick = new QTimer(this);
  _mainTick->setInterval(kTickMs);
  connect(_mainTick, &QTimer::timeout, this, &WidgetKeeper::tick);
  _mainTick->start();
  tick();
}

void WidgetKeeper::tick() {
  if (_ended) return;
  if (_mainPid && mainAlive && !mainAlive(*_mainPid)) _end();
}

void WidgetKeeper::_end() {
  if (_ended) return;
  _ended = true;
  // Stops further wakeups; the _ended flag alone already keeps this from running twice.
  if (_mainExit) _mainExit->setEnabled(false);
  if (_mainTick) _mainTick->stop();
  qbLog(QStringLiteral("[widget] main window ") + QString::number(_mainPid.value_or(0)) +
        QStringLiteral(" is gone; ending"));
  // The last position is written before the process is told to end.
  saveBounds();
  if (_endProcess) _endProcess();
}
