/*
 * Keeps the home screen's group-study widgets in step with the service's lists and the group's
 * state. The constructor registers listeners on incoming invites, friends, peer sessions and
 * accepted guests; each one rebuilds either the invite banner or the header indicator. The
 * destructor removes each of those listeners. An event filter on the screen re-places the banner
 * on resize and layout requests. The invite and waiting dialogs open through the screen's modal
 * host and are held only through QPointers, so a dialog that has closed reads as null.
 */
#include "screens/home/group_study_view.h"

#include <QEvent>

#include "core/engine/focus_engine.h"
#include "core/study_with_me/group_sync.h"
#include "core/study_with_me/screen_service.h"
#include "kit/header_pill.h"
#include "screens/home/home_screen.h"
#include "screens/home/modal_host.h"
#include "screens/study_with_me/group_sync_indicator.h"
#include "screens/study_with_me/guest_waiting_dialog.h"
#include "screens/study_with_me/invite_banner.h"
#include "screens/study_with_me/invite_dialog.h"

GroupStudyView::GroupStudyView(HomeScreen* screen, GroupSync& group, SwmScreenService& service, FocusEngine& engine,
                               std::function<void(const QString&)> toast, QObject* parent)
    : QObject(parent), _screen(screen), _group(group), _service(service), _engine(engine), _toast(std::move(toast)) {
  _invitesListener = _service.incomingInvites().addListener([this] { _rebuildBanner(); });
  _friendsListener = _service.friends().addListener([this] { _rebuildBanner(); });
  _screen->installEventFilter(this);
  // Built once now rather than waiting for the first change notice.
  _rebuildBanner();
  auto indicator = [this] { _rebuildIndicator(); };
  _indicatorFriends = _service.friends().addListener(indicator);
  _indicatorPeers = _service.peerSessions().addListener(indicator);
  _indicatorGuests = _service.acceptedGuests().addListener(indicator);
  // The indicator also depends on whether this window follows a host, which comes from the group
  // and not from the service lists, so the group's change signal rebuilds it too.
  connect(&_group, &GroupSync::changed, this, indicator);
  _rebuildIndicator();
}

GroupStudyView::~GroupStudyView() {
  _service.incomingInvites().removeListener(_invitesListener);
  _service.friends().removeListener(_friendsListener);
  // Nonzero only while a waiting dialog is open; its close handler resets it to 0.
  if (_waitingListener) _service.peerSessions().removeListener(_waitingListener);
  _service.friends().removeListener(_indicatorFriends);
  _service.peerSessions().removeListener(_indicatorPeers);
  _service.acceptedGuests().removeListener(_indicatorGuests);
  // The banner is a child of the screen, which can outlive this view; deleting through a null
  // QPointer does nothing.
  delete _banner.data();
}

IncomingInviteBanner* GroupStudyView::banner() const { return _banner; }
InviteFriendsDialog* GroupStudyView::inviteDialog() const { return _invite; }
GuestWaitingDialog* GroupStudyView::waitingDialog() const { return _waiting; }

bool GroupStudyView::eventFilter(QObject* watched, QEvent* event) {
  // The filter only observes: the base call lets the event reach the screen as usual.
  if (watched == _screen && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) _placeBanner();
  return QObject::eventFilter(watched, event);
}

void GroupStudyView::_rebuildBanner() {
  // While the service is not ready the content is empty, so any banner shown is removed below.
  const auto content = _service.ready() ? groupsync::bannerContent(*_service.incomingInvites().value(),
                                                                   *_service.friends().value(), _service.now())
                                        : std::nullopt;
  // A banner already answered is made anew: the answer may have failed and the invite stayed.
  if (_banner && _banner->isEnabled() && content && _banner->content() == *content) return;
  // A missing, changed or already answered banner is replaced, not updated.
  delete _banner.data();
  if (!content) return;
  // A plain copy, so both answer lambdas capture the content by value.
  const groupsync::BannerContent banner = *content;
  // One answer per banner: it stays until the lists reload, and a second tap would answer again.
  _banner = new IncomingInviteBanner(
      banner,
      [this, banner] {
        _banner->setEnabled(false);
        _group.accept(banner);
      },
      [this, banner] {
        _banner->setEnabled(false);
        _group.decline(banner.invite);
      },
      _screen);
  // Under the dialogs; before it shows, so that the halo that paints it follows it there.
  _banner->stackUnder(_screen->modalHost());
  _placeBanner();
}

void GroupStudyView::_placeBanner() {
  if (!_banner) return;
  // Hidden in compact mode, but its geometry is still kept current for when compact mode ends.
  _banner->setVisible(!_screen->compact());
  _banner->setGeometry(IncomingInviteBanner::placement(_screen->size()));
}

