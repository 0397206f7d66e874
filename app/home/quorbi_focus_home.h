/*
 * Declares the home view that both the main and the widget window build. The optional constructor
 * arguments carry the timer a widget process starts from and the main process to return to; the
 * underscored actions are public.
 */
#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

#include "focus_config.h"
#include "timer_mode.h"

class HomeScreen;
class NativePlatform;
class QTimer;
class WidgetKeeper;
class WidgetLauncher;

// The home view of the main and widget windows: the screen, the native platform, the window
// chrome and the widget window process.
class QuorbiFocusHome : public QWidget {
  Q_OBJECT
 public:
  QuorbiFocusHome(bool isWidget, std::optional<TimerMode> mode, std::optional<qint64> remaining,
                  std::optional<bool> running, std::optional<qint64> mainPid, QWidget* parent = nullptr);
  ~QuorbiFocusHome() override;

  // Set once by the constructor; mode, remaining and running are read only in the widget window,
  // falling back to study, a full block and stopped.
  const bool isWidget;
  const std::optional<TimerMode> mode;
  const std::optional<qint64> remaining;
  const std::optional<bool> running;
  const std::optional<qint64> mainPid;

  HomeScreen* screen() const { return _screen; }

  void _showMessage(const QString& text);
  void _applyWindowChrome();
  void _openWidgetWindow(bool startHidden = false);
  void _enterCompactInPlace();
  void _exitCompactInPlace();
  void _returnToMainFromWidget();
  void _minimizeMainWindow();
  void _closeMainWindow();
  void _dragActiveWindow();
  void _saveWidgetBounds();

 private:
  void _wireActions();
  void _loadSettings();

  HomeScreen* _screen = nullptr;
  // Empty when createNativePlatform fails; each call on it in the view checks first.
  std::unique_ptr<NativePlatform> _native;
  FocusConfig _config;
  // One side is made per window: the launcher in the main window, the keeper and its bounds timer
  // in the widget window.
  WidgetLauncher* _launcher = nullptr;
  WidgetKeeper* _keeper = nullptr;
  QTimer* _boundsTimer = nullptr;
  bool _transparentWindow = false;
};
