/*
 * Builds the friends side panel, anchored to the right edge of a given area. It shows either an
 * expanded column (own header with presence switch, counts line, a scrolling list of status
 * sections and friend rows or an empty state, and a manage footer) or the collapsed strip, with
 * its width animated between the two. The service's profile, friends and peer-session lists are
 * listened to; each change, and a repeating timer, runs `refresh`. `refresh` recomputes items and
 * groups and feeds the summary, the list and the strip. Rows are reused by friend id across
 * rebuilds. At most one context menu is kept open at a time.
 */
#include "screens/study_with_me/friends_side_panel.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <cmath>

#include "core/study_with_me/screen_service.h"
#include "kit/buttons.h"
#include "kit/form_controls.h"
#include "kit/qb_text.h"
#include "kit/scroll_bars.h"
#include "screens/study_with_me/avatar_view.h"
#include "screens/study_with_me/friends_panel_paint.h"
#include "screens/study_with_me/friends_panel_strip.h"
#include "screens/study_with_me/swm_controls.h"

using swmui::FriendItem;
using swmui::PanelStatus;
using namespace friends_panel;

namespace {

// Studying shows an hourglass; every other status shows a cup.
QString statusIcon(PanelStatus s) {
  return QString::fromLatin1(s == PanelStatus::studying ? qbicon::hourglass : qbicon::coffee);
}

QString sectionLabel(PanelStatus s) {
  switch (s) {
    case PanelStatus::studying: return QStringLiteral("STUDYING");
    case PanelStatus::onBreak: return QStringLiteral("ON BREAK");
    case PanelStatus::idle: return QStringLiteral("IDLE");
    case PanelStatus::offline: return QStringLiteral("OFFLINE");
  }
  return {};
}

const QString kPersonAdd = QStringLiteral("person_add");

}  // namespace

// Pip and text colour per status. Offline has no pip colour, so painters skip the dot for offline
// friends.
PanelStatusColors panelStatusColors(const QBTheme& t, PanelStatus status) {
  switch (status) {
    case PanelStatus::studying: return {t.friendsPanel.studyingPip, t.friendsPanel.studyingText};
    case PanelStatus::onBreak: return {t.friendsPanel.breakColor, t.friendsPanel.breakColor};
    case PanelStatus::idle: return {t.friendsPanel.online, t.inkFaint};
    case PanelStatus::offline: return {std::nullopt, t.inkFaint};
  }
  return {};
}

// ---- online switch

QBToggle* onlineTogglePill(bool on, std::function<void(bool)> onChanged, QWidget* parent) {
  return new QBToggle(on, std::move(onChanged), {}, parent, &QBSwitchLooks::presence);
}

// ---- FriendsPanelRow

FriendsPanelRow::FriendsPanelRow(FriendItem item, QWidget* parent) : QBControl(parent), _item(std::move(item)) {
  setFixedHeight(46);
  // Each step of the hover animation repaints the row.
  _hover.setOwner(this, [this] { refresh(); });
  _syncAccessible();
}

void FriendsPanelRow::_syncAccessible() {
  setAccessibleName(_item.friendEdge.displayName);
  QStringList said{subtitle()};
  if (_item.remaining) said << *_item.remaining;
  // Subtitle and, when present, the remaining time are joined with a middle dot, e.g. "subtitle ·
  // 12:00".
  setAccessibleDescription(said.join(QStringLiteral(" \u00b7 ")));
}

void FriendsPanelRow::setItem(const FriendItem& item) {
  // The item is always stored, so fields outside this tuple that click handlers read through
  // `item()` stay current. Repaint and accessibility updates happen only when one of the painted
  // fields changed.
  const auto shown = [](const FriendItem& i) {
    return std::tuple(i.status, i.friendEdge.displayName, i.friendEdge.avatarId, swmui::panelRowSubtitle(i),
                      i.remaining);
  };
  const bool changed = shown(item) != shown(_item);
  _item = item;
  if (!changed) return;
  _syncAccessible();
  update();
}

void FriendsPanelRow::onStateChanged() {
  _hover.animateTo(hovered() ? 1.0 : 0.0, 120, qbEaseOutCurve());
}

void FriendsPanelRow::mousePressEvent(QMouseEvent* e) {
  // A right press is consumed even without a handler, so it never reaches the base control's click
  // handling.
  if (e->button() == Qt::RightButton) {
    e->accept();
    if (onContextMenu) onContextMenu(e->globalPosition().toPoint());
    return;
  }
  QBControl::mousePressEvent(e);
}

