/*
 * Hosts the home screen in either the main window or the compact widget window, and wires it to
 * the focus engine and the native platform. In the main window it also wires group study,
 * overlays, profile sharing and friends. The constructor builds in a fixed order: native platform,
 * screen and its actions, widget upkeep or widget launcher, then the engine from the service link,
 * Anki client and context, then start(). The engine's stateChanged and the group's changed signal
 * both land in _showEngineState, which copies the engine's state onto the screen. The engine calls
 * back through the host methods, which fall back to defaults when a main-window part is absent.
 */
#include "screens/home/quorbi_focus_home.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "core/anki/anki_connect.h"
#include "core/base/diagnostics.h"
#include "core/config/data_file.h"
#include "core/config/data_file_saver.h"
#include "core/config/storage_paths.h"
#include "core/engine/engine_clock.h"
#include "core/engine/focus_engine.h"
#include "core/guard/context_intelligence.h"
#include "core/home_model/profile_sharing.h"
#include "core/now_playing/now_playing.h"
#include "core/study_with_me/group_sync.h"
#include "core/study_with_me/screen_service.h"
#include "core/study_with_me/study_with_me.h"
#include "core/study_with_me/study_with_me_engine_link.h"
#include "kit/qb_animation.h"
#include "native/native_platform.h"
#include "screens/home/group_study_view.h"
#include "screens/home/home_friends.h"
#include "screens/home/home_layout.h"
#include "screens/home/home_overlays.h"
#include "screens/home/home_screen.h"
#include "screens/home/widget_process.h"

// The kit's slow motions repaint on the engine's beat, in the wake-ups it costs anyway.
static_assert(QBAnimationClock::kTickMs == FocusEngine::kBeatMs);

