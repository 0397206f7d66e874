/*
 * Records each call the engine makes to its host in public fields, and answers queries from fields
 * the test sets. The close callbacks of the completion and guest dialogs are kept, so the test
 * decides when a dialog closes. Profile consumption and controller syncing run test-supplied code
 * inside the call.
 */
#pragma once
// An EngineHost that records what the engine asks and lets the test close dialogs.

#include <functional>
#include <vector>

#include "core/engine/engine_host.h"

class FakeEngineHost : public EngineHost {
 public:
  std::vector<CompletionDialog> dialogs;
  // Each new completion dialog replaces the stored callback of the one before it.
  std::function<void()> closeDialog;  // set while a completion dialog is open
  int guestDialogs = 0;
  std::function<void()> closeGuestDialog;
  std::vector<QString> toasts;
  std::vector<bool> widgetOpens;  // startHidden of each openWidgetWindow
  int pendingProfileCalls = 0;
  // Runs inside consumePendingProfile; by default it finishes at once.
  std::function<void(std::function<void()>)> onConsumePendingProfile = [](std::function<void()> done) { done(); };
  int syncControllerCalls = 0;
  std::function<void()> onSyncControllers;  // runs inside syncControllers when set
  bool animation = false;
  int markActiveCalls = 0;
  bool isUnfocused = false;
  std::vector<bool> unfocusedSets;
  QString warningField, finishField;
  std::optional<QString> syncHost;
  std::optional<qint64> syncSeconds;
  bool allowJoin = true;
  std::vector<QString> unhooks;

  void showCompletionDialog(const CompletionDialog& dialog, std::function<void()> closed) override {
    dialogs.push_back(dialog);
    closeDialog = std::move(closed);
  }
  void showGuestWaitingDialog(std::function<void()> closed) override {
    ++guestDialogs;
    closeGuestDialog = std::move(closed);
  }
  void showMessage(const QString& text) override { toasts.push_back(text); }
  void openWidgetWindow(bool startHidden) override { widgetOpens.push_back(startHidden); }
  void consumePendingProfile(std::function<void()> done) override {
    ++pendingProfileCalls;
    onConsumePendingProfile(std::move(done));
  }
  void syncControllers() override {
    ++syncControllerCalls;
    if (onSyncControllers) onSyncControllers();
  }
  bool animationPlaying() const override { return animation; }
  void markActive() override { ++markActiveCalls; }
  bool unfocused() const override { return isUnfocused; }
  // Records each set and updates the value that unfocused() returns.
  void setUnfocused(bool v) override {
    unfocusedSets.push_back(v);
    isUnfocused = v;
  }
  QString warningSoundField() const override { return warningField; }
  QString finishSoundField() const override { return finishField; }
  std::optional<QString> syncHostId() const override { return syncHost; }
  std::optional<qint64> syncSessionSeconds() const override { return syncSeconds; }
  bool allowJoinRequests() const override { return allowJoin; }
  void unhookFromSync(const QString& reason) override { unhooks.push_back(reason); }

  // Presses OK on the open completion dialog.
  void pressOk() {
    // The callback is moved out and the field cleared before it runs, so a dialog that the
    // callback opens keeps its own closeDialog.
    auto closed = std::move(closeDialog);
    closeDialog = nullptr;
    if (closed) closed();
  }
};