void FriendsPanelRow::paintControl(QPainter& p, const QRectF& box) {
  ++_paints;
  const QBTheme& t = drawTheme();
  const bool offline = _item.status == PanelStatus::offline;
  if (const qreal h = _hover.value(); h > 0) {
    p.setPen(Qt::NoPen);
    // The hover fill fades in and out with the animation value, from 0 to 1 over 120 ms.
    p.setBrush(qbScaleAlpha(t.friendsPanel.rowHover, h));
    p.drawRoundedRect(box, 12, 12);
  }
  const QRectF avatar(box.left() + 8, box.center().y() - 14, 28, 28);
  paintAvatar(p, avatar, {_item.friendEdge.avatarId, _item.friendEdge.displayName, 28, std::nullopt}, offline, t);
  const PanelStatusColors colors = panelStatusColors(t, _item.status);
  if (colors.pip) paintPip(p, avatar, 9, *colors.pip, t);

  // The layout runs right to left: the remaining time right-aligned, 3 px, a 14 px icon, 8 px,
  // then the name column takes what is left. E.g. box right 300 and a 30 px time give text at
  // 260–290, icon at 243–257, and the names end at 235.
  qreal right = box.right() - 10;
  if (_item.remaining) {
    const QBTextStyle style = panelText(t, 12, 700, colors.text);
    const qreal w = QBText::width(style, *_item.remaining, this);
    text(p, QRectF(right - w, box.top(), w, box.height()), style, *_item.remaining);
    right -= w + 3;
    qbPaintIcon(p, QRectF(right - 14, box.center().y() - 7, 14, 14), statusIcon(_item.status), 14, colors.text);
    right -= 14 + 8;
  }
  const qreal left = avatar.right() + 10;
  // The name column is clamped to zero width when the right-side content reaches past the avatar.
  const QRectF lines(left, box.center().y() - 17, std::max(0.0, right - left), 34);
  text(p, QRectF(lines.left(), lines.top(), lines.width(), 18), panelText(t, 13, 700, offline ? t.inkFaint : t.ink),
       _item.friendEdge.displayName);
  text(p, QRectF(lines.left(), lines.top() + 18, lines.width(), 16), panelText(t, 11, 500, t.inkFaint), subtitle());
}

// ---- parts of the expanded panel

class FriendsSidePanel::MeHeader : public QWidget {
 public:
  MeHeader(std::function<void(bool)> onPresence, QWidget* parent) : QWidget(parent) {
    setFixedHeight(64);
    _switch = onlineTogglePill(true, std::move(onPresence), this);
  }
  void setProfile(const std::shared_ptr<const MyProfile>& me) {
    std::optional<MyProfile> profile;
    if (me) profile = *me;
    const swmui::MeHeader h = swmui::meHeader(profile);
    const std::optional<int> avatar = me ? me->avatarId : std::nullopt;
    // With nothing visible changed, only the switch value is re-applied, which puts a locally
    // flipped toggle back in line with the profile. `_set` forces the first call through the full
    // path.
    if (h.name == _header.name && h.statusLine == _header.statusLine && h.pip == _header.pip &&
        h.showSwitch == _header.showSwitch && avatar == _avatar && _set) {
      _switch->setValue(h.switchOn);
      return;
    }
    _set = true;
    _header = h;
    _avatar = avatar;
    _switch->setVisible(h.showSwitch);
    _switch->setValue(h.switchOn);
    update();
  }
  const swmui::MeHeader& header() const { return _header; }
  QBToggle* toggle() const { return _switch; }

 protected:
  void resizeEvent(QResizeEvent*) override {
    // The switch stays 16 px from the right edge and vertically centred.
    _switch->move(width() - 16 - _switch->width(), (height() - _switch->height()) / 2);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QBTheme& t = QBTheme::of(this);
    const QRectF avatar(16, (height() - 40) / 2.0, 40, 40);
    QBAvatar::paint(p, avatar.topLeft(), {_avatar, _header.name, 40, std::nullopt}, t);
    if (_header.pip != swmui::MeHeader::Pip::none)
      paintPip(p, avatar, 11, _header.pip == swmui::MeHeader::Pip::online ? t.friendsPanel.online : t.friendsPanel.away, t);
    const qreal left = avatar.right() + 12;
    // The name and status line stop 8 px before the switch when it is shown, else 16 px from the
    // edge.
    const qreal right = _header.showSwitch ? width() - 16 - _switch->width() - 8 : width() - 16;
    text(p, QRectF(left, avatar.top() + 1, right - left, 20), panelText(t, 15, 700, t.ink), _header.name);
    text(p, QRectF(left, avatar.top() + 21, right - left, 18), panelText(t, 12, 500, t.inkFaint), _header.statusLine);
  }

