#pragma once
// The application module's entry: which start-up this process takes, the single-instance lock,
// storage and backend initialisation, and the root view.

#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

#include "core/engine/timer_mode.h"

// What the app needs of the executable that runs it.
class AppHost {
 public:
  virtual ~AppHost() = default;
  // Takes the root view into the host window, which shows it after its first frame unless hidden.
  virtual void setRootView(QWidget* view) = 0;
  // Ends the process (a second main window after it has woken the first).
  virtual void endProcess(int exitCode) = 0;
};

// Runs the start-up on the event loop; returns at once.
void appMain(const QStringList& args, AppHost& host);

// Readers of the command line's "--name=value" arguments.
namespace appentry {
std::optional<QString> stringArg(const QStringList& args, const QString& name);
std::optional<qint64> intArg(const QStringList& args, const QString& name);
std::optional<bool> boolArg(const QStringList& args);
std::optional<TimerMode> modeFromArgs(const QStringList& args);
}  // namespace appentry

struct QuorbiFocusApp {
  bool isWidget = false;
  std::optional<TimerMode> mode;
  std::optional<qint64> remaining;
  std::optional<bool> running;
  std::optional<qint64> mainPid;
  bool hidden = false;

  // The sub-window argument object ("mode", "remaining", "running", "mainPid", "hidden").
  static QuorbiFocusApp fromSubWindowArgs(const QStringList& args);
  static QuorbiFocusApp fromArgs(const QStringList& args);

  QWidget* build() const;
  bool operator==(const QuorbiFocusApp&) const = default;
};

namespace appentry {
// Asks the lock for the port: false after telling this user's holder to come forward.
void acquireSingleInstanceLock(std::function<void(bool startFully)> done);

// Initialises the backend client and marks the study-with-me service ready; never fails.
void initStudyWithMe(std::function<void()> done);
}  // namespace appentry

class StudyWithMeService;
struct BackendConfig;
constexpr int kStudyWithMeStartupDeadlineMs = 15000;
// The same for a given service, backend and session folder; `done` runs once, at the latest
// after `deadlineMs`.
void initStudyWithMeService(StudyWithMeService& service, const BackendConfig& config, const QString& storeFolder,
                            int deadlineMs, std::function<void()> done, int requestTimeoutMs = 12000);