QuorbiFocusHome::QuorbiFocusHome(bool isWidget, std::optional<TimerMode> mode, std::optional<qint64> remaining,
                                 std::optional<bool> running, std::optional<qint64> mainPid,
                                 const WidgetProcessMakers& makers, QWidget* parent)
    : QWidget(parent), isWidget(isWidget), mode(mode), remaining(remaining), running(running), mainPid(mainPid) {
  setObjectName(QStringLiteral("QuorbiFocusHome"));
  // A missing native platform is only logged. The code here checks _native before each native
  // call, so the home still runs without it.
  if (auto platform = createNativePlatform()) {
    _native = std::move(*platform);
  } else {
    qbLog(QStringLiteral("[home] no native platform: ") + toQString(platform.error()));
  }

  _screen = new HomeScreen(isWidget, this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(_screen);
  _wireActions();

  if (isWidget) {
    // The keeper's callback quits the process. The exit is posted through a zero-delay timer, so
    // it happens from the event loop rather than inside the keeper's own call.
    _keeper = makers.keeper(_native.get(), StoragePaths::widgetBoundsFile(), mainPid,
                            [] { QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); }); }, this);
    _keeper->watchMainWindow();
    // The last position, while the window still stands.
    connect(qApp, &QCoreApplication::aboutToQuit, _keeper, &WidgetUpkeep::saveBounds);
  } else {
    // These hooks let the launcher write the engine's runtime state, build the widget's arguments
    // from mode, remaining time, running flag and this process's pid, and show messages or
    // windows.
    WidgetProcess::Hooks hooks;
    // The engine swallows its write errors: the new process then reads the older state.
    hooks.writeRuntimeState = [this]() -> std::expected<void, QString> {
      _engine->writeRuntimeState();
      return {};
    };
    // These lambdas read _engine, which is created further down. They must not be called before
    // the constructor reaches it.
    hooks.arguments = [this](bool hidden) {
      return home::widgetArguments(_engine->mode(), _engine->remaining(), _engine->running(),
                                   QCoreApplication::applicationPid(), hidden);
    };
    hooks.enterCompactInPlace = [this] { _enterCompactInPlace(); };
    hooks.showMessage = [this](const QString& text) { showMessage(text); };
    hooks.showProcessWindow = [this](qint64 pid) {
      if (_native) _native->restoreWindowForProcess(int(pid));
    };
    _launcher = makers.launcher(hooks, this);
  }

  // The engine is handed references or raw pointers to these objects, so they are created first.
  // The destructor stops the engine explicitly.
  _service = std::make_unique<StudyWithMeEngineLink>(StudyWithMeService::instance());
  _anki = std::make_unique<AnkiConnectClient>();
  EngineOptions options{isWidget, mode, remaining, running};
  _context = std::make_unique<ContextIntelligence>();
  _engine = std::make_unique<FocusEngine>(options, SystemEngineClock::instance(), _native.get(), *_service, _anki.get(),
                                          *_context);
  connect(_engine.get(), &FocusEngine::stateChanged, this, &QuorbiFocusHome::_showEngineState);
  // Ticks go straight to the screen without rebuilding the whole timer state.
  connect(_engine.get(), &FocusEngine::timerTickChanged, _screen,
          [this](const TimerTick& tick) { _screen->setTick(tick.text, tick.progress); });
  // This window becomes the engine's host. The destructor calls detachHost before stop.
  _engine->attachHost(this);
  // What the disk refused to save, told once per spell.
  connect(&DataFileSaver::instance(), &DataFileSaver::problem, this, &QuorbiFocusHome::showMessage);
  // Group study lives in the window that accepts an invite: the main window.
  if (!isWidget) {
    _screenService = std::make_unique<LiveScreenService>(StudyWithMeService::instance());
    auto toast = [this](const QString& text) { showMessage(text); };
    _group = new GroupSync(*_engine, *_screenService, toast, this);
    connect(_group, &GroupSync::changed, this, &QuorbiFocusHome::_showEngineState);
    // Friends stop seeing this user's session, or this guest in its group, once the program ends:
    // the answers are awaited for a moment before the process goes.
    connect(qApp, &QCoreApplication::aboutToQuit, _group, [this] {
      // A nested event loop waits until windowClosing reports the message sent, or until 3 seconds
      // pass, whichever comes first. If the callback already ran synchronously, sent is true and
      // no loop starts.
      QEventLoop wait;
      auto sent = std::make_shared<bool>(false);
      QPointer<QEventLoop> loop(&wait);
      // The callback holds a shared flag and a QPointer to the loop. An answer arriving after the
      // wait has ended then writes only to the shared flag and skips quitting a loop that no
      // longer exists.
      _group->windowClosing([sent, loop] {
        *sent = true;
        if (loop) loop->quit();
      });
      // The timeout is tied to the loop object, so it is dropped along with it.
      QTimer::singleShot(3000, &wait, &QEventLoop::quit);
      if (!*sent) wait.exec();
    });
    _groupView = new GroupStudyView(_screen, *_group, *_screenService, *_engine, toast, this);
    _sharing = std::make_unique<ServiceProfileSharing>(StudyWithMeService::instance());
    HomeOverlays::Hooks hooks;
    hooks.showMessage = [this](const QString& text) { showMessage(text); };
    hooks.dragWindow = [this] { _dragActiveWindow(); };
    hooks.playSound = [this](const QString& path) {
      if (_native) _native->playSound(toStdString(path));
    };
    // Switching the option on starts the widget process hidden. Switching it off kills it.
    hooks.minimizeToWidgetChanged = [this](bool on) {
      if (on) openWidgetWindow(true);
      else if (_launcher) _launcher->kill();
    };
    _overlays = new HomeOverlays(_screen, *_engine, _anki.get(), _sharing.get(), StoragePaths::notesFile(),
                                 std::move(hooks), this);
  }
  // The "End session for everyone" button follows the accepted guests.
  _guestsListener = StudyWithMeService::instance().acceptedGuests.addListener([this] { _showEngineState(); });
  // The widget window is started hidden: its engine sleeps until the window shows.
  if (isWidget) _engine->setSleeping(!isVisible());
  // Settings, the reset of the shared timer (main window) and the hidden widget start.
  _engine->start();
  // Runs after start() so the screen shows the state start() set up.
  _showEngineState();
  if (!isWidget) _screen->markActive();
  // Only the main window asks the host what plays.
  if (!isWidget) NowPlayingService::instance().start();
  // The friends panel beside the main panel (main window only).
  if (!isWidget) {
    HomeFriends::Hooks hooks;
    // Uses _group, which exists only in the main window, the same branch that builds these hooks.
    hooks.askToJoin = [this](const FriendEdge& edge, const PeerSession& session) { _group->askToJoin(edge, session); };
    hooks.openFriendsManager = [this] {
      _screen->openFriendsOverlay(*_screenService, [this](const FriendEdge& edge) {
        if (_friends) _friends->viewStats(edge);
      });
    };
    _friends = std::make_unique<HomeFriends>(_screen, *_screenService, std::move(hooks));
    // Each group change passes the current host id to the friends panel.
    connect(_group, &GroupSync::changed, this, [this] { _friends->setSyncedHostId(_group->hostId()); });
  }

  // The chrome after the first frame, and again once the window manager has settled.
  for (int delay : {0, 150, 500})
    QTimer::singleShot(delay, this, [this] { _applyWindowChrome(); });
}