 private:
  QBToggle* _switch;
  swmui::MeHeader _header;
  std::optional<int> _avatar;
  bool _set = false;
};

class FriendsSidePanel::Summary : public QWidget {
 public:
  explicit Summary(QWidget* parent) : QWidget(parent) { setFixedHeight(44); }
  void setCounts(qsizetype friends, qsizetype studying, qsizetype resting) {
    // `_friends` starts at -1, so the first call always repaints.
    if (std::tie(friends, studying, resting) == std::tie(_friends, _studying, _resting)) return;
    _friends = friends;
    _studying = studying;
    _resting = resting;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QBTheme& t = QBTheme::of(this);
    const qreal w = width() - 32;
    text(p, QRectF(16, 2, w, 16), panelText(t, 10.5, 700, t.inkFaint, 1.68),
         QStringLiteral("FRIENDS \u00B7 %1").arg(_friends));
    const QBTextStyle line = panelText(t, 13, 500, t.inkSoft);
    const QRectF row(16, 20, w, 20);
    // With nobody studying or on break, this line replaces the segments even when the list has
    // friends.
    if (_studying == 0 && _resting == 0) return text(p, row, line, QStringLiteral("No friends online"));
    // Segments of the line: (text, colour, bold).
    QList<std::tuple<QString, QColor, bool>> parts;
    if (_studying > 0) {
      parts.append({QStringLiteral("\u25CF "), panelStatusColors(t, PanelStatus::studying).text, true});
      parts.append({QStringLiteral("%1 studying").arg(_studying), t.inkSoft, false});
    }
    if (_studying > 0 && _resting > 0) parts.append({QStringLiteral(" \u00B7 "), t.inkSoft, false});
    if (_resting > 0) {
      parts.append({QStringLiteral("\u25CF "), panelStatusColors(t, PanelStatus::onBreak).text, true});
      parts.append({QStringLiteral("%1 break").arg(_resting), t.inkSoft, false});
    }
    // Segments are painted left to right, each advancing x by its measured width and given the
    // remaining row width, clamped to zero.
    qreal x = row.left();
    for (const auto& [s, c, bold] : parts) {
      const QBTextStyle style = line.withColor(c).withWeight(bold ? 700 : 500);
      const qreal sw = QBText::width(style, s, this);
      text(p, QRectF(x, row.top(), std::max(0.0, row.right() - x), row.height()), style, s);
      x += sw;
    }
  }

 private:
  qsizetype _friends = -1, _studying = 0, _resting = 0;
};

class FriendsSidePanel::SectionHeader : public QWidget {
 public:
  SectionHeader(PanelStatus status, QWidget* parent) : QWidget(parent), _status(status) { setFixedHeight(26); }
  PanelStatus status() const { return _status; }
  void setCount(qsizetype n) {
    if (n == _count) return;
    _count = n;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QBTheme& t = QBTheme::of(this);
    const QBTextStyle label = panelText(t, 10.5, 700, t.inkFaint, 1.89);
    const QBTextStyle count = panelText(t, 10.5, 500, t.friendsPanel.away, 0.525);
    const QString l = sectionLabel(_status), c = QString::number(_count);
    const qreal lw = QBText::width(label, l, this), cw = QBText::width(count, c, this);
    const QRectF box(8, 0, width() - 8, height());
    text(p, QRectF(box.left(), box.top(), lw, box.height()), label, l);
    text(p, QRectF(box.left() + lw + 4, box.top(), cw, box.height()), count, c);
    // The rule starts 8 px after the count and is drawn only if room remains.
    const qreal lineLeft = box.left() + lw + 4 + cw + 8;
    if (lineLeft < box.right()) p.fillRect(QRectF(lineLeft, box.center().y(), box.right() - lineLeft, 1), t.border);
  }

 private:
  PanelStatus _status;
  qsizetype _count = 0;
};

