/*
 * Starts this executable again as the widget window and tracks the child in two QPointer slots:
 * _pending from open until the started signal, and _widgetProcess after it. Each callback first
 * checks that its process is still the one in its slot, so signals from killed or replaced
 * processes change nothing. A failed start, or an early exit of a widget that was started visible,
 * falls back through the hooks to compact-in-place with a message.
 */
#include "shell/widget_launcher.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include "core/base/diagnostics.h"
#include "screens/home/home_layout.h"

namespace {
qint64 monotonicMs() {
  // Started on the first call, so times count from then; only differences between two readings are
  // used.
  static QElapsedTimer timer = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return timer.elapsed();
}
}  // namespace

WidgetLauncher::WidgetLauncher(Hooks hooks, QString program, Clock clock, QObject* parent)
    : WidgetProcess(parent), _hooks(std::move(hooks)), _program(std::move(program)), _clock(std::move(clock)) {
  if (!_clock) _clock = monotonicMs;
}

// A launcher that goes away takes its widget process with it.
WidgetLauncher::~WidgetLauncher() { kill(); }

qint64 WidgetLauncher::pid() const { return _widgetProcess ? _widgetProcess->processId() : 0; }

void WidgetLauncher::open(bool startHidden) {
  if (_widgetProcess) {
    // A running widget is only shown again, never started twice.
    if (!startHidden && _hooks.showProcessWindow) _hooks.showProcessWindow(_widgetProcess->processId());
    return;
  }
  // A start already under way ignores further opens.
  if (_widgetSpawning) return;
  _widgetSpawning = true;

  if (_hooks.writeRuntimeState) {
    if (auto written = _hooks.writeRuntimeState(); !written) {
      // No process has been made yet, so _onFailed gets nullptr and only falls back.
      _onFailed(nullptr, written.error());
      return;
    }
  }
  const QString program = _program.isEmpty() ? QCoreApplication::applicationFilePath() : _program;
  auto* process = new QProcess(this);
  _pending = process;
  // The widget's output is read and dropped.
  process->setStandardOutputFile(QProcess::nullDevice());
  process->setStandardErrorFile(QProcess::nullDevice());
  connect(process, &QProcess::started, this, [this, process, startHidden] { _onStarted(process, startHidden); });
  connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
    // Other errors are left to the finished signal.
    if (error == QProcess::FailedToStart) _onFailed(process, process->errorString());
  });
  connect(process, &QProcess::finished, this, [this, process](int exitCode, QProcess::ExitStatus status) {
    // A crash reports -1 instead of an exit code.
    _onFinished(process, status == QProcess::NormalExit ? exitCode : -1);
  });
  process->start(program, _hooks.arguments ? _hooks.arguments(startHidden) : QStringList{});
}

void WidgetLauncher::_onStarted(QProcess* process, bool hidden) {
  if (process != _pending) return;
  _pending.clear();
  _widgetProcess = process;
  _widgetSpawning = false;
  _startedAt = _clock();
  _startedHidden = hidden;
}

void WidgetLauncher::_onFailed(QProcess* process, const QString& error) {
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
  process->deleteLater();
  // Only the process this window still holds counts; a killed or replaced one is gone already.
  if (process != _widgetProcess) return;
  _widgetProcess.clear();
  // With kEarlyExitMs above 500, a widget started at 1000 ms that exits at 1500 ms counts as
  // early.
  const bool early = _clock() - _startedAt < home::kEarlyExitMs;
  qbLog(QStringLiteral("[widget] exited with ") + QString::number(exitCode));
  if (early && !_startedHidden) {
    if (_hooks.enterCompactInPlace) _hooks.enterCompactInPlace();
    if (_hooks.showMessage) _hooks.showMessage(home::widgetExitToast(exitCode));
  }
}

void WidgetLauncher::kill() {
  for (QPointer<QProcess>* slot : {&_widgetProcess, &_pending}) {
    QProcess* process = slot->data();
    slot->clear();
    if (!process) continue;
    // Signals are cut first, so no launcher callback runs for this process afterwards.
    process->disconnect(this);
    if (process->state() == QProcess::NotRunning) {
      process->deleteLater();
      continue;
    }
    // Reaped on its own once it has ended (the application keeps it until then); nothing else
    // listens to it.
    process->setParent(QCoreApplication::instance());
    connect(process, &QProcess::finished, process, &QObject::deleteLater);
    process->kill();
  }
  // Clearing the flag lets the next open start a new widget.
  _widgetSpawning = false;
}