void QuorbiFocusHome::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Only the widget window's engine follows visibility: it wakes when shown and sleeps when
  // hidden.
  if (isWidget) _engine->setSleeping(false);
}

void QuorbiFocusHome::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (isWidget) _engine->setSleeping(true);
}

// The friends panel and group view go before the group they use. The guest listener is removed so
// it cannot call back into a dying object. The engine is then detached and stopped, and any widget
// process is killed.
QuorbiFocusHome::~QuorbiFocusHome() {
  _friends.reset();
  delete _groupView;
  delete _group;
  StudyWithMeService::instance().acceptedGuests.removeListener(_guestsListener);
  _engine->detachHost();
  _engine->stop();
  if (_launcher) _launcher->kill();
}

void QuorbiFocusHome::_showEngineState() {
  // setConfig runs only when the configs differ, which avoids redundant pushes on every state
  // change.
  if (_screen->config() != _engine->config()) _screen->setConfig(_engine->config());
  HomeTimerState state;
  state.mode = _engine->mode();
  state.running = _engine->running();
  state.remaining = _engine->remaining();
  state.status = _engine->status();
  // A new kind of status (a nudge, a countdown, settled in) goes to the diagnostics once.
  if (const auto tone = home::statusTone(state.status); tone != _loggedTone || state.status.isEmpty()) {
    _loggedTone = tone;
    qbLog(QStringLiteral("[home] status: ") + state.status);
  }
  state.appStudyBlocks = int(_engine->stats().appStudyBlocks());
  state.followingHost = _group && _group->following();
  state.acceptedGuests = int(StudyWithMeService::instance().acceptedGuests.value()->size());
  _screen->setTimerState(state);
  // The current tick goes out too, so the countdown is up to date without waiting for the next
  // timerTickChanged.
  const TimerTick& tick = _engine->timerTick();
  _screen->setTick(tick.text, tick.progress);
}

// ---- what the engine asks of the screen ----

void QuorbiFocusHome::showCompletionDialog(const CompletionDialog& dialog, std::function<void()> closed) {
  _screen->showModalDialog(dialog.title, dialog.message(), std::move(closed));
}

// Without a group view, as in the widget window, closed runs at once, so the caller's callback
// still fires.
void QuorbiFocusHome::showGuestWaitingDialog(std::function<void()> closed) {
  if (_groupView) _groupView->showWaitingDialog(std::move(closed));
  else if (closed) closed();
}

std::optional<QString> QuorbiFocusHome::syncHostId() const { return _group ? _group->hostId() : std::nullopt; }
std::optional<qint64> QuorbiFocusHome::syncSessionSeconds() const {
  return _group ? _group->sessionSeconds() : std::nullopt;
}
// Without group sync, join requests default to allowed.
bool QuorbiFocusHome::allowJoinRequests() const { return _group ? _group->allowJoinRequests() : true; }
void QuorbiFocusHome::unhookFromSync(const QString& reason) {
  if (_group) _group->unhook(reason);
}

void QuorbiFocusHome::consumePendingProfile(std::function<void()> done) {
  // Without overlays, done still runs immediately.
  if (_overlays) return _overlays->consumePendingProfile(std::move(done));
  if (done) done();
}

void QuorbiFocusHome::syncControllers() {
  if (_overlays) _overlays->syncControllers();
}

QString QuorbiFocusHome::warningSoundField() const {
  return _overlays ? _overlays->settings().fields.warningSound : QString();
}

QString QuorbiFocusHome::finishSoundField() const {
  return _overlays ? _overlays->settings().fields.finishSound : QString();
}

bool QuorbiFocusHome::animationPlaying() const { return _screen->animating(); }
void QuorbiFocusHome::markActive() { _screen->markActive(); }
bool QuorbiFocusHome::unfocused() const { return _screen->unfocused(); }
void QuorbiFocusHome::setUnfocused(bool unfocused) { _screen->setUnfocused(unfocused); }

