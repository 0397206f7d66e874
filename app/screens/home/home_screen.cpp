#include "screens/home/home_screen.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>
#include <cmath>

#include "kit/buttons.h"
#include "kit/frost.h"
#include "kit/linen_wallpaper.h"
#include "kit/qb_text.h"
#include "kit/scroll_bars.h"
#include "kit/toast.h"
#include "screens/home/compact_panel_view.h"
#include "screens/home/completion_dialog_view.h"
#include "screens/home/home_layout.h"
#include "screens/home/idle_dimmer.h"
#include "screens/home/main_panel_view.h"
#include "screens/home/modal_host.h"
#include "screens/home/timer_layer.h"
#include "screens/now_playing/now_playing_widget.h"
#include "screens/study_with_me/friends_side_panel.h"
#include "screens/study_with_me/sign_in_overlay.h"

static_assert(home::kFriendsPanelWidth == FriendsSidePanel::kExpandedWidth &&
              home::kFriendsStripWidth == FriendsSidePanel::kCollapsedWidth);

namespace {

// The standard ease, (0.25, 0.1) (0.25, 1.0).
double ease(double t) { return qbEaseCurve().valueForProgress(std::clamp(t, 0.0, 1.0)); }

// The look's shade over the whole background.
class ShadeLayer : public QWidget {
 public:
  explicit ShadeLayer(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
  }

 protected:
  void paintEvent(QPaintEvent* e) override {
    QPainter p(this);
    qbPaintInPieces(p, e->region(), [&](const QRect& piece) { p.fillRect(piece, QBTheme::of(this).home.shade); });
  }
};

// The panel's scroll area draws no frame: its own paint would only cost a painter on every
// repaint beneath the layers above it.
class FramelessScrollArea : public QScrollArea {
 public:
  using QScrollArea::QScrollArea;

 protected:
  bool event(QEvent* e) override { return e->type() == QEvent::Paint || QScrollArea::event(e); }
};

}  // namespace

HomeScreen::HomeScreen(bool isWidget, QWidget* parent)
    : QWidget(parent), _isWidget(isWidget), _compact(isWidget), _theme(QBTheme::fromMode(home::resolveLook(_config))) {
  setObjectName(QStringLiteral("homeScreen"));
  setMouseTracking(true);
  QBTheme::attach(this, _theme);

  _dimmer = new IdleDimmer(this);
  _dimmer->mayDim = [this] {
    return !_compact && !_overlayOpen && !_notesOpen && !_modal->isOpen() && !_friendStats && _state.running;
  };
  _dimmer->onDimFrame = [this] { _applyFade(); };
  _dimmer->onDockFrame = [this] { _timer->setDock(_dimmer->dockValue()); };
  _dimmer->onChanged = [this](bool unfocused) {
    // Bright again: the slot is measured once the layout has settled.
    if (!unfocused) QTimer::singleShot(0, this, [this] { _layout(); });
    // The now-playing pill while the user is active, its card while the screen is dimmed.
    if (_nowPlaying) _nowPlaying->setCompact(!unfocused);
    // The friends panel narrows to its strip while the screen dims.
    if (_friendsPanel) _friendsPanel->setDimmed(unfocused);
  };

  _wallpaper = new QBLinenWallpaper(false, 1800, this);
  _wallpaper->setAttribute(Qt::WA_TransparentForMouseEvents);
  _shade = new ShadeLayer(this);
  // The panel scrolls when the window is too short for it; nothing of the area is drawn.
  _panelScroll = new FramelessScrollArea(this);
  _panelScroll->setFrameShape(QFrame::NoFrame);
  _panelScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _panelScroll->setWidgetResizable(false);
  _panelScroll->setFocusPolicy(Qt::NoFocus);
  _styleScrollBar();
  auto* content = new QWidget;
  _panelScroll->setWidget(content);  // this turns the content's background filling on
  for (QWidget* w : {static_cast<QWidget*>(_panelScroll), _panelScroll->viewport(), content}) {
    // Also keeps the frost's backdrop capture from painting these layers' palette over the scene.
    w->setAttribute(Qt::WA_NoSystemBackground);
    w->setAutoFillBackground(false);
  }
  _panelContent = content;
  _panel = new MainPanelView(&actions);
  _frost = new QBFrost(_panel, 0.65, 1, 0.1, 280, home::kMainPanelHeight, content);
  connect(_panelScroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { _syncTimerSlot(); });
  _timer = new TimerLayer(this);
  _compactPanel = new CompactPanelView(&actions, isWidget, this);
  auto control = [this](const char* icon, const QString& name, const std::function<void()>* action, bool close) {
    auto* b = new WindowControlButton(QString::fromLatin1(icon), name, HomeActions::later(action), close, this);
    b->setAccessibleName(name);
    return b;
  };
  _windowControls = {control(qbicon::minimize, QStringLiteral("Minimize"), &actions.minimize, false),
                     control(qbicon::maximize, QStringLiteral("Maximize"), &actions.maximize, false),
                     control(qbicon::close, QStringLiteral("Close"), &actions.close, true)};
  _modal = new ModalHost(this);
  if (!isWidget) _nowPlaying = new NowPlayingPanel(true, this);

  qApp->installEventFilter(this);
  _loadBackground();
  _refresh();
}

