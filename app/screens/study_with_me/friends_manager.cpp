/*
 * Builds the signed-in friends view. friendSections sorts the service's friendships into headed
 * groups. FriendsList listens to the service's friends value and rebuilds its rows only when that
 * grouping changes; each row's context menu sends its edge to a stats callback. FriendsManager
 * lays out the title, a loading line and a hidden scroll area. The profile cards, add-friend
 * field, message line and FriendsList are created on the first non-null profile, and later
 * profiles only refresh the cards, so setMessage has no effect before that first profile.
 */
#include "screens/study_with_me/friends_manager.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "core/study_with_me/screen_service.h"
#include "kit/form_controls.h"
#include "kit/scroll_bars.h"
#include "screens/study_with_me/swm_controls.h"
#include "screens/study_with_me/swm_looks.h"

// The three groups start in fixed slots 0, 1, 2 so the loop can index them; members keep the input
// order.
QList<FriendSection> friendSections(const QList<FriendEdge>& friends) {
  QList<FriendSection> sections{{QStringLiteral("Pending requests"), {}},
                                {QStringLiteral("Friends"), {}},
                                {QStringLiteral("Sent (waiting)"), {}}};
  for (const FriendEdge& f : friends) {
    // An edge with acceptedAt set counts as a friend whatever its direction; an unaccepted edge
    // that is neither incoming nor outgoing lands in no group.
    if (f.acceptedAt) sections[1].members.append(f);
    else if (f.isIncoming()) sections[0].members.append(f);
    else if (f.isOutgoing()) sections[2].members.append(f);
  }
  // Empty groups are dropped only after filling, so the indexes above stay valid; a list of only
  // accepted friends yields the single section "Friends".
  sections.removeIf([](const FriendSection& s) { return s.members.isEmpty(); });
  return sections;
}

// ---- FriendsList

FriendsList::FriendsList(SwmScreenService& service, std::function<void(const FriendEdge&)> onViewStats, QWidget* parent)
    : QWidget(parent), _service(service), _onViewStats(std::move(onViewStats)) {
  _column = new QVBoxLayout(this);
  _column->setContentsMargins(0, 0, 0, 0);
  _column->setSpacing(0);
  // The listener id is kept so the destructor can unregister it; otherwise the service could call
  // _rebuild on a destroyed widget.
  _listener = _service.friends().addListener([this] { _rebuild(); });
  _rebuild();
}

FriendsList::~FriendsList() { _service.friends().removeListener(_listener); }

QStringList FriendsList::shownLines() const {
  QStringList lines;
  for (const FriendSection& s : _shown) {
    lines.append(QStringLiteral("# ") + s.heading);
    for (const FriendEdge& f : s.members) lines.append(f.displayName);
  }
  return lines;
}

void FriendsList::_rebuild() {
  const QBList<FriendEdge> friends = _service.friends().value();
  // A missing list is treated as empty, which leads to the "No friends yet" text.
  QList<FriendSection> sections = friendSections(friends ? *friends : QList<FriendEdge>());
  // Equal groupings skip the rebuild, so republishing the same list keeps the existing rows;
  // _built forces the first pass even when both sides are empty.
  if (_built && sections == _shown) return;
  _built = true;
  _shown = std::move(sections);
  // Every layout item is taken out, spacings included; takeAt hands ownership to the caller, hence
  // the delete below.
  while (QLayoutItem* item = _column->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      // Deletion is deferred to the event loop, so a row whose own handler led to this rebuild is
      // not destroyed while that handler runs.
      w->deleteLater();
    }
    delete item;
  }
  if (_shown.isEmpty()) {
    auto* empty = swmText(
        QStringLiteral("No friends yet. Share your code or paste a friend's."),
        [](const QBTheme& t) { return t.textStyles.body.withSize(13.5).withColor(t.inkSoft); }, QBTextOptions::paragraph(Qt::AlignHCenter | Qt::AlignVCenter), this);
    _column->addSpacing(12);
    _column->addWidget(empty);
    empty->show();
    return;
  }
  const QBStyleOf heading = [](const QBTheme& t) { return t.textStyles.caption.withWeight(700).withColor(t.inkSoft); };
  bool first = true;
  for (const FriendSection& s : _shown) {
    if (!first) _column->addSpacing(6);
    first = false;
    auto* title = swmText(s.heading, heading, {}, this);
    _column->addWidget(title);
    title->show();
    _column->addSpacing(6);
    for (const FriendEdge& f : s.members) {
      auto* row = new SwmFriendRow(f, _service);
      // The edge is captured by value, so each row reports its own friend even after _shown is
      // replaced by a later rebuild.
      auto* wrapped = new SwmFriendContextMenu(f, [this, f] {
        if (_onViewStats) _onViewStats(f);
      }, row, this);
      _column->addWidget(wrapped);
      wrapped->show();
    }
  }
}

// ---- FriendsManager

