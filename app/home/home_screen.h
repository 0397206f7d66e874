#pragma once
// The home screen of both windows: the full layout (background, main panel, floating timer,
// window controls) or the compact timer panel, with idle dimming, the keyboard handler, the
// toast and the modal dialogs. It holds no timer of its own: the engine feeds it the timer
// state and the clock tick, and it reports the user's actions through callbacks.

#include <QPixmap>
#include <QPointer>
#include <QRectF>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <optional>

#include "focus_config.h"
#include "home/home_controls.h"
#include "timer_mode.h"

class QGraphicsOpacityEffect;
class QTimer;

struct HomeTimerState {
  TimerMode mode = TimerMode::study;
  bool running = false;
  qint64 remaining = 1500;
  QString status = QStringLiteral("Settle into the study nest when you are ready.");
  int appStudyBlocks = 0;
  bool followingHost = false;
  int acceptedGuests = 0;
  bool operator==(const HomeTimerState&) const = default;
};

struct HomeActions {
  std::function<void()> toggleTimer, reset, popOut, minimize, maximize, close, back, fullView;
  std::function<void()> dragWindow;  // the system window move
  // Placed now; their overlays come later.
  std::function<void()> customize, stats, invite, endSession;
};

class HomeScreen : public QWidget {
  Q_OBJECT
 public:
  explicit HomeScreen(bool isWidget, QWidget* parent = nullptr);
  ~HomeScreen() override;

  HomeActions actions;

  void setConfig(const FocusConfig& config);
  const FocusConfig& config() const { return _config; }
  void setTimerState(const HomeTimerState& state);
  const HomeTimerState& timerState() const { return _state; }
  // The clock tick: repaints the timer and the progress block only.
  void setTick(const QString& text, double progress);
  QString tickText() const { return _tickText; }

  bool isWidget() const { return _isWidget; }
  void setCompact(bool compact);
  bool compact() const { return _compact; }
  void setTransparentWindow(bool transparent);
  bool transparentWindow() const { return _transparentWindow; }

  QString lookName() const { return _look.name; }
  const HomeLook& look() const { return _look; }

  // Idle dimming.
  void markActive();
  void setUnfocused(bool unfocused);
  bool unfocused() const { return _unfocused; }
  // The idle timer's end (its QTimer calls this).
  void idleElapsed();
  QTimer* idleTimer() const { return _idleTimer; }
  // An idle-dimming or docking animation plays.
  bool animating() const;
  double unfocusValue() const { return _unfocusValue; }
  double dockValue() const { return _dockValue; }

  // The window-wide keyboard handler; true when the key was used.
  bool handleGlobalKey(class QKeyEvent* event);

  // Notes sheet: attached by its owner; J and Escape open and close it.
  void setNotesSheet(QWidget* sheet);
  bool notesOpen() const { return _notesOpen; }
  void toggleNotes();
  void closeNotes();
  // Any overlay (customize, statistics, friends) shown: no dimming.
  void setOverlayOpen(bool open);
  bool overlayOpen() const { return _overlayOpen; }

  // One toast at a time.
  void showMessage(const QString& text);
  QString toastText() const;

  // A completion dialog: eyebrow "SESSION", title, message and OK. Not dismissed by a tap
  // outside; `done` runs once when OK closes it.
  void showModalDialog(const QString& title, const QString& message, std::function<void()> done);
  bool dialogOpen() const;

  // The big timer's slot in window coordinates (full layout), none before the first layout.
  std::optional<QRectF> timerSlotRect() const { return _timerSlotRect; }
  // The controls of the button rows and the window controls.
  QList<QWidget*> buttons() const;

 Q_SIGNALS:
  void activity();

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void _rebuild();
  void _layout();
  void _rebuildButtons();
  void _loadBackground();
  void _runAnimations(bool forward);
  void _applyFade();
  void _syncTimerSlot();
  bool _ownsEvent(QObject* watched) const;
  void _pointerEvent(QObject* watched, QEvent* event);

  const bool _isWidget;
  bool _compact;
  bool _transparentWindow = false;
  FocusConfig _config;
  HomeTimerState _state;
  HomeLook _look;
  QString _tickText = QStringLiteral("25:00");
  double _tickProgress = 0;

  bool _unfocused = false;
  QTimer* _idleTimer = nullptr;
  QVariantAnimation _unfocusController, _dockController;
  double _unfocusValue = 0, _dockValue = 0;
  std::optional<QRectF> _timerSlotRect;

  bool _notesOpen = false;
  QPointer<QWidget> _notesSheet;
  bool _overlayOpen = false;

  std::optional<QPoint> _screenDragStart;
  bool _screenDragActive = false;
  bool _screenDragBlocked = false;

  QPixmap _background;  // the chosen or default picture, none for the painted wallpaper
  QPixmap _scaledBackground;
  bool _chosenPicture = false;
  bool _configApplied = false;

  class QBLinenWallpaper* _wallpaper = nullptr;
  QWidget* _shade = nullptr;
  class QScrollArea* _panelScroll = nullptr;
  QWidget* _panelContent = nullptr;
  class QBFrost* _frost = nullptr;
  class MainPanelView* _panel = nullptr;
  class TimerLayer* _timer = nullptr;
  class CompactPanelView* _compactPanel = nullptr;
  QList<QWidget*> _windowControls;
  QWidget* _buttonLayer = nullptr;
  QGraphicsOpacityEffect* _buttonFade = nullptr;
  QList<QPointer<QWidget>> _rowButtons;
  QPointer<class QBHeaderPill> _guardPill, _studyPill, _breakPill;
  QPointer<class QBSlimProgress> _progressBar;
  QPointer<class QBToast> _toast;
  QString _toastText;
  QPointer<class ModalOverlay> _dialog;

  friend class MainPanelView;
  friend class TimerLayer;
  friend class CompactPanelView;
};