// Ends in one of three states: a GroupSyncIndicator listing the group, a plain "Synced" pill with
// the host's name, or no indicator.
void GroupStudyView::_rebuildIndicator() {
  const QDateTime now = _service.now();
  const QList<FriendEdge>& friends = *_service.friends().value();
  const QList<PeerSession>& peers = *_service.peerSessions().value();
  std::optional<QList<swmui::GroupSyncEntry>> entries;
  QString pill;
  if (_group.following()) {
    // As a guest, no entries means only the pill is shown.
    entries = groupsync::guestGroup(*_group.hostId(), peers, friends, now);
    if (!entries) pill = QStringLiteral("Synced \u00b7 ") + _group.hostName().value_or(QStringLiteral("host"));
  } else {
    entries = groupsync::hostGroup(*_service.acceptedGuests().value(), peers, friends, now);
    // As a host with no guests in the group there is nothing to show.
    if (entries->isEmpty()) entries.reset();
  }
  QWidget* shown = _screen->groupIndicator();
  if (entries) {
    // An indicator already shown is updated in place; anything else shown is replaced.
    if (auto* indicator = dynamic_cast<GroupSyncIndicator*>(shown)) {
      indicator->setEntries(*entries);
    } else {
      _screen->setGroupIndicator(new GroupSyncIndicator(*entries, swmui::kGroupSyncMaxVisible));
    }
    // Cleared so that a later pill is always created anew.
    _pillLabel.clear();
  } else if (!pill.isEmpty()) {
    // The same pill text keeps the widget already shown; after an indicator the label was cleared,
    // so the pill is recreated.
    if (pill != _pillLabel || !shown) {
      _screen->setGroupIndicator(new QBHeaderPill(QStringLiteral("sync"), pill, true, {},
                                                  QStringLiteral("Tap Leave session below to disconnect")));
    }
    _pillLabel = pill;
  } else {
    _screen->setGroupIndicator(nullptr);
    _pillLabel.clear();
  }
}

void GroupStudyView::openInviteDialog() {
  // Both a ready service and a signed-in user are needed.
  if (!_service.ready() || !_service.me().value()) {
    _toast(QStringLiteral("Sign in to invite friends."));
    return;
  }
  const QDateTime now = _service.now();
  // On failure the error text itself is the toast.
  const auto friends = groupsync::invitees(*_service.friends().value(), *_service.acceptedGuests().value(), now);
  if (!friends) {
    _toast(friends.error());
    return;
  }
  InviteFriendsDialog::Params params;
  params.friends = *friends;
  // A snapshot of the engine at opening time; the send handler captures it by value, so later
  // timer changes do not alter what is sent.
  params.offer = groupsync::inviteOffer(_engine.mode(), _engine.running(), _engine.remaining(), _engine.config());
  params.open = _group.allowJoinRequests();
  params.now = now;
  params.onCancel = [this] { _screen->modalHost()->close(); };
  const groupsync::InviteOffer offer = params.offer;
  params.onSend = [this, offer](const QStringList& ids, bool open) {
    // The send result can come back after this view is gone; the guarded pointer drops it then.
    QPointer<GroupStudyView> self(this);
    _group.sendInvites(offer, ids, open, [self](const QString& toast) {
      if (!self) return;
      // If the invite dialog has already closed, the modal host is left alone, so whatever shows
      // then stays.
      if (self->_invite) self->_screen->modalHost()->close();
      self->_toast(toast);
    });
  };
  _screen->setUnfocused(false);
  _invite = new InviteFriendsDialog(std::move(params));
  // Outlined as the look outlines dialogs, in each look it is shown in.
  _screen->modalHost()->open(_invite, {.name = QStringLiteral("Invite friends to focus"),
                                       .maxWidth = 460,
                                       .dismissOnBarrierTap = true});
}

void GroupStudyView::showWaitingDialog(std::function<void()> closed) {
  const QString name = _group.hostName().value_or(QStringLiteral("host"));
  _screen->setUnfocused(false);
  _waiting = new GuestWaitingDialog(name, [this] {
    _screen->modalHost()->close();
    _group.unhook(QStringLiteral("You left"));
  });
  // Runs when the dialog closes by any path; the exchange resets the id to 0, so the destructor
  // does not remove the listener again.
  auto finished = [this, closed = std::move(closed)] {
    if (_waitingListener) _service.peerSessions().removeListener(std::exchange(_waitingListener, 0));
    if (closed) closed();
  };
  _screen->modalHost()->open(_waiting, {.name = QStringLiteral("Waiting for ") + name, .maxWidth = 420},
                             std::move(finished));
  // Each peer-session change checks whether the wait is over; closing then runs the handler above,
  // which removes this listener.
  _waitingListener = _service.peerSessions().addListener([this] {
    if (_waiting && _group.waitingOver()) _screen->modalHost()->close();
  });
}
