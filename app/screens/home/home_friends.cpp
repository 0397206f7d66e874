#include "screens/home/home_friends.h"

#include <QGraphicsOpacityEffect>

#include "kit/qb_animation.h"

#include "core/study_with_me/screen_service.h"
#include "screens/home/screen_layers.h"
#include "screens/study_with_me/friend_stats_overlay.h"
#include "screens/study_with_me/friends_side_panel.h"

namespace {

constexpr qint64 kFadeMs = 200;

// Fades its parent in or out over 200 ms with the kit curve; the effect goes when it is in. A
// new fade of the same widget replaces the one running.
class Fade : public QObject {
 public:
  Fade(QWidget* target, bool in, std::function<void()> done = {}) : QObject(), _target(target) {
    for (QObject* child : target->children())
      if (auto* running = dynamic_cast<Fade*>(child)) delete running;
    setParent(target);
    qreal from = in ? 0 : 1;
    if (auto* shown = qobject_cast<QGraphicsOpacityEffect*>(target->graphicsEffect())) from = shown->opacity();
    _effect = new QGraphicsOpacityEffect(target);
    target->setGraphicsEffect(_effect);  // deletes an effect left by a replaced fade
    _value.setOwner(this, [this] {
      if (_effect) _effect->setOpacity(_value.value());
    });
    _value.jumpTo(from);
    _effect->setOpacity(from);
    _value.animateTo(in ? 1 : 0, kFadeMs, qbKitCurve(), [this, in, done = std::move(done)] {
      if (in && _effect && _target->graphicsEffect() == _effect) _target->setGraphicsEffect(nullptr);
      if (done) done();
      deleteLater();
    });
  }

 private:
  QWidget* _target;
  QPointer<QGraphicsOpacityEffect> _effect;
  QBAnimated<qreal> _value{0};
};

}  // namespace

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
  if (_stats && _stats->friendEdge().otherId() == edge.otherId()) return;
  closeStats();
  _stats = new FriendStatsOverlay(_service, edge, [this] { closeStats(); }, _screen);
  _screen->setFriendStatsOverlay(_stats);
  new Fade(_stats, true);
}

void HomeFriends::closeStats() {
  if (!_stats) return;
  FriendStatsOverlay* shown = _stats;
  _stats.clear();
  if (_screen) _screen->setFriendStatsOverlay(nullptr);
  // It fades out over what shows next, and goes (also when closed from its own button, once
  // that click has returned).
  shown->setAttribute(Qt::WA_TransparentForMouseEvents);
  new Fade(shown, false, [shown] { shown->deleteLater(); });
}

void HomeFriends::setSyncedHostId(std::optional<QString> hostId) {
  _syncedHostId = std::move(hostId);
  _syncGroup();
}

void HomeFriends::_syncGroup() {
  swmui::MyGroup group;
  group.syncedHostId = _syncedHostId;
  if (const auto guests = _service.acceptedGuests().value())
    for (const SessionInvite& invite : *guests) group.myGuestIds.insert(invite.guestId);
  if (_panel) _panel->setGroup(group);
}
