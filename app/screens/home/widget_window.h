#pragma once
// The widget window process as the main window runs it, and the widget window's own upkeep:
// its saved position and the watch on the main window that started it.

#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QStringList>
#include <QWidget>
#include <expected>
#include <functional>
#include <optional>

#include "native/native_platform.h"

class QSocketNotifier;
class QTimer;

// Main window side: starts its own executable as the widget window, shows it by process id,
// kills it, and falls back to compact-in-place when it cannot run.
class WidgetLauncher : public QObject {
  Q_OBJECT
 public:
  struct Hooks {
    // Writes the runtime-state file so the new process reads the current countdown.
    std::function<std::expected<void, QString>()> writeRuntimeState;
    // The widget-window arguments for a start (hidden or not).
    std::function<QStringList(bool hidden)> arguments;
    std::function<void()> enterCompactInPlace;
    std::function<void(const QString&)> showMessage;
    // Shows the window of that process (none without a native platform).
    std::function<void(qint64 pid)> showProcessWindow;
  };
  using Clock = std::function<qint64()>;  // monotonic milliseconds

  // `program` empty: this process's own executable.
  WidgetLauncher(Hooks hooks, QString program = {}, Clock clock = {}, QObject* parent = nullptr);
  ~WidgetLauncher() override;

  // Starts the widget process, or shows the running one unless `startHidden`.
  void open(bool startHidden = false);
  // Kills the running process and forgets it; its exit is not reported.
  void kill();

  bool spawning() const { return _widgetSpawning; }
  bool running() const { return _widgetProcess != nullptr; }
  qint64 pid() const;

 private:
  void _onStarted(QProcess* process, bool hidden);
  void _onFailed(QProcess* process, const QString& error);
  void _onFinished(QProcess* process, int exitCode);

  Hooks _hooks;
  QString _program;
  Clock _clock;
  QPointer<QProcess> _widgetProcess;
  QPointer<QProcess> _pending;
  bool _widgetSpawning = false;
  qint64 _startedAt = 0;
  bool _startedHidden = false;
};

// true when process `pid` exists and runs the same executable as this process.
bool processRunsOurExecutable(qint64 pid);

// Widget window side: restores the saved position once, saves it once the window has stood
// still after a move and as it hides, and ends the process when the main window that started
// it is gone. Nothing of it wakes while the window stands still.
class WidgetKeeper : public QObject {
  Q_OBJECT
 public:
  // The main window's watch where the system gives no event for its end.
  static constexpr int kTickMs = 1000;
  // A moved window's bounds are saved once it has not moved for this long.
  static constexpr int kSettleMs = 1000;

  WidgetKeeper(NativePlatform* native, QString boundsFile, std::optional<qint64> mainPid,
               std::function<void()> endProcess, QObject* parent = nullptr);
  ~WidgetKeeper() override;

  void saveBounds();
  // Once per process; `transparent` chooses the corner radius of the fixed-size chrome.
  void restoreBounds(bool transparent);
  // Follows the moves and the hiding of `window` (the latest one given).
  void watchWindow(QWidget* window);
  // Starts the watch on the main window: the system's event for its end where there is one,
  // else a look every kTickMs.
  void watchMainWindow();
  // One look at the main window.
  void tick();
  bool boundsRestored() const { return _widgetBoundsRestored; }

  // Tests: what decides that the main window is alive.
  std::function<bool(qint64)> mainAlive = processRunsOurExecutable;

 private:
  NativePlatform* _native;
  QString _boundsFile;
  std::optional<qint64> _mainPid;
  std::function<void()> _endProcess;
  QByteArray _savedBounds;  // what the last save wrote
  bool _widgetBoundsRestored = false;
  bool _ended = false;
  QPointer<QWidget> _window;
  QTimer* _settle = nullptr;
  QTimer* _mainTick = nullptr;
  QSocketNotifier* _mainExit = nullptr;
  int _mainHandle = -1;

  bool eventFilter(QObject* watched, QEvent* event) override;
  void _end();
};