HomeScreen::~HomeScreen() { qApp->removeEventFilter(this); }

void HomeScreen::setConfig(const FocusConfig& config) {
  const QBThemeMode look = home::resolveLook(config);
  const bool lookChanged = look != _theme.mode;
  const bool backgroundChanged = config.backgroundPath != _config.backgroundPath || lookChanged;
  _config = config;
  _theme = QBTheme::fromMode(look);
  QBTheme::attach(this, _theme);
  if (!_configApplied) {  // the first look shows at once; later changes sweep
    _configApplied = true;
    auto* wallpaper = new QBLinenWallpaper(_theme.home.nightScene, 1800, this);
    wallpaper->setAttribute(Qt::WA_TransparentForMouseEvents);
    delete _wallpaper;
    _wallpaper = wallpaper;
  }
  // What is taken as a picture of the screen (an overlay's backdrop, the notes sheet's blur)
  // shows the new scene at once rather than the sweep's first frame.
  _wallpaper->setDark(_theme.home.nightScene, !_covered && !_overlayOpen && !_notesOpen);
  if (backgroundChanged) _loadBackground();
  QBBackdropBlur::backdropChanged();  // the look repaints what lies under the frost
  _styleScrollBar();
  _refresh();
  // Last, so that what takes a picture of the screen takes it in the new look.
  if (lookChanged) QBTheme::announceChange(this);
}

void HomeScreen::setTimerState(const HomeTimerState& state) {
  if (state == _state) return;
  HomeTimerState secondsOnly = _state;
  secondsOnly.remaining = state.remaining;
  const bool wasRunning = _state.running;
  _state = state;
  if (secondsOnly == state) return;  // the seconds show through the tick alone
  secondsOnly.status = state.status;
  if (secondsOnly == state) return _panel->setStatus(state.status);  // a countdown repaints its line
  if (wasRunning && !_state.running) setUnfocused(false);  // a pause brightens at once
  _refresh();
}

void HomeScreen::setTick(const QString& text, double progress) {
  if (text == _tickText && std::abs(progress - _tickProgress) < 0.0001) return;
  _tickText = text;
  _tickProgress = progress;
  if (_compact) {
    _compactPanel->setTick(text, progress);
  } else {
    _timer->setText(text);
    _panel->setProgress(progress);
  }
}

void HomeScreen::setCompact(bool compact) {
  if (_compact == compact) return;
  _compact = compact;
  if (_compact) {
    _dimmer->stopWaiting();
    setUnfocused(false);
  }
  _refresh();
}

void HomeScreen::setTransparentWindow(bool transparent) {
  if (_transparentWindow == transparent) return;
  _transparentWindow = transparent;
  _refresh();
}