// The circle, the line and the button, top to bottom. Where the area is lower than the three
// the circle is dropped, and where it is lower than the other two they scroll.
class FriendsSidePanel::EmptyState : public QScrollArea {
 public:
  EmptyState(std::function<void()> onAdd, QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(false);
    setFocusPolicy(Qt::NoFocus);
    _body = new Body;
    setWidget(_body);
    // The area, its viewport and the body paint no background, so the panel's own fill shows
    // through.
    for (QWidget* w : {static_cast<QWidget*>(this), viewport(), static_cast<QWidget*>(_body)}) {
      w->setAttribute(Qt::WA_NoSystemBackground);
      w->setAutoFillBackground(false);
    }
    qbStyleScrollBar(verticalScrollBar(), QBTheme::of(this));
    _body->add = qbButton(qbbuttons::small(qbbuttons::primary), QStringLiteral("Add a friend"), std::move(onAdd),
                          kPersonAdd, _body);
    _body->line = new Line(_body);
  }
  QuorbiButton* addButton() const { return _body->add; }
  bool illustrated() const { return _body->illustrated; }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QScrollArea::resizeEvent(e);
    _body->lay(viewport()->size());
  }

 private:
  struct Line : QWidget {
    explicit Line(QWidget* parent) : QWidget(parent) { setAccessibleName(QStringLiteral("No friends yet")); }
    void paintEvent(QPaintEvent*) override {
      QPainter p(this);
      p.setRenderHint(QPainter::Antialiasing);
      const QBTheme& t = QBTheme::of(this);
      text(p, rect(), panelText(t, 13, 700, t.inkSoft), accessibleName(), Qt::AlignCenter);
    }
  };
  struct Body : QWidget {
    static constexpr int kTop = 24, kCircle = 48, kCircleGap = 6, kLine = 20, kLineGap = 12, kBottom = 16;
    QuorbiButton* add = nullptr;
    Line* line = nullptr;
    bool illustrated = true;

    // Fixed parts below the circle are 20 + 12 + button height + 16. The circle is shown only if
    // the area also fits 24 + 48 + 6 above them. E.g. a 32 px button needs 158: an area of 120
    // drops the circle, puts the line at y 16, and keeps the body 120 high; an area of 80 makes
    // the body 96 high, so it scrolls.
    void lay(QSize area) {
      const QSize b = add->sizeHint();
      const int lines = kLine + kLineGap + b.height() + kBottom;
      illustrated = area.height() >= kTop + kCircle + kCircleGap + lines;
      const int lineTop = illustrated ? kTop + kCircle + kCircleGap : kBottom;
      resize(area.width(), std::max(area.height(), lineTop + lines));
      line->setGeometry(0, lineTop, width(), kLine);
      add->setGeometry((width() - b.width()) / 2, lineTop + kLine + kLineGap, b.width(), b.height());
      update();
    }

    void paintEvent(QPaintEvent*) override {
      if (!illustrated) return;
      QPainter p(this);
      p.setRenderHint(QPainter::Antialiasing);
      const QBTheme& t = QBTheme::of(this);
      const QRectF circle(width() / 2.0 - kCircle / 2.0, kTop, kCircle, kCircle);
      p.setPen(QPen(t.border, 1));
      p.setBrush(t.surface);
      p.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
      qbPaintIcon(p, circle, kPersonAdd, 24, t.inkSoft);
    }
  };
  Body* _body;
};

// ---- FriendsSidePanel

