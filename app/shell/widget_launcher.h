#pragma once

#include <QPointer>
#include <QProcess>
#include <functional>

#include "screens/home/widget_process.h"

// Main window side: starts its own executable as the widget window, shows it by process id,
// kills it, and falls back to compact-in-place when it cannot run.
class WidgetLauncher : public WidgetProcess {
  Q_OBJECT
 public:
  using Clock = std::function<qint64()>;  // monotonic milliseconds

  // `program` empty: this process's own executable.
  WidgetLauncher(Hooks hooks, QString program = {}, Clock clock = {}, QObject* parent = nullptr);
  ~WidgetLauncher() override;

  void open(bool startHidden = false) override;
  void kill() override;

  bool spawning() const { return _widgetSpawning; }
  bool running() const override { return _widgetProcess != nullptr; }
  qint64 pid() const override;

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
