/*
 * Implements the study-with-me screens' shared controls. They are a themed push button, a line
 * edit inside a painted rounded box kept in step with a QBTextController, a round icon button, and
 * the friend row, whose buttons disable themselves while a request runs. Menus are placed in the
 * overlay layer found by walking up the parents. SwmContextMenu puts a SwmMenuChrome of
 * SwmMenuButton rows, with an outline widget on top, into that layer. One event-loop turn after
 * opening it starts filtering all application events, closes on any press outside itself, and
 * deletes itself once closed. SwmFriendContextMenu wraps a view and opens such a menu on a
 * right-button press.
 */
#include "screens/study_with_me/swm_controls.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "core/study_with_me/friends_model.h"
#include "core/study_with_me/screen_service.h"
#include "kit/form_controls.h"
#include "kit/qb_paint.h"
#include "kit/qb_text.h"
#include "screens/study_with_me/avatar_view.h"

namespace {
// Dynamic property set by swmSetOverlayLayer and read by swmOverlayLayer.
const char* const kLayerProperty = "swmOverlayLayer";
}  // namespace

// ---- push button

QuorbiButton* swmButton(const QBTheme& theme, const QString& label, std::function<void()> action, bool primary,
                        QWidget* parent) {
  // The theme override makes the button draw in the caller's theme instead of the one it inherits.
  auto* b = qbButton(primary ? qbbuttons::swmPrimary : qbbuttons::swmSecondary, label, std::move(action), {}, parent);
  b->setThemeOverride(theme);
  return b;
}

// ---- SwmInput

SwmInput::SwmInput(QBTextController* controller, bool enabled, const QString& hint, std::function<void()> onSubmit,
                   SwmInputOptions options, QWidget* parent)
    : QWidget(parent), _controller(controller), _edit(new QLineEdit(this)), _options(options) {
  _edit->setFrame(false);
  _edit->setAttribute(Qt::WA_MacShowFocusRect, false);
  _edit->setAutoFillBackground(false);
  _edit->setPlaceholderText(hint);
  // The caller picks the horizontal alignment; the text is always centred vertically.
  _edit->setAlignment(options.textAlign | Qt::AlignVCenter);
  _edit->setTextMargins(0, 0, 0, 0);
  switch (options.keyboard) {
    case SwmInputOptions::Keyboard::email: _edit->setInputMethodHints(Qt::ImhEmailCharactersOnly); break;
    case SwmInputOptions::Keyboard::number: _edit->setInputMethodHints(Qt::ImhPreferNumbers); break;
    case SwmInputOptions::Keyboard::text: break;
  }
  _style();
  if (controller) {
    // Starts from the controller's current text.
    _edit->setText(controller->text());
    connect(controller, &QBTextController::changed, this, [this] {
      // The comparison skips setText when the change came from this field's own edit, so typing
      // does not reset the text and its cursor.
      if (_edit->text() != _controller->text()) _edit->setText(_controller->text());
    });
    connect(_edit, &QLineEdit::textEdited, this, [this](const QString& text) {
      // _controller is a QPointer, so this check skips the call once the controller has been
      // deleted.
      if (_controller) _controller->setValue(text, _edit->cursorPosition());
    });
  }
  connect(_edit, &QLineEdit::returnPressed, this, [this, onSubmit = std::move(onSubmit)] {
    // Enter does nothing while the field is disabled, read-only (busy), or has no callback.
    if (isEnabled() && !_edit->isReadOnly() && onSubmit) onSubmit();
  });
  _edit->installEventFilter(this);
  // Where Qt hands the keyboard on when the field is disabled: taking it back later is right
  // only while nothing else took it since.
  _focusWatch = connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
    // Records the new focus holder only when the field lost focus while disabled; _refocus is set,
    // and this pointer cleared, by the FocusOut filter.
    if (old == _edit && _refocus) _focusAfterDisable = now;
  });
  // Applied last, once the event filter and focus watch are in place, so a field created disabled
  // follows the same focus rules.
  setEnabled(enabled);
}

// The field is deleted by the base class, after this object's members: its last focus change
// must not reach them.
SwmInput::~SwmInput() {
  disconnect(_focusWatch);
  _edit->removeEventFilter(this);
}

