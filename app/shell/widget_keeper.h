#pragma once
// The widget window's own upkeep: its saved position and the watch on the main window that
// started it.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "native/native_platform.h"
#include "screens/home/widget_process.h"

class QSocketNotifier;
class QTimer;

// true when process `pid` exists and runs the same executable as this process.
bool processRunsOurExecutable(qint64 pid);

// Widget window side: restores the saved position once, saves it once the window has stood
// still after a move and as it hides, and ends the process when the main window that started
// it is gone. Nothing of it wakes while the window stands still.
class WidgetKeeper : public WidgetUpkeep {
  Q_OBJECT
 public:
  // The main window's watch where the system gives no event for its end.
  static constexpr int kTickMs = 1000;
  // A moved window's bounds are saved once it has not moved for this long.
  static constexpr int kSettleMs = 1000;

  WidgetKeeper(NativePlatform* native, QString boundsFile, std::optional<qint64> mainPid,
               std::function<void()> endProcess, QObject* parent = nullptr);
  ~WidgetKeeper() override;

  void saveBounds() override;
  // Once per process; `transparent` chooses the corner radius of the fixed-size chrome.
  void restoreBounds(bool transparent) override;
  // Follows the moves and the hiding of `window` (the latest one given).
  void watchWindow(QWidget* window) override;
  // Starts the watch on the main window: the system's event for its end where there is one,
  // else a look every kTickMs.
  void watchMainWindow() override;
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