FriendsSidePanel::FriendsSidePanel(SwmScreenService& service, FriendsPanelHooks hooks, QWidget* parent)
    : QBControl(parent), _service(service), _hooks(std::move(hooks)) {
  setObjectName(QStringLiteral("friendsPanel"));
  setAccessibleName(QStringLiteral("Friends"));
  // Each step of the width animation re-places the panel against its anchor.
  _width.setOwner(this, [this] { _place(); });

  _expanded = new QWidget(this);
  _expanded->setFixedWidth(kExpandedWidth);
  auto* column = new QVBoxLayout(_expanded);
  column->setContentsMargins(0, 6, 0, 0);
  column->setSpacing(0);
  _me = new MeHeader(
      [this](bool on) {
        // The switch chooses between online and invisible presence.
        _service.setPresence(on ? PresenceMode::online : PresenceMode::invisible, {});
      },
      _expanded);
  _summary = new Summary(_expanded);
  _scroll = new QScrollArea(_expanded);
  _scroll->setFrameShape(QFrame::NoFrame);
  _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _scroll->setWidgetResizable(true);
  _scroll->setFocusPolicy(Qt::NoFocus);
  _listContent = new QWidget;
  _list = new QVBoxLayout(_listContent);
  _list->setContentsMargins(8, 4, 8, 8);
  _list->setSpacing(2);
  _list->addStretch(1);
  _scroll->setWidget(_listContent);
  for (QWidget* w : {static_cast<QWidget*>(_scroll), _scroll->viewport(), _listContent}) {
    w->setAttribute(Qt::WA_NoSystemBackground);
    w->setAutoFillBackground(false);
  }
  qbStyleScrollBar(_scroll->verticalScrollBar(), QBTheme::of(this));
  _empty = new EmptyState([this] {
    if (_hooks.manageFriends) _hooks.manageFriends();
  }, _expanded);
  _footer = new FriendsPanelFooter(QStringLiteral("Manage friends"), QStringLiteral("\u203A"), _expanded);
  _footer->setAccessibleName(QStringLiteral("Manage friends"));
  _footer->setOnClick([this] {
    if (_hooks.manageFriends) _hooks.manageFriends();
  });
  column->addWidget(_me);
  column->addWidget(_summary);
  column->addWidget(_scroll, 1);
  column->addWidget(_empty, 1);
  column->addWidget(_footer);

  // The strip's expand action records that the user widened the panel, then re-applies the
  // collapse state with animation.
  _strip = new FriendsPanelStrip(
      [this] {
        _expandedByUser = true;
        _applyCollapsed(true);
      },
      [this] {
        if (_hooks.manageFriends) _hooks.manageFriends();
      },
      this);
  _strip->onViewStats = [this](const FriendEdge& edge) {
    if (_hooks.viewStats) _hooks.viewStats(edge);
  };
  _strip->onContextMenu = [this](const FriendEdge& edge, QPoint at) { showContextMenu(edge, at); };

  // Listener ids are stored in the order profile, friends, sessions; the destructor removes them
  // by index in that same order.
  for (int id : {_service.me().addListener([this] { _onData(); }),
                 _service.friends().addListener([this] { _onData(); }),
                 _service.peerSessions().addListener([this] { _onData(); })})
    _listeners << id;
  // The first state is applied without animation, so the panel starts at its final width.
  _applyCollapsed(false);
  _onData();
  _scheduleRefresh();
}

FriendsSidePanel::~FriendsSidePanel() {
  _service.me().removeListener(_listeners.value(0));
  _service.friends().removeListener(_listeners.value(1));
  _service.peerSessions().removeListener(_listeners.value(2));
  // Pending refresh and readiness callbacks are cancelled so they cannot run on a destroyed panel,
  // and any application-wide event filter is removed.
  if (_refreshTimer) QBAnimationClock::current().cancel(_refreshTimer);
  if (_readyCheck) QBAnimationClock::current().cancel(_readyCheck);
  if (_menu) _menu->close();
  _holdStrip(false);
}

void FriendsSidePanel::_scheduleRefresh() {
  // Each firing clears the id before refreshing and then schedules the next one, so at most one
  // refresh is pending.
  _refreshTimer = QBAnimationClock::current().schedule(kRefreshMs, this, [this] {
    _refreshTimer = 0;
    refresh();
    _scheduleRefresh();
  });
}

void FriendsSidePanel::setGroup(const swmui::MyGroup& group) {
  // Only the synced host id and the user's guest ids are compared; other changes to the group do
  // not trigger a refresh.
  if (group.syncedHostId == _group.syncedHostId && group.myGuestIds == _group.myGuestIds) return;
  _group = group;
  refresh();
}

void FriendsSidePanel::setDimmed(bool dimmed) {
  if (dimmed == _dimmed) return;
  // When dimming ends while the strip is shown under the pointer, the strip is held. The app-wide
  // filter installed for this releases the hold on leave or on a mouse release.
  _holdStrip(!dimmed && collapsed() && _strip->underMouse());
  _dimmed = dimmed;
  _applyCollapsed(true);
}

void FriendsSidePanel::_holdStrip(bool hold) {
  if (hold == _stripHeld) return;
  _stripHeld = hold;
  if (hold) qApp->installEventFilter(this);
  else qApp->removeEventFilter(this);
}