void HomeScreen::_refresh() {
  // The painted linen scene shows unless a picture covers the window. Under a full-window
  // overlay the layers are hidden, so they paint nothing.
  const bool full = !_compact && !_covered;
  _wallpaper->setVisible(full && _background.isNull());
  _wallpaper->setDark(_theme.home.nightScene);
  _shade->setVisible(full);
  _panelScroll->setVisible(full);
  _timer->setVisible(full);
  for (QWidget* b : _windowControls) b->setVisible(full);
  _compactPanel->setVisible(_compact);
  if (_nowPlaying) _nowPlaying->setVisible(full);
  if (_friendStats) _friendStats->setVisible(!_compact);
  // Both layouts follow the state, so a switch between them shows the current one at once.
  _panel->setState(_state, _config);
  _panel->setProgress(_tickProgress);
  _timer->setText(_tickText);
  _timer->setRunning(_state.running);
  _compactPanel->setState(_state.mode, _state.running);
  _compactPanel->setTick(_tickText, _tickProgress);
  _compactPanel->setTransparentWindow(_transparentWindow);
  _layout();
  if (!_covered) update();
}

void HomeScreen::_styleScrollBar() { qbStyleScrollBar(_panelScroll->verticalScrollBar(), _theme); }

QList<QWidget*> HomeScreen::buttons() const {
  if (_compact) return _compactPanel->buttons();
  return _panel->buttons() + _windowControls;
}

void HomeScreen::_layout() {
  const QSizeF size = this->size();
  // The friends panel shows where the window has room for it beside the main panel, narrowed
  // to its strip where only that fits.
  const home::FriendsFit fit = home::friendsPanelFit(size.width(), _panel->iconButtonCount());
  if (_friendsPanel) {
    _friendsPanel->setNarrow(fit == home::FriendsFit::strip);
    _friendsPanel->setInLayout(!_compact && !_covered && fit != home::FriendsFit::none);
  }
  if (_compact) {
    _compactPanel->setGeometry(rect());
    _compactPanel->raise();
  } else {
    // The scroll area covers the window; its content is at least the panel and its margins high,
    // so a short window scrolls and the panel sits where it would without the area.
    const QSizeF content(size.width(), std::max(size.height(), double(home::kMainPanelHeight + 68)));
    // The friends panel's room, and a gap as wide as its margin, while it shows.
    const double friendsRoom = _friendsPanel && _friendsPanel->isVisibleTo(this) ? home::friendsPanelRoom(fit) : 0;
    const auto r = home::mainPanelRects(content, _panel->iconButtonCount(), friendsRoom);
    _wallpaper->setGeometry(rect());
    _shade->setGeometry(rect());
    _wallpaper->lower();
    _panelScroll->setGeometry(rect());
    _shade->stackUnder(_panelScroll);
    _panelContent->resize(content.toSize());
    const QRect panel = r.panel.toAlignedRect();
    _frost->setFixedSize(panel.size());
    _frost->move(panel.topLeft());
    _panel->setGeometry(_frost->rect());
    _panel->setRects(r);
    _timer->setGeometry(rect());
    const auto controls = home::windowControlRects(size.width());
    for (int i = 0; i < 3; ++i) _windowControls[i]->setGeometry(controls[i].toRect());
    if (_nowPlaying) _nowPlaying->place(QPointF(18, 18), home::nowPlayingScale(size.width()));
    if (_friendsPanel)
      _friendsPanel->setAnchor(width() - home::kFriendsMargin, int(home::mainPanelTop(size.height())),
                               height() - home::kFriendsMargin);
    if (_friendStats) _friendStats->setGeometry(rect());
    _syncTimerSlot();
  }
  _stackLayers();
  _applyFade();
}

// The upper layers, bottom to top. A raise repaints the raised layer whole, so they are raised
// only when another widget came between or above them.
void HomeScreen::_stackLayers() {
  QList<QWidget*> order{_timer};
  if (_friendsPanel) order << _friendsPanel;
  order += _windowControls;
  if (_nowPlaying) order << _nowPlaying;
  if (_notesSheet) order << _notesSheet;
  order << _modal;
  if (_friendStats) order << _friendStats;
  if (_toast) order << _toast;
  QList<QWidget*> stacked;
  for (QObject* child : children())
    if (auto* w = qobject_cast<QWidget*>(child); w && !w->isWindow()) stacked << w;
  if (stacked.size() >= order.size() && stacked.sliced(stacked.size() - order.size()) == order) return;
  for (QWidget* w : order) w->raise();
}