// Read-only rather than disabled, so focus stays in the field; the Enter handler checks
// isReadOnly.
void SwmInput::setBusy(bool busy) { _edit->setReadOnly(busy); }

bool SwmInput::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _edit && event->type() == QEvent::FocusOut) {
    // Losing focus because the field was disabled marks it for return; losing focus while enabled
    // means focus moved elsewhere, so it does not come back.
    _refocus = !_edit->isEnabled();
    _focusAfterDisable = nullptr;
  } else if (watched == _edit && event->type() == QEvent::FocusIn) {
    // Getting focus back any other way cancels the pending return.
    _refocus = false;
  }
  return QWidget::eventFilter(watched, event);
}

void SwmInput::_style() {
  const QBTheme& t = QBTheme::of(this);
  qbStyleLineEdit(_edit, t);
  QPalette pal = _edit->palette();
  pal.setColor(QPalette::PlaceholderText, t.inkSoft);  // the hint in inkSoft, not the kit's inkFaint
  _edit->setPalette(pal);
  _edit->setFont(QBText::font(t.textStyles.body.withSize(_options.fontSize), this));
}

bool SwmInput::event(QEvent* e) {
  // A theme change arrives as a custom event and restyles the field.
  if (e->type() == QBTheme::changeEventType()) _style();
  return QWidget::event(e);
}

void SwmInput::changeEvent(QEvent* e) {
  if (e->type() == QEvent::PaletteChange || e->type() == QEvent::StyleChange) _style();
  if (e->type() == QEvent::EnabledChange) {
    if (isEnabled() && _refocus) {
      _refocus = false;
      QWidget* now = QApplication::focusWidget();
      // Focus is taken back only if the field is visible and focus is nowhere, or still where Qt
      // put it on disable; if focus has since moved elsewhere, it stays there.
      if (isVisible() && (now == nullptr || now == _focusAfterDisable)) _edit->setFocus(Qt::OtherFocusReason);
    }
  }
  QWidget::changeEvent(e);
}

void SwmInput::resizeEvent(QResizeEvent*) {
  const int h = std::min(height(), _edit->sizeHint().height());
  // The edit is inset 12 px on each side and centred vertically. For example, at 240 x 38 with a
  // 22 px edit hint, the geometry is (12, 8, 216, 22).
  _edit->setGeometry(12, (height() - h) / 2, std::max(0, width() - 24), h);
}

void SwmInput::paintEvent(QPaintEvent*) {
  const QBTheme& t = QBTheme::of(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect());
  // Rounded fill with radius 8, then a 1 px border on the same shape.
  p.fillPath(qbRoundedRect(box, 8), t.surfaceAlt);
  qbStrokeRoundedBox(p, box, 8, 1, t.border);
}

// ---- SwmIconButton

SwmIconButton::SwmIconButton(QString icon, std::function<QColor(const QBTheme&)> color, const QString& tooltip,
                             std::function<void()> action, QWidget* parent)
    : QBControl(parent), _icon(std::move(icon)), _color(std::move(color)) {
  setOnClick(std::move(action));
  setTooltip(tooltip, 500);
  setAccessibleName(tooltip);
  // Fixed at the 32 x 32 size hint.
  setFixedSize(sizeHint());
}

void SwmIconButton::paintControl(QPainter& p, const QRectF& box) {
  const QBTheme& t = drawTheme();
  if (hovered()) {
    p.setPen(Qt::NoPen);
    // Hover circle inset 2 px, drawn more strongly while pressed.
    p.setBrush(qbWithOpacity(t.ink, pressed() ? 0.12 : 0.07));
    p.drawEllipse(box.adjusted(2, 2, -2, -2));
  }
  qbPaintIcon(p, box, _icon, 18, _color(t));
}

// ---- SwmFriendRow