bool FriendsSidePanel::eventFilter(QObject* watched, QEvent* event) {
  const bool left = watched == _strip && event->type() == QEvent::Leave;
  // A release anywhere on the panel or its descendants counts, not only on the strip.
  const bool released = event->type() == QEvent::MouseButtonRelease && watched->isWidgetType() &&
                        (watched == this || isAncestorOf(static_cast<QWidget*>(watched)));
  // Let go once the release has reached the strip: a press of its arrow widens the panel itself.
  if (_stripHeld && (left || released))
    QMetaObject::invokeMethod(this, [this] {
      if (!_stripHeld) return;
      _holdStrip(false);
      _applyCollapsed(true);
    }, Qt::QueuedConnection);
  // Events are only observed here, never swallowed.
  return QBControl::eventFilter(watched, event);
}

void FriendsSidePanel::setNarrow(bool narrow) {
  if (narrow == _narrow) return;
  _narrow = narrow;
  _strip->setExpandable(!narrow);
  _applyCollapsed(false);  // at once: the main panel takes or leaves the room in the same layout
}

void FriendsSidePanel::_applyCollapsed(bool animate) {
  const bool c = collapsed();
  _expanded->setVisible(!c);
  _strip->setVisible(c);
  // The same target is used whether animated or jumped to, so `_place` always converges on one of
  // the two fixed widths.
  const qreal target = c ? kCollapsedWidth : kExpandedWidth;
  if (animate) _width.setTarget(target, kResizeMs, qbEaseOutCurve());
  else _width.jumpTo(target);
  _place();
}

void FriendsSidePanel::setInLayout(bool shown) {
  if (shown == _inLayout) return;
  _inLayout = shown;
  // The panel is visible only when it is in the layout and the service is ready; `_onData` applies
  // the same rule.
  setVisible(_inLayout && _service.ready());
}

void FriendsSidePanel::setAnchor(int right, int top, int bottom) {
  // The anchor spans x 0 to `right`, and `_place` sets the panel flush against that right edge.
  const QRect anchor(0, top, right, bottom - top);
  if (_anchor == anchor) return;
  _anchor = anchor;
  _place();
}

void FriendsSidePanel::_place() {
  // Without an anchor, nothing is placed. E.g. right 1200 and an animated width of 260.4 give w
  // 260 and x 940; a negative height is clamped to 0.
  if (!_anchor) return;
  const int w = int(std::lround(_width.value()));
  const QRect r(_anchor->width() - w, _anchor->top(), w, std::max(0, _anchor->height()));
  if (geometry() != r) setGeometry(r);
}

void FriendsSidePanel::resizeEvent(QResizeEvent*) {
  // Both children keep their own full width while the panel's width animates, so the panel clips
  // them instead of relayouting them each frame.
  _expanded->setGeometry(0, 0, kExpandedWidth, height());
  _strip->setGeometry(0, 0, kCollapsedWidth, height());
}

void FriendsSidePanel::_onData() {
  // Nothing shows before the service is ready; readiness is not published, so it is looked at
  // again, less and less often, until it comes.
  setVisible(_inLayout && _service.ready());
  // Each recheck waits twice as long as the last, up to `kRefreshMs`, and `_readyCheck` keeps only
  // one pending. `_readyDelay` is not reset here.
  if (!_service.ready() && !_readyCheck) {
    _readyCheck = QBAnimationClock::current().schedule(_readyDelay, this, [this] {
      _readyCheck = 0;
      _readyDelay = std::min<qint64>(_readyDelay * 2, kRefreshMs);
      _onData();
    });
  }
  const auto me = _service.me().value();
  _me->setProfile(me);
  _strip->setProfile(me);
  refresh();
}

void FriendsSidePanel::refresh() {
  // A missing friends or sessions list is treated as empty.
  const QBList<FriendEdge> friends = _service.friends().value();
  const QBList<PeerSession> sessions = _service.peerSessions().value();
  _items = swmui::computeItems(friends ? *friends : QList<FriendEdge>(), sessions ? *sessions : QList<PeerSession>(),
                               _service.now(), _group);
  const swmui::FriendGroups groups = swmui::groupItems(_items);
  // The summary counts all items plus the studying and on-break groups.
  _summary->setCounts(_items.size(), groups[size_t(PanelStatus::studying)].size(),
                      groups[size_t(PanelStatus::onBreak)].size());
  _scroll->setVisible(!_items.isEmpty());
  _empty->setVisible(_items.isEmpty());
  _rebuildList(groups);
  _strip->setGroups(groups);
}

