#pragma once
// What the home view asks of the widget window's process and of the widget window's upkeep;
// the application shell makes them.

#include <QObject>
#include <QString>
#include <QStringList>
#include <expected>
#include <functional>
#include <optional>

class NativePlatform;
class QWidget;

// Main window side: the widget window's process.
class WidgetProcess : public QObject {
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
  using QObject::QObject;

  // Starts the widget process, or shows the running one unless `startHidden`.
  virtual void open(bool startHidden = false) = 0;
  // Kills the running process and forgets it; its exit is not reported.
  virtual void kill() = 0;
  virtual bool running() const = 0;
  virtual qint64 pid() const = 0;
};

// Widget window side: its saved position and the watch on the main window that started it.
class WidgetUpkeep : public QObject {
 public:
  using QObject::QObject;

  virtual void saveBounds() = 0;
  // Once per process; `transparent` chooses the corner radius of the fixed-size chrome.
  virtual void restoreBounds(bool transparent) = 0;
  // Follows the moves and the hiding of `window` (the latest one given).
  virtual void watchWindow(QWidget* window) = 0;
  // Starts the watch on the main window.
  virtual void watchMainWindow() = 0;
};

// How a home view gets them.
struct WidgetProcessMakers {
  std::function<WidgetProcess*(WidgetProcess::Hooks hooks, QObject* parent)> launcher;
  std::function<WidgetUpkeep*(NativePlatform* native, QString boundsFile, std::optional<qint64> mainPid,
                              std::function<void()> endProcess, QObject* parent)>
      keeper;
};