SwmFriendRow::SwmFriendRow(const FriendEdge& edge, SwmScreenService& service, QWidget* parent)
    : QWidget(parent), _edge(edge), _avatar(new QBAvatar({edge.avatarId, edge.displayName, 32, std::nullopt}, this)) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // 52 + 8 = 60 px; the gap lies below the painted box.
  setFixedHeight(kBoxHeight + kGapBelow);
  // The list redraws from the service's next friends list; until the answer, the row's buttons
  // take no second press (a double click asks once).
  if (edge.isIncoming())
    _accept = new SwmIconButton(
        QStringLiteral("check"), [](const QBTheme& t) { return t.accentStrong; }, QStringLiteral("Accept"),
        [this, &service, edge] { _ask([&service, edge](SwmVoidResult done) { service.acceptFriendRequest(edge, done); }); },
        this);
  // Tooltip by state: an accepted friendship gives "Remove friend", otherwise an incoming request
  // gives "Decline", otherwise an outgoing one gives "Cancel request".
  const QString removeTip = edge.acceptedAt   ? QStringLiteral("Remove friend")
                            : edge.isIncoming() ? QStringLiteral("Decline")
                                                : QStringLiteral("Cancel request");
  _remove = new SwmIconButton(
      QStringLiteral("close"), [](const QBTheme& t) { return t.inkSoft; }, removeTip,
      [this, &service, edge] { _ask([&service, edge](SwmVoidResult done) { service.removeFriend(edge, done); }); },
      this);
  setAccessibleName(edge.displayName + QStringLiteral(", ") + subtitle());
}

QString SwmFriendRow::subtitle() const { return swmui::friendRowSubtitle(_edge); }

void SwmFriendRow::_ask(const std::function<void(SwmVoidResult)>& call) {
  const auto enable = [this](bool on) {
    if (_accept) _accept->setEnabled(on);
    _remove->setEnabled(on);
  };
  enable(false);
  // The answer re-enables both buttons whether it succeeded or failed.
  call(swmGuarded(this, [enable](const std::expected<void, QString>&) { enable(true); }));
}

void SwmFriendRow::resizeEvent(QResizeEvent*) {
  // Avatar at x 10, centred: (52 - 32) / 2 = 10.
  _avatar->move(10, (kBoxHeight - 32) / 2);
  int right = width() - 10;
  // Buttons are laid out from the right with a 2 px gap. At width 360 the cross sits at x 318 and
  // accept at x 286.
  _remove->move(right - 32, (kBoxHeight - 32) / 2);
  right -= 32 + 2;
  if (_accept) _accept->move(right - 32, (kBoxHeight - 32) / 2);
}

