#pragma once
// The home screen of both windows, composed of its layers: the background, the main panel on
// its frost card, the big timer's layer, the window controls, the modal host and the toast in
// the full layout, or the compact panel alone. It holds no timer of its own: the engine feeds
// it the timer state and the clock tick, and it reports the user's actions through callbacks.

#include <QPixmap>
#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <functional>
#include <optional>

#include "core/config/focus_config.h"
#include "kit/theme/qb_theme.h"
#include "screens/home/home_state.h"

class CompactPanelView;
class FriendsSidePanel;
class IdleDimmer;
class MainPanelView;
class ModalHost;
class SwmScreenService;
struct FriendEdge;
class NowPlayingPanel;
class QBFrost;
class QBLinenWallpaper;
class QBToast;
class QKeyEvent;
class QScrollArea;
class TimerLayer;

class HomeScreen : public QWidget {
  Q_OBJECT
 public:
  explicit HomeScreen(bool isWidget, QWidget* parent = nullptr);
  ~HomeScreen() override;

  HomeActions actions;

  void setConfig(const FocusConfig& config);
  const FocusConfig& config() const { return _config; }
  // The look in force, as the configuration chooses it.
  const QBTheme& theme() const { return _theme; }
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

  // Idle dimming: input, the flag, and whether one of its animations plays.
  void markActive();
  void setUnfocused(bool unfocused);
  bool unfocused() const;
  bool animating() const;
  IdleDimmer* dimmer() const { return _dimmer; }

  // The window-wide keyboard handler; true when the key was used.
  bool handleGlobalKey(QKeyEvent* event);

  // Notes sheet: attached by its owner; J and Escape open and close it.
  void setNotesSheet(QWidget* sheet);
  bool notesOpen() const { return _notesOpen; }
  void toggleNotes();
  void closeNotes();
  // Runs after the sheet opened or closed; `forGood` when Escape or "Done" closed it.
  std::function<void(bool open, bool forGood)> onNotesChanged;
  // A full-window overlay covers the screen: the layers beneath are hidden and paint nothing.
  void setCovered(bool covered);
  bool covered() const { return _covered; }
  // The screen as it looks without the modal layer, the notes sheet and the toast.
  QPixmap grabUnderOverlays();
  // The main panel's profile pill.
  void setProfilePill(const QString& label, const QString& tooltip, bool queued);
  // Any overlay (customize, statistics, friends) shown: no dimming.
  void setOverlayOpen(bool open);
  bool overlayOpen() const { return _overlayOpen; }

  // The friends panel beside the main panel, and the friend statistics overlay over the other
  // overlays; both belong to the full layout and hold off the dimming of a drag.
  void setFriendsPanel(FriendsSidePanel* panel);
  void setFriendStatsOverlay(QWidget* overlay);

  // One toast at a time.
  void showMessage(const QString& text);
  QString toastText() const;

  // The main panel's group indicator (the screen owns it); null removes it.
  void setGroupIndicator(QWidget* indicator);
  QWidget* groupIndicator() const;

  // Where dialogs and overlays open.
  ModalHost* modalHost() const { return _modal; }
  // A completion dialog: eyebrow "SESSION", title, message and OK. Not dismissed by a tap
  // outside; `done` runs once when OK closes it.
  void showModalDialog(const QString& title, const QString& message, std::function<void()> done);
  // The sign-in and friends overlay on the modal host; `onViewStats` shows a friend's statistics.
  void openFriendsOverlay(SwmScreenService& service, std::function<void(const FriendEdge&)> onViewStats);

  // The big timer's slot in screen coordinates (full layout), none before the first layout.
  std::optional<QRectF> timerSlotRect() const;
  // The now-playing card of the main window's full layout; none in the widget window.
  NowPlayingPanel* nowPlaying() const { return _nowPlaying; }
  // The shown controls of the button rows and the window controls.
  QList<QWidget*> buttons() const;

 Q_SIGNALS:
  void activity();

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void _refresh();
  void _layout();
  void _stackLayers();
  void _loadBackground();
  void _styleScrollBar();
  void _applyFade();
  void _syncTimerSlot();
  bool _ownsEvent(QObject* watched) const;
  // A key for a widget beneath the open dialog or overlay: held back, the keyboard goes to the top.
  bool _keysHeldBelowModal(QWidget* target) const;
  void _pointerEvent(QObject* watched, QEvent* event);

  const bool _isWidget;
  bool _compact;
  bool _transparentWindow = false;
  FocusConfig _config;
  QBTheme _theme;
  HomeTimerState _state;
  QString _tickText = QStringLiteral("25:00");
  double _tickProgress = 0;

  IdleDimmer* _dimmer = nullptr;
  bool _notesOpen = false;
  QPointer<QWidget> _notesSheet;
  bool _overlayOpen = false;
  bool _covered = false;

  std::optional<QPoint> _screenDragStart;
  bool _screenDragActive = false;
  bool _screenDragBlocked = false;

  QPixmap _background;  // the chosen or default picture, none for the painted wallpaper
  QPixmap _scaledBackground;
  bool _chosenPicture = false;
  bool _configApplied = false;

  QBLinenWallpaper* _wallpaper = nullptr;
  QWidget* _shade = nullptr;
  QScrollArea* _panelScroll = nullptr;
  QWidget* _panelContent = nullptr;
  QBFrost* _frost = nullptr;
  MainPanelView* _panel = nullptr;
  TimerLayer* _timer = nullptr;
  CompactPanelView* _compactPanel = nullptr;
  QList<QWidget*> _windowControls;
  ModalHost* _modal = nullptr;
  NowPlayingPanel* _nowPlaying = nullptr;
  QPointer<QBToast> _toast;
  QPointer<FriendsSidePanel> _friendsPanel;
  QPointer<QWidget> _friendStats;
  QString _toastText;
};
