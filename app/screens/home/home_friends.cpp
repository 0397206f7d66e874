/*
 * Owns the friends side panel and the friend statistics overlay of the home screen. The panel is
 * made once in the constructor, with hooks that forward to this object's hooks or to viewStats.
 * The overlay is made on demand and fades in; closing fades it out and deletes it afterwards. The
 * panel is given the current group (the host followed and the ids of accepted guests) whenever
 * either of them changes.
 */
#include "screens/home/home_friends.h"

#include "core/study_with_me/screen_service.h"
#include "kit/fades.h"
#include "screens/home/home_screen.h"
#include "screens/home/modal_host.h"
#include "screens/study_with_me/friend_stats_overlay.h"
#include "screens/study_with_me/friends_side_panel.h"

HomeFriends::HomeFriends(HomeScreen* screen, SwmScreenService& service, Hooks hooks, QObject* parent)
    : QObject(parent), _screen(screen), _service(service), _hooks(std::move(hooks)) {
  FriendsPanelHooks panelHooks;
  panelHooks.manageFriends = [this] {
    if (_hooks.openFriendsManager) _hooks.openFriendsManager();
  };
  panelHooks.viewStats = [this](const FriendEdge& edge) { viewStats(edge); };
  panelHooks.askToJoin = [this](const FriendEdge& edge, const PeerSession& session) {
    if (_hooks.askToJoin) _hooks.askToJoin(edge, session);
  };
  _panel = new FriendsSidePanel(service, panelHooks, screen);
  screen->setFriendsPanel(_panel);
  _guestsListener = _service.acceptedGuests().addListener([this] { _syncGroup(); });
  _syncGroup();
}

HomeFriends::~HomeFriends() {
  _service.acceptedGuests().removeListener(_guestsListener);
  // Both listen to the service, which may end before the screen does.
  delete _stats.data();
  delete _panel.data();
}

FriendsSidePanel* HomeFriends::panel() const { return _panel; }
FriendStatsOverlay* HomeFriends::statsOverlay() const { return _stats; }

void HomeFriends::viewStats(const FriendEdge& edge) {
  if (!_screen) return;
  // The same friend already shown keeps its overlay and its loading.
  if (_stats && _stats->friendEdge().otherId() == edge.otherId()) return;
  // Any other friend's overlay fades out before the new one is made.
  closeStats();
  _stats = new FriendStatsOverlay(_service, edge, [this] { closeStats(); }, _screen);
  _screen->setFriendStatsOverlay(_stats);
  QBFade::run(_stats, true, ModalHost::kFadeMs);
}

void HomeFriends::closeStats() {
  if (!_stats) return;
  FriendStatsOverlay* shown = _stats;
  // Cleared before the fade, so statsOverlay() reads null at once and a viewStats during the fade
  // makes a fresh overlay.
  _stats.clear();
  if (_screen) _screen->setFriendStatsOverlay(nullptr);
  // It fades out over what shows next, and goes (also when closed from its own button, once
  // that click has returned).
  shown->setAttribute(Qt::WA_TransparentForMouseEvents);
  QBFade::run(shown, false, ModalHost::kFadeMs, [shown] { shown->deleteLater(); });
}

void HomeFriends::setSyncedHostId(std::optional<QString> hostId) {
  _syncedHostId = std::move(hostId);
  _syncGroup();
}

void HomeFriends::_syncGroup() {
  swmui::MyGroup group;
  group.syncedHostId = _syncedHostId;
  // A missing guest list counts as no guests.
  if (const auto guests = _service.acceptedGuests().value())
    for (const SessionInvite& invite : *guests) group.myGuestIds.insert(invite.guestId);
  if (_panel) _panel->setGroup(group);
}