void SwmFriendRow::paintEvent(QPaintEvent*) {
  const QBTheme& t = QBTheme::of(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box(0, 0, width(), kBoxHeight);
  p.fillPath(qbRoundedRect(box, 12), t.surface);
  qbStrokeRoundedBox(p, box, 12, 1, t.border);

  // Text starts at 52 px: the 10 px inset, the 32 px avatar and a 10 px gap.
  const qreal left = 10 + 32 + 10;
  // Text ends 8 px before the leftmost button, so long names stop short of it.
  const qreal right = (_accept ? _accept->x() : _remove->x()) - 8;
  const QBTextStyle name = t.textStyles.bodyStrong.withColor(t.ink).withHeight(1.35);
  const QBTextStyle second = t.textStyles.body.withSize(12).withHeight(1.35).withColor(t.inkSoft);
  const qreal nameH = QBText::lineHeight(name), secondH = QBText::lineHeight(second);
  // Centres the name and subtitle as a pair inside the 52 px box.
  const qreal top = (kBoxHeight - nameH - secondH) / 2;
  QBText::draw(p, QRectF(left, top, right - left, nameH), name, _edge.displayName);
  QBText::draw(p, QRectF(left, top + nameH, right - left, secondH), second, subtitle());
}

// ---- overlay layer

void swmSetOverlayLayer(QWidget* w) { w->setProperty(kLayerProperty, true); }

QWidget* swmOverlayLayer(QWidget* w) {
  // A marked layer wins. Otherwise the walk stops at the first window; a parentless widget is a
  // window, so nullptr comes back only for a null w.
  for (QWidget* at = w; at; at = at->parentWidget()) {
    if (at->property(kLayerProperty).toBool()) return at;
    if (at->isWindow()) return at;
  }
  return nullptr;
}

// ---- SwmMenuButton

SwmMenuButton::SwmMenuButton(SwmMenuItem item, QWidget* parent) : QBControl(parent), _item(std::move(item)) {
  setFixedSize(swmui::kMenuWidth, swmui::kMenuItemHeight);
  setAccessibleName(_item.label);
}

void SwmMenuButton::paintControl(QPainter& p, const QRectF& box) {
  const QBTheme& t = drawTheme();
  if (hovered()) {
    // Inside the menu's rounded box: the first and last rows keep its corners.
    p.save();
    if (auto* chrome = dynamic_cast<SwmMenuChrome*>(parentWidget()))
      p.setClipPath(qbRoundedRect(QRectF(chrome->menuRect()).translated(-pos()), 14), Qt::IntersectClip);
    p.fillRect(box, swmOver(t.surfaceSunken, t.background));
    p.restore();
  }
  // 18 px icon inset 14 px and centred vertically; the label then starts at 14 + 18 + 8 = 40 px.
  const QRectF icon(box.left() + 14, box.center().y() - 9, 18, 18);
  qbPaintIcon(p, icon, _item.icon, 18, t.ink);
  const qreal textLeft = icon.right() + 8;
  const QBTextStyle label = t.textStyles.bodyStrong.withSize(14).withWeight(600).withSpacing(-0.07).withHeight(1.0)
                                .withColor(t.ink);
  QBText::draw(p, QRectF(textLeft, box.top(), box.right() - 14 - textLeft, box.height()), label, _item.label);
}

// ---- SwmMenuChrome

SwmMenuChrome::SwmMenuChrome(const QList<SwmMenuItem>& items, std::function<void(const SwmMenuItem&)> onTap,
                             QWidget* parent)
    : QWidget(parent) {
  // The quorbi look adds 3 px on the right and bottom for its hard shadow.
  const int shadow = QBTheme::of(parent).isQuorbi() ? 3 : 0;
  setFixedSize(swmui::kMenuWidth + shadow, swmui::kMenuItemHeight * int(items.size()) + shadow);
  for (qsizetype i = 0; i < items.size(); ++i) {
    auto* b = new SwmMenuButton(items[i], this);
    b->move(0, swmui::kMenuItemHeight * int(i));
    // Each row's click passes its own copy of the item.
    b->setOnClick([onTap, item = items[i]] { onTap(item); });
    _buttons.append(b);
  }
}

QRect SwmMenuChrome::menuRect() const {
  // Rows only, without the shadow margin; for example, 3 rows give a height of 3 *
  // kMenuItemHeight.
  return {0, 0, swmui::kMenuWidth, swmui::kMenuItemHeight * int(_buttons.size())};
}

void SwmMenuChrome::paintEvent(QPaintEvent*) {
  const QBTheme& t = QBTheme::of(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = menuRect();
  // Hard shadow in ink, offset 3 px, painted under the box.
  if (t.isQuorbi()) p.fillPath(qbRoundedRect(box.translated(3, 3), 14), t.ink);
  p.fillPath(qbRoundedRect(box, 14), swmOver(t.surfaceAlt, t.background));
}

namespace {
// The menu's outline, above its rows' hover fill.
class MenuOutline : public QWidget {
 public:
  explicit MenuOutline(SwmMenuChrome* chrome) : QWidget(chrome) {
    // Lets presses through to the rows; created after them, it stacks above and so outlines their
    // hover fill.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(chrome->menuRect());
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const QBTheme& t = QBTheme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    qbStrokeRoundedBox(p, QRectF(rect()), 14, t.isQuorbi() ? 2.0 : 1.2, t.borderStrong);
  }
};
}  // namespace

// ---- SwmContextMenu

SwmContextMenu* SwmContextMenu::open(QWidget* from, QPoint globalPos, QList<SwmMenuItem> items,
                                     std::function<void()> closed) {
  QWidget* layer = from ? swmOverlayLayer(from) : nullptr;
  // No layer or no items: nothing opens.
  if (!layer || items.isEmpty()) return nullptr;
  const auto at = swmui::placeMenu(layer->mapFromGlobal(globalPos), layer->size(), int(items.size()));
  // placeMenu gives no position, as for a layer without size, and nothing opens.
  if (!at) return nullptr;
  // The menu is parented to the layer, so it is deleted with the layer if it was never closed.
  return new SwmContextMenu(layer, *at, items, std::move(closed));
}

SwmContextMenu::SwmContextMenu(QWidget* layer, QPoint topLeft, const QList<SwmMenuItem>& items,
                               std::function<void()> closed)
    : QObject(layer), _layer(layer), _closed(std::move(closed)) {
  // A QPointer, because close() schedules deletion and a row may be clicked after the menu is
  // gone.
  QPointer<SwmContextMenu> self(this);
  // A click on a row closes the menu first, then runs the row's action.
  _chrome = new SwmMenuChrome(
      items,
      [self](const SwmMenuItem& item) {
        // Closes the menu, running its closed callback, before the item's action runs.
        if (self) self->close();
        if (item.onTap) item.onTap();
      },
      layer);
  new MenuOutline(_chrome);
  _chrome->move(topLeft);
  // Raised so the box is above the layer's other children.
  _chrome->raise();
  _chrome->show();
  // From the next turn of the loop: the press that opened the menu is not one outside it.
  QMetaObject::invokeMethod(
      this, [this] {
        // Checks _open because the menu may close before this queued call runs.
        if (_open) qApp->installEventFilter(this);
      },
      Qt::QueuedConnection);
}

SwmContextMenu::~SwmContextMenu() {
  // Removes the filter even when the menu is deleted without close(), for example with its layer.
  qApp->removeEventFilter(this);
  // Deletes the chrome if close() never scheduled its deletion.
  if (_chrome) delete _chrome.data();
}

QRect SwmContextMenu::geometry() const {
  // Given in layer coordinates; an empty rect once the chrome is gone.
  return _chrome ? QRect(_chrome->pos(), _chrome->menuRect().size()) : QRect();
}

void SwmContextMenu::close() {
  // A second close does nothing.
  if (!_open) return;
  _open = false;
  qApp->removeEventFilter(this);
  if (_chrome) {
    _chrome->hide();
    // Deleted later because close() can run from inside a row's own click.
    _chrome->deleteLater();
  }
  // _closed is emptied before the call, so the callback runs once even if it closes the menu
  // again.
  if (auto done = std::exchange(_closed, {})) done();
  deleteLater();
}

bool SwmContextMenu::eventFilter(QObject* watched, QEvent* event) {
  // A press outside the menu closes it and goes on to whatever it landed on.
  if (_open && event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
    const auto* press = static_cast<QMouseEvent*>(event);
    const QPoint global = press->globalPosition().toPoint();
    // The inside test uses menuRect, which leaves out the shadow, so a press on the shadow closes
    // the menu.
    const bool inside = _chrome && QRect(_chrome->mapToGlobal(QPoint(0, 0)), _chrome->menuRect().size()).contains(global);
    if (!inside) close();
  }
  // Never consumes the event, so the press still reaches its target.
  return false;
}

// ---- SwmFriendContextMenu

SwmFriendContextMenu::SwmFriendContextMenu(const FriendEdge& edge, std::function<void()> onViewStats, QWidget* child,
                                           QWidget* parent)
    : QWidget(parent), _edge(edge), _onViewStats(std::move(onViewStats)), _child(child) {
  // Takes the view in and fills itself with it through a margin-free layout.
  child->setParent(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(child);
  // Sees presses on the view and those its parts pass up to it.
  child->installEventFilter(this);
}

SwmContextMenu* SwmFriendContextMenu::openAt(QPoint globalPos) {
  // Pending friendships (no acceptedAt) get no menu.
  if (!_edge.acceptedAt) return nullptr;
  // Closes any earlier menu first, so this wrapper has at most one open.
  if (_menu) _menu->close();
  // Copied so the menu's action does not reach back through this wrapper, which the menu may
  // outlive.
  auto onViewStats = _onViewStats;
  _menu = SwmContextMenu::open(this, globalPos, {{QStringLiteral("bar_chart"), QStringLiteral("View stats"),
                                                  [onViewStats] {
                                                    if (onViewStats) onViewStats();
                                                  }}});
  return _menu;
}

bool SwmFriendContextMenu::eventFilter(QObject*, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress) {
    const auto* press = static_cast<QMouseEvent*>(event);
    // Only the right button opens the menu; every press goes on to the view because the filter
    // returns false.
    if (press->button() == Qt::RightButton) openAt(press->globalPosition().toPoint());
  }
  return false;
}