void FriendsSidePanel::_rebuildList(const swmui::FriendGroups& groups) {
  // Rows are kept by friend and headers by status, so a row whose friend stays in place only
  // repaints when its texts change.
  QMap<QString, QPointer<FriendsPanelRow>> rows;
  QList<QWidget*> order;
  QList<SectionHeader*> headers;
  // Headers from the previous build are collected for reuse, matched by status.
  for (QWidget* w : _listOrder)
    if (auto* h = dynamic_cast<SectionHeader*>(w)) headers << h;
  for (PanelStatus s : swmui::kPanelStatuses) {
    const QList<FriendItem>& items = groups[size_t(s)];
    if (items.isEmpty()) continue;
    SectionHeader* header = nullptr;
    for (SectionHeader* h : headers)
      if (h->status() == s) header = h;
    if (!header) header = new SectionHeader(s, _listContent);
    header->setCount(items.size());
    order << header;
    for (const FriendItem& item : items) {
      const QString id = item.friendEdge.otherId();
      // A missing id, or a row already destroyed through its `QPointer`, yields null, and a new
      // row is made.
      FriendsPanelRow* row = _rows.value(id);
      if (row) {
        row->setItem(item);
      } else {
        row = new FriendsPanelRow(item, _listContent);
        // Handlers read `row->item()` at click time, so they follow later `setItem` updates.
        row->setOnClick([this, row] {
          if (_hooks.viewStats) _hooks.viewStats(row->item().friendEdge);
        });
        row->onContextMenu = [this, row](QPoint global) { showContextMenu(row->item().friendEdge, global); };
      }
      rows.insert(id, row);
      order << row;
    }
  }
  // Widgets dropped from the new order are deleted: rows of friends no longer listed, and headers
  // of statuses that became empty.
  for (QWidget* w : _listOrder)
    if (!order.contains(w)) delete w;
  _rows = rows;
  // With the same widgets in the same order, the layout is left untouched.
  if (order == _listOrder) return;
  _listOrder = order;
  while (_list->count() > 0) delete _list->takeAt(0);
  for (QWidget* w : order) {
    _list->addWidget(w);
    w->show();
  }
  _list->addStretch(1);
}

void FriendsSidePanel::showContextMenu(const FriendEdge& edge, QPoint globalPos) {
  // Any open menu is closed first, so only one exists at a time.
  if (_menu) _menu->close();
  _menu.clear();
  const QBList<PeerSession> sessions = _service.peerSessions().value();
  const std::optional<PeerSession> session =
      swmui::liveSessionOf(sessions ? *sessions : QList<PeerSession>(), edge.otherId(), _service.now());
  QList<SwmMenuItem> items;
  items.append({QStringLiteral("bar_chart"), QStringLiteral("View stats"), [this, edge] {
                  if (_hooks.viewStats) _hooks.viewStats(edge);
                }});
  // "Ask to join" is offered only for a live session that allows join requests; that session is
  // copied into the action.
  if (session && session->allowJoinRequests)
    items.append({QStringLiteral("sync"), QStringLiteral("Ask to join"), [this, edge, s = *session] {
                    if (_hooks.askToJoin) _hooks.askToJoin(edge, s);
                  }});
  SwmContextMenu* menu = SwmContextMenu::open(this, globalPos, items);
  // Forgotten when it closes (it goes by itself then).
  _menu = menu;
}

// Returns null once the menu is gone or no longer open.
SwmContextMenu* FriendsSidePanel::openMenu() const { return _menu && _menu->isOpen() ? _menu.data() : nullptr; }

// Painted in this order: shadow, blurred backdrop (only when the shadow blurs), fill, then
// outline, all with an 18 px corner radius.
void FriendsSidePanel::paintControl(QPainter& p, const QRectF& box) {
  const QBFriendsPanelLook& look = drawTheme().friendsPanel;
  constexpr qreal radius = 18;
  qbPaintShadow(p, box, radius, look.shadow);
  if (look.shadow.blurRadius > 0) _blur.paint(p, box, radius, 8);
  p.setPen(Qt::NoPen);
  p.setBrush(look.fill);
  p.drawPath(qbRoundedRect(box, radius));
  qbStrokeRoundedBox(p, box, radius, look.outlineWidth, look.outline);
}
