/*
 * Builds and paints the narrow friends strip: the user's own avatar at the top, then a column with
 * one header per non-empty status group, up to that status's collapsed limit of friend avatars,
 * and a "+n" circle for the rest, then a footer arrow. `setProfile` and `setGroups` each reduce
 * their input to a comparable key and do nothing when it matches the last one. That lets the owner
 * call them on every data change. The `_expandable` flag decides what the footer does, and whether
 * clicking or right-pressing an avatar does anything at all.
 */
#include "screens/study_with_me/friends_panel_strip.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "kit/qb_text.h"
#include "screens/study_with_me/friends_panel_paint.h"
#include "screens/study_with_me/friends_side_panel.h"
#include "screens/study_with_me/swm_looks.h"

using swmui::FriendItem;
using swmui::PanelStatus;
using namespace friends_panel;

namespace {

// One friend's avatar in the strip, sized from the theme's strip look, with a status pip and a
// tooltip built from the item.
class CollapsedAvatar : public QBControl {
 public:
  // `onContextMenu`: a secondary press at a global position; true where it opened a menu.
  CollapsedAvatar(FriendItem item, std::function<bool(QPoint)> onContextMenu, QWidget* parent)
      : QBControl(parent), _item(std::move(item)), _onContextMenu(std::move(onContextMenu)) {
    const int size = qbLookOf<FriendsLook>(QBTheme::of(this)).stripAvatar;
    setFixedSize(size, size);
    setTooltip(swmui::collapsedTooltip(_item), 250, TipPlace::above);
    setAccessibleName(_item.friendEdge.displayName);
  }

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    // A right press is consumed only when the callback reports it opened a menu; otherwise it
    // falls through to the base control like any other press.
    if (e->button() == Qt::RightButton && _onContextMenu(e->globalPosition().toPoint())) return e->accept();
    QBControl::mousePressEvent(e);
  }
  void paintControl(QPainter& p, const QRectF& box) override {
    const QBTheme& t = drawTheme();
    const bool offline = _item.status == PanelStatus::offline;
    const qreal size = qbLookOf<FriendsLook>(t).stripAvatar;
    paintAvatar(p, box, {_item.friendEdge.avatarId, _item.friendEdge.displayName, size, std::nullopt}, offline, t);
    // The pip sits in a box shrunk by 2 px at the right and bottom edges; offline friends get no
    // pip because their status colours carry no pip colour.
    if (const auto pip = panelStatusColors(t, _item.status).pip) paintPip(p, box.adjusted(0, 0, -2, -2), 9, *pip, t);
  }
  qreal outsideReach() const override { return 0; }

 private:
  FriendItem _item;
  std::function<bool(QPoint)> _onContextMenu;
};

// Circle showing how many friends of one status did not fit under the collapsed limit.
class MoreCircle : public QWidget {
 public:
  MoreCircle(qsizetype hidden, QWidget* parent) : QWidget(parent), _hidden(hidden) {
    const int size = qbLookOf<FriendsLook>(QBTheme::of(this)).moreCircle;
    setFixedSize(size, size);
    setAccessibleName(QStringLiteral("+%1").arg(hidden));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QBTheme& t = QBTheme::of(this);
    p.setPen(QPen(t.border, 1));
    p.setBrush(t.surface);
    p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    text(p, rect(), panelText(t, 10, 700, t.inkFaint), QStringLiteral("+%1").arg(_hidden), Qt::AlignCenter);
  }

 private:
  qsizetype _hidden;
};

struct CollapsedGroupLook {
  QString label;
  QColor dot, text;
};

// Header look per status: idle and offline share the away dot and faint ink, while studying and
// break take their text colour from the shared status colours; an out-of-range status gets an
// empty look.
CollapsedGroupLook collapsedGroupLook(const QBTheme& t, PanelStatus s) {
  switch (s) {
    case PanelStatus::studying: return {QStringLiteral("STUDYING"), t.friendsPanel.studyingPip, panelStatusColors(t, s).text};
    case PanelStatus::onBreak: return {QStringLiteral("BREAK"), t.friendsPanel.online, panelStatusColors(t, s).text};
    case PanelStatus::idle: return {QStringLiteral("IDLE"), t.friendsPanel.away, t.inkFaint};
    case PanelStatus::offline: return {QStringLiteral("OFFLINE"), t.friendsPanel.away, t.inkFaint};
  }
  return {};
}

class CollapsedGroupHeader : public QWidget {
 public:
  CollapsedGroupHeader(PanelStatus status, bool first, QWidget* parent)
      : QWidget(parent), _status(status), _first(first) {
    // The first header is shorter because it draws no divider above itself; later ones paint a
    // rule at y 4, inset 14 px on each side.
    setFixedHeight(first ? 14 : 24);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QBTheme& t = QBTheme::of(this);
    if (!_first) p.fillRect(QRectF(14, 4, width() - 28, 1), t.border);
    const CollapsedGroupLook look = collapsedGroupLook(t, _status);
    const QBTextStyle style = panelText(t, 7.5, 700, look.text);
    // Dot (6) plus gap (3) plus label width, centred; e.g. a 40 px label in a 58 px header gives w
    // 49 and x 4.5, with the label starting at x + 9.
    const qreal w = 6 + 3 + QBText::width(style, look.label, this);
    const qreal x = (width() - w) / 2, y = height() - 7;
    p.setPen(Qt::NoPen);
    p.setBrush(look.dot);
    p.drawEllipse(QPointF(x + 3, y), 3, 3);
    text(p, QRectF(x + 9, y - 6, w - 9, 12), style, look.label);
  }