void QuorbiFocusHome::_wireActions() {
  HomeActions& a = _screen->actions;
  a.toggleTimer = [this] { _engine->toggle(); };
  a.reset = [this] { _engine->reset(); };
  a.popOut = [this] { openWidgetWindow(false); };
  a.minimize = [this] { _minimizeMainWindow(); };
  a.maximize = [this] {
    if (_native) _native->toggleMaximizeActiveWindow();
  };
  a.close = [this] { _closeMainWindow(); };
  a.back = [this] { _returnToMainFromWidget(); };
  a.fullView = [this] { _exitCompactInPlace(); };
  a.dragWindow = [this] { _dragActiveWindow(); };
  a.invite = [this] {
    if (_groupView) _groupView->openInviteDialog();
  };
  a.endSession = [this] {
    if (_group) _group->endHostSession();
  };
}

void QuorbiFocusHome::showMessage(const QString& text) {
  qbLog(QStringLiteral("[home] toast: ") + text);
  _screen->showMessage(text);
}

void QuorbiFocusHome::_applyWindowChrome() {
  if (!_native) return;
  const bool t = _native->enableTransparentWindow();
  // The result is kept so _enterCompactInPlace and _exitCompactInPlace pass the same first
  // argument as the calls below.
  _transparentWindow = t;
  _screen->setTransparentWindow(t);
  if (isWidget) {
    _native->makeActiveWindowBorderlessFixedSize(t ? 0 : 22, home::kWidgetWidth, home::kWidgetHeight);
    _native->setActiveWindowAlwaysOnTop(true);
    // Restores the saved bounds and then watches the window. This runs once for each of the
    // constructor's three timers.
    _keeper->restoreBounds(t);
    _keeper->watchWindow(window());
  } else {
    _native->makeActiveWindowBorderless(t ? 0 : 18);
    _native->setActiveWindowAlwaysOnTop(false);
  }
}

void QuorbiFocusHome::openWidgetWindow(bool startHidden) {
  if (_launcher) _launcher->open(startHidden);
}

void QuorbiFocusHome::_enterCompactInPlace() {
  _screen->setCompact(true);
  if (!_native) return;
  // Compact mode reshapes the main window itself to widget size and pins it on top. It reuses the
  // transparency stored by _applyWindowChrome and enables transparency again after the style
  // change.
  _native->makeActiveWindowBorderlessFixedSize(_transparentWindow ? 0 : 22, home::kWidgetWidth, home::kWidgetHeight);
  _native->setActiveWindowAlwaysOnTop(true);
  _native->enableTransparentWindow();
}

void QuorbiFocusHome::_exitCompactInPlace() {
  _screen->setCompact(false);
  if (!_native) return;
  _native->makeActiveWindowBorderless(_transparentWindow ? 0 : 18);
  // Leaving compact mode restores the full size and unpins the window.
  _native->resizeActiveWindow(home::kFullWidth, home::kFullHeight);
  _native->setActiveWindowAlwaysOnTop(false);
  _native->enableTransparentWindow();
}

void QuorbiFocusHome::_returnToMainFromWidget() {
  if (!_native) return;
  // The widget hides its window rather than quitting, then brings back the main process's window
  // when that pid is known.
  _native->hideActiveWindow();
  if (mainPid) _native->restoreWindowForProcess(int(*mainPid));
}

void QuorbiFocusHome::_minimizeMainWindow() {
  // With minimize-to-widget on, minimizing first opens the widget, or brings its window back if it
  // is already running. The main window is minimized either way.
  if (_engine->config().minimizeToWidget && _launcher) {
    if (!_launcher->running()) openWidgetWindow(false);
    else if (_native) _native->restoreWindowForProcess(int(_launcher->pid()));
  }
  if (_native) _native->minimizeActiveWindow();
}

void QuorbiFocusHome::_closeMainWindow() {
  // Closing the main window also kills the widget process.
  if (_launcher) _launcher->kill();
  if (_native) _native->closeActiveWindow();
}

void QuorbiFocusHome::_dragActiveWindow() {
  if (!_native) return;
  _native->dragActiveWindow();
  if (!isWidget) return;
  // After a widget drag, bounds are saved at 250 ms and again at 1 s, so a position that changes
  // after the first save is still recorded.
  for (int delay : {250, 1000})
    QTimer::singleShot(delay, this, [this] { _saveWidgetBounds(); });
}

void QuorbiFocusHome::_saveWidgetBounds() {
  if (_keeper) _keeper->saveBounds();
}