void HomeScreen::resizeEvent(QResizeEvent*) {
  _scaledBackground = QPixmap();
  _layout();
}

void HomeScreen::_loadBackground() {
  _background = QPixmap();
  _chosenPicture = false;
  _scaledBackground = QPixmap();
  const QString path = _config.backgroundPath.trimmed();
  auto loadDefault = [this] {
    const QString& picture = _theme.home.defaultPicture;
    if (!picture.isEmpty()) _background.load(home::existingFile(picture));
  };
  if (path.isEmpty()) return loadDefault();
  const QString file = home::existingFile(path);
  if (file.isEmpty() || !_background.load(file)) {
    _background = QPixmap();
    return loadDefault();
  }
  _chosenPicture = true;
}

void HomeScreen::paintEvent(QPaintEvent* event) {
  // The compact panel paints the whole window; the painted linen scene is its own layer.
  if (_compact || _covered || _background.isNull()) return;
  QPainter p(this);
  // The picture is scaled once per size, at the screen's pixels.
  const qreal dpr = devicePixelRatioF();
  if (_scaledBackground.deviceIndependentSize() != QSizeF(size()) || _scaledBackground.devicePixelRatio() != dpr) {
    _scaledBackground = QPixmap((QSizeF(size()) * dpr).toSize());
    _scaledBackground.setDevicePixelRatio(dpr);
    _scaledBackground.fill(_chosenPicture ? _theme.home.pictureMat : _theme.background);
    QPainter bp(&_scaledBackground);
    bp.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF scaled = QSizeF(_background.size()).scaled(size(), Qt::KeepAspectRatioByExpanding);
    bp.drawPixmap(QRectF(QPointF((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled), _background,
                  QRectF(_background.rect()));
  }
  // Copied in bands, as the wallpaper is: a region's clip would blend it on the thread pool.
  qbPaintInPieces(p, event->region(), [&](const QRect& area) {
    p.drawPixmap(area, _scaledBackground, QRectF(QPointF(area.topLeft()) * dpr, QSizeF(area.size()) * dpr).toRect());
  });
}

// ---- idle dimming ----

void HomeScreen::markActive() { _dimmer->markActive(_state.running && !_compact); }
void HomeScreen::setUnfocused(bool unfocused) { _dimmer->setUnfocused(unfocused); }
bool HomeScreen::unfocused() const { return _dimmer->unfocused(); }
bool HomeScreen::animating() const { return _dimmer->animating(); }

std::optional<QRectF> HomeScreen::timerSlotRect() const { return _timer->slot(); }

void HomeScreen::_syncTimerSlot() {
  // The slot is measured only while bright; the layer stores it only when it moved.
  if (_compact || _dimmer->unfocused()) return;
  _timer->setSlot(_panel->slot().translated(_panel->mapTo(this, QPoint())));
}

void HomeScreen::_applyFade() {
  // The panel, its controls and the card fade out with the dimming.
  const qreal o = 1 - ease(_dimmer->dimValue());
  _frost->setOpacities(0.65 * o, o, 0.1 * o);
  _panel->setFade(o);
}

// ---- keyboard and pointer ----

bool HomeScreen::_ownsEvent(QObject* watched) const {
  auto* widget = qobject_cast<QWidget*>(watched);
  return widget && widget->window() == window() && isVisible();
}

bool HomeScreen::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
      // The main panel keeps out of the friends panel's room while that shows.
      if (watched == _friendsPanel && !_compact) _layout();
      break;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::InputMethod:
      // A dialog or overlay takes the keys of the layers under it.
      if (_ownsEvent(watched) && _keysHeldBelowModal(static_cast<QWidget*>(watched))) return true;
      // Delivered once to the focus widget (or the window); propagation repeats it otherwise.
      if (event->type() == QEvent::KeyPress && _ownsEvent(watched) &&
          watched == (QApplication::focusWidget() ? QApplication::focusWidget() : window()))
        return handleGlobalKey(static_cast<QKeyEvent*>(event));
      break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
      if (_ownsEvent(watched) && watched->isWidgetType()) _pointerEvent(watched, event);
      break;
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

void HomeScreen::_pointerEvent(QObject* watched, QEvent* event) {
  auto* widget = static_cast<QWidget*>(watched);
  if (!_compact) markActive();
  Q_EMIT activity();
  if (event->type() == QEvent::Wheel) return;
  auto* mouse = static_cast<QMouseEvent*>(event);
  const QPoint pos = mapFromGlobal(mouse->globalPosition().toPoint());
  // The frost card takes the presses its contents leave; a drag on it still moves the window.
  const bool onControl = (dynamic_cast<QBControl*>(widget) && widget != _frost) || qobject_cast<QLineEdit*>(widget) ||
                         qobject_cast<QTextEdit*>(widget) || qobject_cast<QPlainTextEdit*>(widget) ||
                         (_modal->isOpen() && (_modal == widget || _modal->isAncestorOf(widget)));
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      if (mouse->button() != Qt::LeftButton) return;
      _screenDragStart = pos;
      _screenDragActive = false;
      _screenDragBlocked = onControl || (_notesSheet && _notesSheet->isAncestorOf(widget));
      return;
    case QEvent::MouseButtonDblClick:
      if (!_compact && !onControl && pos.y() < 44 && pos.x() < width() - 160 && actions.maximize) actions.maximize();
      return;
    case QEvent::MouseMove: {
      if (!_screenDragStart || _screenDragActive || _screenDragBlocked || _overlayOpen || _friendStats ||
          !(mouse->buttons() & Qt::LeftButton))
        return;
      const QPoint d = pos - *_screenDragStart;
      if (std::hypot(d.x(), d.y()) < 4) return;
      _screenDragActive = true;
      if (actions.dragWindow) actions.dragWindow();
      return;
    }
    case QEvent::MouseButtonRelease:
      _screenDragStart.reset();
      _screenDragActive = false;
      _screenDragBlocked = false;
      return;
    default:
      return;
  }
}

bool HomeScreen::_keysHeldBelowModal(QWidget* target) const {
  QWidget* top = _friendStats ? _friendStats.data() : _modal->isOpen() ? _modal : nullptr;
  if (!top || top == target || top->isAncestorOf(target)) return false;
  // The keys of a layer beneath go to the one on top instead.
  if (!top->isAncestorOf(QApplication::focusWidget())) top->setFocus(Qt::OtherFocusReason);
  return true;
}

bool HomeScreen::handleGlobalKey(QKeyEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  if (_compact) return false;
  markActive();
  Q_EMIT activity();
  // While a dialog is open, its own controls have the keys; over the customize and statistics
  // overlays J still opens the notes, which close them.
  if (_modal->dialogOpen() || _friendStats) return false;
  if (event->key() == Qt::Key_Escape) {
    if (!_notesOpen) return false;
    closeNotes();
    return true;
  }
  if (event->key() == Qt::Key_J) {
    QWidget* focus = QApplication::focusWidget();
    for (QWidget* w = focus; w; w = w->parentWidget()) {
      if (qobject_cast<QLineEdit*>(w) || qobject_cast<QTextEdit*>(w) || qobject_cast<QPlainTextEdit*>(w)) {
        const bool readOnly = qobject_cast<QLineEdit*>(w) ? qobject_cast<QLineEdit*>(w)->isReadOnly()
                              : qobject_cast<QTextEdit*>(w) ? qobject_cast<QTextEdit*>(w)->isReadOnly()
                                                            : qobject_cast<QPlainTextEdit*>(w)->isReadOnly();
        if (!readOnly) return false;
      }
    }
    if (!_notesSheet) return false;  // no notes sheet in this window
    toggleNotes();
    return true;
  }
  return false;
}

// ---- notes sheet and overlays ----

void HomeScreen::setNotesSheet(QWidget* sheet) {
  _notesSheet = sheet;
  if (sheet) sheet->setVisible(_notesOpen);
}

void HomeScreen::toggleNotes() {
  _notesOpen = !_notesOpen;
  if (_notesOpen) setUnfocused(false);
  if (_notesSheet) {
    _notesSheet->setVisible(_notesOpen);
    if (_notesOpen) _notesSheet->raise();
  }
  if (onNotesChanged) onNotesChanged(_notesOpen, false);
}

void HomeScreen::closeNotes() {
  if (!_notesOpen) return;
  _notesOpen = false;
  if (_notesSheet) _notesSheet->setVisible(false);
  if (onNotesChanged) onNotesChanged(false, true);
}

void HomeScreen::setCovered(bool covered) {
  if (covered == _covered) return;
  _covered = covered;
  _refresh();
}

QPixmap HomeScreen::grabUnderOverlays() {
  const bool covered = _covered;
  if (covered) setCovered(false);
  const qreal dpr = devicePixelRatioF();
  QPixmap picture(size() * dpr);
  picture.setDevicePixelRatio(dpr);
  picture.fill(_theme.background);
  {
    QPainter p(&picture);
    render(&p, QPoint(), QRegion(rect()), QWidget::DrawWindowBackground);
    // The layers in their stacking order, without the modal layer, the notes sheet and the toast.
    for (QObject* child : children()) {
      auto* layer = qobject_cast<QWidget*>(child);
      if (!layer || layer->isHidden() || layer == _modal || layer == _notesSheet || layer == _toast) continue;
      layer->render(&p, layer->pos(), QRegion(), QWidget::DrawChildren);
    }
  }
  if (covered) setCovered(true);
  return picture;
}

void HomeScreen::setProfilePill(const QString& label, const QString& tooltip, bool queued) {
  _panel->setProfilePill(label, tooltip, queued);
}

void HomeScreen::setOverlayOpen(bool open) {
  _overlayOpen = open;
  if (open) setUnfocused(false);
}

// ---- study with me ----

void HomeScreen::setFriendsPanel(FriendsSidePanel* panel) {
  _friendsPanel = panel;
  if (!panel) return;
  panel->setDimmed(_dimmer->unfocused());
  _refresh();
}

void HomeScreen::setFriendStatsOverlay(QWidget* overlay) {
  _friendStats = overlay;
  if (overlay) {
    setUnfocused(false);
    overlay->show();
  }
  _refresh();
}

// ---- toast and dialogs ----

void HomeScreen::showMessage(const QString& text) {
  if (_toast) {
    QWidget* old = _toast;
    _toast.clear();
    delete old;  // removed at once
  }
  auto holder = std::make_shared<QPointer<QBToast>>();
  auto* toast = new QBToast(text, QBTheme::buildThemeData(_theme.mode), home::kToastMs,
                            [this, holder] {
                              QBToast* self = holder->data();
                              if (!self) return;
                              if (_toast == self) _toast.clear();
                              self->hide();
                              self->deleteLater();
                            },
                            this);
  *holder = toast;
  toast->setObjectName(QStringLiteral("toast"));
  toast->setAccessibleName(text);
  _toast = toast;
  _toastText = text;
  toast->show();
  toast->raise();
}

void HomeScreen::setGroupIndicator(QWidget* indicator) { _panel->setGroupIndicator(indicator); }
QWidget* HomeScreen::groupIndicator() const { return _panel->groupIndicator(); }

QString HomeScreen::toastText() const { return _toast ? _toastText : QString(); }

void HomeScreen::openFriendsOverlay(SwmScreenService& service, std::function<void(const FriendEdge&)> onViewStats) {
  setUnfocused(false);
  auto* overlay = new SignInAndFriendsOverlay(service, [this] { _modal->close(); }, std::move(onViewStats), _modal);
  _modal->open(overlay, {.name = QStringLiteral("friends-overlay"), .maxWidth = 520, .fade = true});
  if (_toast) _toast->raise();
}

void HomeScreen::showModalDialog(const QString& title, const QString& message, std::function<void()> done) {
  setUnfocused(false);
  auto* dialog = new CompletionDialogView(title, message, [this] { _modal->close(); });
  _modal->open(dialog, {.name = title}, std::move(done));
  if (_toast) _toast->raise();
}
