#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

#include "core/engine/engine_host.h"
#include "core/engine/study_session_service.h"
#include "core/engine/timer_mode.h"
#include "screens/home/home_layout.h"

class AnkiConnectClient;
class ContextIntelligence;
class FocusEngine;
class GroupStudyView;
class GroupSync;
class HomeFriends;
class HomeOverlays;
class HomeScreen;
class LiveScreenService;
class ProfileSharing;
class NativePlatform;
class WidgetProcess;
class WidgetUpkeep;
struct WidgetProcessMakers;

// The home view of the main and widget windows: the screen, the focus engine behind it, the
// native platform, the window chrome and the widget window process (made by `makers`).
class QuorbiFocusHome : public QWidget, public EngineHost {
  Q_OBJECT
 public:
  QuorbiFocusHome(bool isWidget, std::optional<TimerMode> mode, std::optional<qint64> remaining,
                  std::optional<bool> running, std::optional<qint64> mainPid, const WidgetProcessMakers& makers,
                  QWidget* parent = nullptr);
  ~QuorbiFocusHome() override;

  const bool isWidget;
  const std::optional<TimerMode> mode;
  const std::optional<qint64> remaining;
  const std::optional<bool> running;
  const std::optional<qint64> mainPid;

  HomeScreen* screen() const { return _screen; }
  // The friends panel and the friend statistics overlay; none in the widget window.
  HomeFriends* friends() const { return _friends.get(); }
  FocusEngine* engine() const { return _engine.get(); }
  // The main window's overlays (none in the widget window).
  HomeOverlays* overlays() const { return _overlays; }

  // EngineHost
  void showCompletionDialog(const CompletionDialog& dialog, std::function<void()> closed) override;
  void showGuestWaitingDialog(std::function<void()> closed) override;
  void showMessage(const QString& text) override;
  void openWidgetWindow(bool startHidden = false) override;
  void consumePendingProfile(std::function<void()> done) override;
  void syncControllers() override;
  bool animationPlaying() const override;
  void markActive() override;
  bool unfocused() const override;
  void setUnfocused(bool unfocused) override;
  QString warningSoundField() const override;
  QString finishSoundField() const override;
  std::optional<QString> syncHostId() const override;
  std::optional<qint64> syncSessionSeconds() const override;
  bool allowJoinRequests() const override;
  void unhookFromSync(const QString& reason) override;

  // Group study of the main window (none in the widget window).
  GroupSync* groupSync() const { return _group; }
  GroupStudyView* groupStudyView() const { return _groupView; }

 protected:
  // The widget window's engine sleeps while the window is hidden.
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void _applyWindowChrome();
  void _enterCompactInPlace();
  void _exitCompactInPlace();
  void _returnToMainFromWidget();
  void _minimizeMainWindow();
  void _closeMainWindow();
  void _dragActiveWindow();
  void _saveWidgetBounds();
  void _wireActions();
  void _showEngineState();

  HomeScreen* _screen = nullptr;
  std::unique_ptr<NativePlatform> _native;
  std::unique_ptr<StudySessionService> _service;
  std::unique_ptr<AnkiConnectClient> _anki;
  std::unique_ptr<ContextIntelligence> _context;
  std::unique_ptr<FocusEngine> _engine;
  std::unique_ptr<LiveScreenService> _screenService;
  std::unique_ptr<HomeFriends> _friends;
  GroupSync* _group = nullptr;
  GroupStudyView* _groupView = nullptr;
  std::unique_ptr<ProfileSharing> _sharing;
  HomeOverlays* _overlays = nullptr;
  WidgetProcess* _launcher = nullptr;
  WidgetUpkeep* _keeper = nullptr;
  bool _transparentWindow = false;
  int _guestsListener = 0;
  home::StatusTone _loggedTone = home::StatusTone::info;
};