 private:
  PanelStatus _status;
  bool _first;
};

}  // namespace

FriendsPanelStrip::FriendsPanelStrip(std::function<void()> onExpand, std::function<void()> onManage, QWidget* parent)
    : QWidget(parent), _onExpand(std::move(onExpand)), _onManage(std::move(onManage)) {
  setFixedWidth(FriendsSidePanel::kCollapsedWidth);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 12, 0, 0);
  outer->setSpacing(0);
  _groups = new QWidget(this);
  _column = new QVBoxLayout(_groups);
  _column->setContentsMargins(0, 0, 0, 8);
  _column->setSpacing(8);
  // Together with the 12 px top margin this leaves y 12 to 56 for the avatar that `paintEvent`
  // draws; `setProfile` repaints only that band.
  outer->addSpacing(44);  // the user's avatar, painted
  outer->addWidget(_groups);
  outer->addStretch(1);
  _footer = new FriendsPanelFooter({}, QStringLiteral("\u2039"), this);
  _footer->setTooltip(QStringLiteral("Expand friends panel"), 250);
  _footer->setOnClick([this] {
    // The action is picked when the click happens, so a later `setExpandable` changes what the
    // same footer does.
    if (const auto& action = _expandable ? _onExpand : _onManage) action();
  });
  _footer->setAccessibleName(QStringLiteral("Expand friends panel"));
  outer->addWidget(_footer);
}

void FriendsPanelStrip::setExpandable(bool expandable) {
  if (expandable == _expandable) return;
  _expandable = expandable;
  const QString name = expandable ? QStringLiteral("Expand friends panel") : QStringLiteral("Manage friends");
  // The arrow points left to widen the panel and right toward the friends manager.
  _footer->setMark(expandable ? QStringLiteral("\u2039") : QStringLiteral("\u203A"));
  _footer->setTooltip(name, 250);
  _footer->setAccessibleName(name);
}

void FriendsPanelStrip::setProfile(const std::shared_ptr<const MyProfile>& me) {
  // Signed out maps to an empty key with presence 0 and false. The initial `_me` holds presence
  // -1, so the first call always differs and repaints.
  const auto key = me ? std::tuple(me->avatarId, me->displayName, int(me->presence), true)
                      : std::tuple(std::optional<int>(), QString(), 0, false);
  if (key == _me) return;
  _me = key;
  update(QRect(0, 0, width(), 56));
}

void FriendsPanelStrip::setGroups(const swmui::FriendGroups& groups) {
  // One string per shown friend, in group order, from status, id, tooltip text and avatar id. A
  // change to any of these, or to the order, triggers a rebuild. `_shown` starts as "-", so the
  // first call rebuilds even for empty groups.
  QStringList shown;
  for (PanelStatus s : swmui::kPanelStatuses)
    for (const FriendItem& i : groups[size_t(s)])
      shown << QString::number(int(s)) + i.friendEdge.otherId() + swmui::collapsedTooltip(i) +
                   QString::number(i.friendEdge.avatarId.value_or(0));
  if (shown == _shown) return;
  _shown = shown;
  // Every old header, avatar and circle is deleted along with its layout item before the column is
  // refilled.
  while (QLayoutItem* item = _column->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  bool first = true;
  for (PanelStatus s : swmui::kPanelStatuses) {
    const QList<FriendItem>& items = groups[size_t(s)];
    if (items.isEmpty()) continue;
    _column->addWidget(new CollapsedGroupHeader(s, first, _groups));
    first = false;
    const int limit = swmui::collapsedLimit(s);
    // For example, 7 friends with a limit of 3 give three avatars followed by a "+4" circle.
    for (qsizetype i = 0; i < items.size() && i < limit; ++i) {
      // Where the panel cannot widen, an avatar opens what a row of the list does.
      const FriendEdge edge = items[i].friendEdge;
      // The edge is copied into each callback, so it stays usable after the groups passed in are
      // gone. Returning false while expandable lets the base control take the press.
      auto* avatar = new CollapsedAvatar(items[i], [this, edge](QPoint at) {
        if (_expandable || !onContextMenu) return false;
        onContextMenu(edge, at);
        return true;
      }, _groups);
      avatar->setOnClick([this, edge] {
        if (!_expandable && onViewStats) onViewStats(edge);
      });
      _column->addWidget(avatar, 0, Qt::AlignHCenter);
    }
    if (items.size() > limit) _column->addWidget(new MoreCircle(items.size() - limit, _groups), 0, Qt::AlignHCenter);
  }
}

// The top avatar is 40 px, centred horizontally at y 12. Signed out, it is painted with no name
// and no pip; the pip uses the online colour only for online presence, and the away colour for
// anything else.
void FriendsPanelStrip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QBTheme& t = QBTheme::of(this);
  const auto& [avatarId, name, presence, signedIn] = _me;
  const QRectF avatar((width() - 40) / 2.0, 12, 40, 40);
  QBAvatar::paint(p, avatar.topLeft(), {avatarId, signedIn ? name : QString(), 40, std::nullopt}, t);
  if (signedIn)
    paintPip(p, avatar, 11, presence == int(PresenceMode::online) ? t.friendsPanel.online : t.friendsPanel.away, t);
}