FriendsManager::FriendsManager(SwmScreenService& service, QBTextController* addFriendText, SwmMessages messages,
                               Actions actions, QWidget* parent)
    : QWidget(parent), _service(service), _addFriendText(addFriendText), _messages(std::move(messages)),
      _actions(std::move(actions)) {
  const QBTheme& t = QBTheme::of(parent);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(swmText(QStringLiteral("STUDY WITH ME"), swmEyebrow, {}, this));
  column->addSpacing(8);
  column->addWidget(swmText(QStringLiteral("Friends"), swmTitle, {}, this));
  column->addSpacing(14);

  _loading = swmText(QStringLiteral("Loading profile\u2026"),
                         [](const QBTheme& t) { return t.textStyles.body.withColor(t.inkSoft); }, QBTextOptions::line(Qt::AlignCenter), this);
  // The loading line takes the same stretch as the scroll area and fills the space until a profile
  // arrives.
  _loading->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  column->addWidget(_loading, 1);

  auto* scroll = _scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  // A click on a card's button (Add, Save) leaves the keyboard in the field being typed in.
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  qbStyleScrollBar(scroll->verticalScrollBar(), t);
  _body = new QWidget(scroll);
  scroll->setWidget(_body);
  _body->setAutoFillBackground(false);  // setWidget turns it on
  column->addWidget(scroll, 1);
  // Until setProfile receives a profile, only the loading line shows.
  _loading->setVisible(true);
  scroll->setVisible(false);

  column->addSpacing(14);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(10);
  auto* signOut = qbButton(qbbuttons::swmSecondary, QStringLiteral("Sign out"), [this] {
    if (_actions.signOut) _actions.signOut();
  }, {}, this);
  auto* done = qbButton(qbbuttons::swmPrimary, QStringLiteral("Done"), [this] {
    if (_actions.done) _actions.done();
  }, {}, this);
  // Both buttons share the width equally and take their height from the FriendsLook.
  for (QuorbiButton* b : {signOut, done}) {
    b->setFixedHeight(qbLookOf<FriendsLook>(QBTheme::of(this)).managerButtonHeight);
    buttons->addWidget(b, 1);
  }
  column->addLayout(buttons);
}

void FriendsManager::setProfile(std::shared_ptr<const MyProfile> profile) {
  // _avatar doubles as the "already built" flag, so the cards are created once; a later null
  // profile hides them but keeps them.
  if (profile && !_avatar) _build(*profile);
  _loading->setVisible(!profile);
  _scroll->setVisible(bool(profile));
  if (!profile) return;
  // Each non-null profile, including the first, is pushed into all four cards.
  _avatar->setProfile(*profile);
  _status->setProfile(*profile);
  _privacy->setProfile(*profile);
  _share->setProfile(*profile);
}

void FriendsManager::_build(const MyProfile& profile) {
  _column = new QVBoxLayout(_body);
  _column->setContentsMargins(0, 0, 4, 0);
  _column->setSpacing(0);
  _avatar = new AvatarPickerCard(_service, profile, _messages, _body);
  _status = new StatusTextCard(_service, profile, _messages, _body);
  _privacy = new StatsPrivacyToggle(_service, profile, _messages, _body);
  _share = new ShareCodeCard(profile, _body);
  _column->addWidget(_avatar);
  _column->addSpacing(10);
  _column->addWidget(_status);
  _column->addSpacing(10);
  _column->addWidget(_privacy);
  _column->addSpacing(10);
  _column->addWidget(_share);
  _column->addSpacing(14);
  _add = new AddFriendField(_service, _addFriendText, _messages, _body);
  _column->addWidget(_add);
  _message = swmText({}, [](const QBTheme& t) { return t.textStyles.caption; }, QBTextOptions::paragraph(), _body);
  // The message line starts hidden; only setMessage shows it.
  _message->setVisible(false);
  _column->addSpacing(8);
  _column->addWidget(_message);
  _column->addSpacing(16);
  // The view-stats action is handed on to FriendsList, which calls it from each row's context
  // menu.
  _list = new FriendsList(_service, _actions.viewStats, _body);
  _column->addWidget(_list);
  _column->addStretch(1);
}

void FriendsManager::setMessage(const std::optional<QString>& error, const std::optional<QString>& info) {
  if (!_message) return;
  // The error wins when both are given; with neither, the line is hidden and its text emptied.
  const std::optional<QString>& shown = error ? error : info;
  _message->setVisible(bool(shown));
  _message->setText(shown.value_or(QString()));
  _message->setStyle([isError = bool(error)](const QBTheme& t) {
    return t.textStyles.caption.withSize(13).withColor(isError ? t.danger : t.textStyles.caption.color);
  });
}

// isVisibleTo(_body) checks the line's own visibility inside the scroll body, independent of
// whether the overlay itself is on screen.
QString FriendsManager::messageLine() const { return _message && _message->isVisibleTo(_body) ? _message->text() : QString(); }
