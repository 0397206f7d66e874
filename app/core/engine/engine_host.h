#pragma once
// What the focus engine asks of the screen that shows it. The home screen implements it; every
// callback handed over must be called exactly once (closing a dialog, finishing a step).

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// A completion dialog: title and message lines (shown one blank line apart).
struct CompletionDialog {
  QString title;
  QStringList lines;

  QString message() const { return lines.join(QStringLiteral("\n\n")); }
  bool operator==(const CompletionDialog&) const = default;
};

class EngineHost {
 public:
  virtual ~EngineHost() = default;

  // The "Session complete" / "Break complete" dialog; `closed` runs when the user presses OK.
  virtual void showCompletionDialog(const CompletionDialog& dialog, std::function<void()> closed) = 0;
  // The waiting dialog of a guest whose host's phase ended; `closed` runs when it closes by any path.
  virtual void showGuestWaitingDialog(std::function<void()> closed) = 0;
  // A toast.
  virtual void showMessage(const QString& text) = 0;

  // Starts the widget process or shows the running one.
  virtual void openWidgetWindow(bool startHidden) = 0;
  // Applies the profile queued while the phase ran (or puts the active profile's values back);
  // `done` runs when that has finished, also when its settings write failed.
  virtual void consumePendingProfile(std::function<void()> done) = 0;
  // Refills the customize overlay's text fields and pending allowed words from the engine's settings.
  virtual void syncControllers() = 0;

  // The idle-dimming or the timer-docking animation is playing (the guard then skips its tick).
  virtual bool animationPlaying() const = 0;
  // Activity model of the screen.
  virtual void markActive() = 0;
  virtual bool unfocused() const = 0;
  virtual void setUnfocused(bool unfocused) = 0;

  // Texts of the customize overlay's warning and finish sound fields (empty when not set).
  virtual QString warningSoundField() const = 0;
  virtual QString finishSoundField() const = 0;

  // Group study: the host this window follows as a guest, and that host's phase length.
  virtual std::optional<QString> syncHostId() const = 0;
  virtual std::optional<qint64> syncSessionSeconds() const = 0;
  virtual bool allowJoinRequests() const = 0;
  virtual void unhookFromSync(const QString& reason) = 0;
};
