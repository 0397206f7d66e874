/*
 * Keeps this window's focus timer in step with a friend's shared session and builds the texts
 * around invites. The groupsync functions are pure: they pick the freshest invite for the banner,
 * derive an offer from the timer, and list invitable friends and the people of a group. GroupSync
 * listens to the service's peer sessions, friends, accepted requests and profile. While _hostId is
 * set it copies the host's remaining time into the engine and re-announces the user's own session
 * as a guest. Accepting, leaving, unhooking, signing out and closing all clear that state through
 * _stopFollowing, then leave on the backend through _leaveOnBackend.
 */
#include "core/study_with_me/group_sync.h"

#include <QPointer>
#include <algorithm>

#include "core/engine/focus_engine.h"
#include "core/study_with_me/screen_service.h"

namespace groupsync {

// Rounds up to whole minutes: 61 seconds give 2, 60 give 1, and anything not positive gives 0.
qint64 minutesUp(qint64 seconds) { return seconds <= 0 ? 0 : (seconds + 59) / 60; }

QString phaseWord(bool isStudy) { return isStudy ? QStringLiteral("focus") : QStringLiteral("break"); }

namespace {
// Returns the first friendship whose other side is `id`, or null. The pointer points into the list
// passed in.
const FriendEdge* friendOf(const QList<FriendEdge>& friends, const QString& id) {
  for (const FriendEdge& f : friends)
    if (f.otherId() == id) return &f;
  return nullptr;
}

QString friendsWord(qsizetype n) { return n == 1 ? QStringLiteral("friend") : QStringLiteral("friends"); }
}  // namespace

std::optional<BannerContent> bannerContent(const QList<SessionInvite>& incoming, const QList<FriendEdge>& friends,
                                           const QDateTime& now) {
  QList<SessionInvite> fresh;
  for (const SessionInvite& invite : incoming)
    if (invite.isStillFresh(now)) fresh.append(invite);
  if (fresh.isEmpty()) return std::nullopt;
  // Newest first; the stable sort keeps the incoming order among invites created at the same time.
  std::stable_sort(fresh.begin(), fresh.end(),
                   [](const SessionInvite& a, const SessionInvite& b) { return a.createdAt > b.createdAt; });
  BannerContent c;
  c.invite = fresh.first();
  // For a join request the friend shown is the guest asking; for an invite it is the host who sent
  // it.
  const FriendEdge* other = friendOf(friends, c.invite.isRequest ? c.invite.guestId : c.invite.hostId);
  c.name = other && !other->displayName.isEmpty() ? other->displayName : QStringLiteral("A friend");
  if (other) c.avatarId = other->avatarId;
  // 1500 seconds of study give "25m focus", so a request reads "Name wants to join — 25m focus".
  const QString length = QString::number(minutesUp(c.invite.durationSeconds)) + QStringLiteral("m ") +
                         phaseWord(c.invite.isStudy);
  if (c.invite.isRequest) {
    c.eyebrow = QStringLiteral("JOIN REQUEST");
    c.line = c.name + QStringLiteral(" wants to join \u2014 ") + length;
  } else {
    c.eyebrow = QStringLiteral("FOCUS INVITE");
    c.line = c.name + QStringLiteral(" \u00b7 ") + length;
  }
  return c;
}

QString InviteOffer::explanation() const {
  const QString m = QString::number(minutes()) + QStringLiteral("m");
  if (running)
    return QStringLiteral("They'll join your ") + phaseWord(isStudy) + QStringLiteral(" session with ") + m +
           QStringLiteral(" on the clock \u2014 your pause/resume/end drives their timer too.");
  return QStringLiteral("They'll start a ") + m + QStringLiteral(" ") + phaseWord(isStudy) +
         QStringLiteral(" session with you when you hit Start.");
}

InviteOffer inviteOffer(TimerMode mode, bool running, qint64 remaining, const FocusConfig& config) {
  InviteOffer offer;
  offer.isStudy = mode == TimerMode::study;
  offer.running = running;
  const qint64 minutes = offer.isStudy ? config.studyMinutes : config.breakMinutes;
  // A running timer offers what is left of it. Otherwise it offers the configured minutes, clamped
  // from 0 to the engine's longest phase, converted to seconds.
  offer.durationSeconds =
      running ? remaining : std::clamp<qint64>(minutes, 0, FocusEngine::kMaxPhaseSeconds / 60) * 60;
  if (const FocusProfile* profile = config.activeProfile()) offer.profileName = profile->name;
  return offer;
}

std::expected<QList<FriendEdge>, QString> invitees(const QList<FriendEdge>& friends,
                                                   const QList<SessionInvite>& guests, const QDateTime& now) {
  QStringList guestIds;
  for (const SessionInvite& g : guests) guestIds.append(g.guestId);
  QList<FriendEdge> eligible;
  // Pending friendships and friends who already hold one of the guests' invites are left out.
  for (const FriendEdge& f : friends)
    if (f.acceptedAt && !guestIds.contains(f.otherId())) eligible.append(f);
  if (eligible.isEmpty())
    return std::unexpected(guestIds.isEmpty() ? QStringLiteral("Add a friend first.")
                                              : QStringLiteral("Everyone you can invite is already in your session."));
  std::stable_sort(eligible.begin(), eligible.end(), [&now](const FriendEdge& a, const FriendEdge& b) {
    const bool aOnline = a.effectiveOnlineAt(now), bOnline = b.effectiveOnlineAt(now);
    // Online friends come first, then names ordered case-insensitively by lower-casing both sides.
    if (aOnline != bOnline) return aOnline;
    return a.displayName.toLower() < b.displayName.toLower();
  });
  return eligible;
}

QString selectionText(qsizetype selected) {
  if (selected == 0) return QStringLiteral("Nobody selected");
  return QString::number(selected) + QLatin1Char(' ') + friendsWord(selected) + QStringLiteral(" selected");
}

QString inviteResultText(const std::expected<QStringList, QString>& sent) {
  // A failure carries the service's reason, and an empty success list still reads as not sent.
  if (!sent) return QStringLiteral("Invite failed: ") + sent.error();
  if (sent->isEmpty()) return QStringLiteral("Couldn't send invites \u2014 try again.");
  return QStringLiteral("Invite sent to ") + QString::number(sent->size()) + QLatin1Char(' ') +
         friendsWord(sent->size()) + QLatin1Char('.');
}

namespace {
swmui::GroupSyncEntry entryOf(const FriendEdge& f) { return {f.displayName, f.avatarId}; }
}  // namespace

QList<swmui::GroupSyncEntry> hostGroup(const QList<SessionInvite>& guests, const QList<PeerSession>& peers,
                                       const QList<FriendEdge>& friends, const QDateTime& now) {
  QList<swmui::GroupSyncEntry> entries;
  for (const SessionInvite& guest : guests) {
    const bool live = std::any_of(peers.begin(), peers.end(), [&](const PeerSession& s) {
      return s.userId == guest.guestId && s.remainingAt(now) > 0;
    });
    // A guest is listed only while it has a session with time left and is among the friends.
    if (const FriendEdge* f = friendOf(friends, guest.guestId); live && f) entries.append(entryOf(*f));
  }
  return entries;
}

std::optional<QList<swmui::GroupSyncEntry>> guestGroup(const QString& hostId, const QList<PeerSession>& peers,
                                                       const QList<FriendEdge>& friends, const QDateTime& now) {
  const FriendEdge* host = friendOf(friends, hostId);
  if (!host) return std::nullopt;
  // The host always comes first, and only a host who is a friend yields a group at all.
  QList<swmui::GroupSyncEntry> entries{entryOf(*host)};
  for (const PeerSession& s : peers) {
    if (s.userId == hostId || s.remainingAt(now) < 1) continue;
    // A session counts as a fellow guest only when its trimmed profile name is kGuestProfileName,
    // which is the name _announce broadcasts for a guest.
    if (s.profileName.value_or(QString()).trimmed() != kGuestProfileName) continue;
    if (const FriendEdge* f = friendOf(friends, s.userId)) entries.append(entryOf(*f));
  }
  return entries;
}

WaitingTexts waitingTexts(const QString& hostName) {
  return {QStringLiteral("SYNCED SESSION"), QStringLiteral("Waiting for ") + hostName,
          hostName + QStringLiteral("'s block just ended. Your timer will resume automatically when they start the "
                                    "next one.")};
}

}  // namespace groupsync

using namespace groupsync;

GroupSync::GroupSync(FocusEngine& engine, SwmScreenService& service, std::function<void(const QString&)> toast,
                     QObject* parent)
    : QObject(parent), _engine(engine), _service(service), _toast(std::move(toast)) {
  // These listeners drive followHost, the join-request follower and the stale check. The
  // destructor removes each of them and the sign-out step.
  _peersListener = _service.peerSessions().addListener([this] { followHost(); });
  _friendsListener = _service.friends().addListener([this] { followHost(); });
  _requestsListener = _service.acceptedRequests().addListener([this] { _followAcceptedRequest(); });
  _meListener = _service.me().addListener([this] { _endStaleAnnouncement(); });
  _signOutStep = _service.addSignOutStep([this](std::function<void()> next) { _leaveBeforeSignOut(std::move(next)); });
  // Runs once now in case the profile is already loaded.
  _endStaleAnnouncement();
}

GroupSync::~GroupSync() {
  _service.peerSessions().removeListener(_peersListener);
  _service.friends().removeListener(_friendsListener);
  _service.acceptedRequests().removeListener(_requestsListener);
  _service.me().removeListener(_meListener);
  _service.removeSignOutStep(_signOutStep);
}

void GroupSync::_endStaleAnnouncement() {
  const auto& me = _service.me().value();
  // Runs once per signed-in user id; later notifications for the same user return here.
  if (!me || me->id.isEmpty() || me->id == _staleEndedFor) return;
  _staleEndedFor = me->id;
  // This window announces nothing before it knows its user, so any active row is an old one,
  // and it follows nobody yet, so any group the user is in is one an ended run left.
  _service.endStaleSession({});
  if (!following()) _service.leaveAcceptedInvitesAsGuest({});
}

const PeerSession* GroupSync::_hostSession() const {
  if (!_hostId) return nullptr;
  for (const PeerSession& s : *_service.peerSessions().value())
    if (s.userId == *_hostId) return &s;
  return nullptr;
}

void GroupSync::decline(const SessionInvite& invite) { _service.respondToInvite(invite.id, false, {}); }

void GroupSync::accept(const BannerContent& banner) {
  const SessionInvite invite = banner.invite;
  const QString name = banner.name;
  // The QPointer lets the deferred callbacks see that this object is gone and return without
  // touching it.
  QPointer<GroupSync> self(this);
  auto respond = [self, invite, name] {
    if (!self) return;
    self->_service.respondToInvite(invite.id, true, [self, invite, name](std::expected<void, QString> answered) {
      if (!self || !self->_engine.mounted()) return;
      if (!answered) {
        self->_toast(QStringLiteral("Couldn't accept \u2014 ") + answered.error() + QLatin1Char('.'));
        return;
      }
      if (invite.isRequest) {
        self->_toast(name + QStringLiteral(" joined your session."));
        return;
      }
      self->_startFollowing(invite, name);
    });
  };
  // A guest who takes another host's invite leaves the group it follows first; the leave cancels
  // every accepted invite of this guest, so it goes before the new one is accepted.
  if (!invite.isRequest && _stopFollowing()) {
    // The local timer stops before the backend leave, and the leave's completion then runs
    // `respond`.
    _engine.stopAtFullStudy();
    return _leaveOnBackend(respond);
  }
  respond();
}

void GroupSync::_startFollowing(const SessionInvite& invite, const QString& hostName) {
  // A pending join request is dropped because this follow replaces it.
  _asked.reset();
  _hostId = invite.hostId;
  _hostName = hostName;
  _hostSeen = false;
  _sessionSeconds = invite.durationSeconds;
  Q_EMIT changed();
  // The engine holds the invite's duration without running until the host's session is seen.
  _engine.followTimer(invite.isStudy ? TimerMode::study : TimerMode::focusBreak, invite.durationSeconds, false);
  // Cleared so _announce broadcasts for this follow even when its values equal the previous
  // announcement.
  _announced.reset();
  _announce(invite.durationSeconds, invite.isStudy ? QStringLiteral("study") : QStringLiteral("break"), _service.now(),
            false);
  QPointer<GroupSync> self(this);
  followHost();
  // The toast is shown only if this object still exists after followHost.
  if (self) _toast(QStringLiteral("Synced with ") + hostName + QLatin1Char('.'));
}

void GroupSync::_followAcceptedRequest() {
  // Acts only on this window's own outstanding request, while it follows nobody and the engine is
  // mounted.
  if (!_asked || following() || !_engine.mounted()) return;
  for (const SessionInvite& request : *_service.acceptedRequests().value()) {
    if (request.id != _asked->id) continue;
    const QString name = _asked->hostName;
    return _startFollowing(request, name);
  }
}

void GroupSync::followHost() {
  if (!_engine.mounted() || !_hostId) return;
  const PeerSession* found = _hostSession();
  if (!found) {
    // Not announced yet: keep waiting. Seen before: the host's session is over.
    if (_hostSeen) unhook(QStringLiteral("Session ended"));
    return;
  }
  // Copied so the values stay usable whatever the calls below do to the service's list.
  const PeerSession host = *found;
  const QDateTime now = _service.now();
  if (_hostSeen) {
    const FriendEdge* edge = nullptr;
    for (const FriendEdge& f : *_service.friends().value())
      if (f.otherId() == *_hostId) edge = &f;
    // A host who is not among the friends is never judged offline. Presence counts as it was
    // when the friends were read: a list from before an outage or a sleep is old, which says
    // nothing of the host.
    const QDateTime seenAt = edge && edge->loadedAt.isValid() ? std::min(edge->loadedAt, now) : now;
    if (edge && !edge->effectiveOnlineAt(seenAt)) {
      unhook(QStringLiteral("Host went offline"));
      return;
    }
  }
  // From here on, a missing session or offline presence ends the follow.
  _hostSeen = true;
  const qint64 left = host.remainingAt(now);
  // A paused host, or one with no time left, makes the engine hold at `left` without running.
  const bool running = !host.pausedAt && left > 0;
  _sessionSeconds = host.durationSeconds;
  _engine.followTimer(host.isStudy() ? TimerMode::study : TimerMode::focusBreak, left, running);
  // _announce compares against the last announcement, so this broadcasts only when duration, mode,
  // start or pause state changed.
  _announce(host.durationSeconds, host.mode, host.startedAt, host.pausedAt.has_value());
}

void GroupSync::_announce(qint64 durationSeconds, const QString& mode, const QDateTime& startedAt, bool paused) {
  const Announced next{durationSeconds, mode, startedAt, paused};
  if (_announced == next) return;
  _announced = next;
  _service.broadcastSessionStart(false, durationSeconds, mode, kGuestProfileName, startedAt, {});
  // A paused state is sent as a start followed by a pause.
  if (paused) _service.broadcastSessionPause({});
}

bool GroupSync::_stopFollowing() {
  if (!_hostId) return false;
  _hostId.reset();
  _hostName.reset();
  _hostSeen = false;
  _sessionSeconds.reset();
  _announced.reset();
  Q_EMIT changed();
  return true;
}

void GroupSync::_leaveOnBackend(std::function<void()> done) {
  // Counts the two backend calls. `done` runs once, after whichever call answers last, whether
  // either failed or not.
  auto both = std::make_shared<int>(2);
  auto one = [both, done = std::move(done)](std::expected<void, QString>) {
    if (--*both == 0 && done) done();
  };
  _service.broadcastSessionEnd(true, one);
  _service.leaveAcceptedInvitesAsGuest(one);
}

void GroupSync::unhook(const QString& reason) {
  // Read before _stopFollowing clears the name.
  const QString name = _hostName.value_or(QStringLiteral("the host"));
  if (!_stopFollowing()) return;
  _engine.stopAtFullStudy();
  _leaveOnBackend({});
  _toast(reason + QStringLiteral(" \u2014 ") + name + QLatin1Char('.'));
}

void GroupSync::windowClosing(std::function<void()> done) {
  _asked.reset();
  // When nothing is followed, the engine handles the close and calls `done` itself.
  if (!_stopFollowing()) return _engine.handleApplicationDetached(std::move(done));
  _leaveOnBackend(std::move(done));
}

void GroupSync::_leaveBeforeSignOut(std::function<void()> next) {
  _asked.reset();
  // A guest leaves its group, as "Leave session" does.
  const QString name = _hostName.value_or(QStringLiteral("the host"));
  if (_stopFollowing()) {
    _engine.stopAtFullStudy();
    _leaveOnBackend(std::move(next));
    _toast(QStringLiteral("You left \u2014 ") + name + QLatin1Char('.'));
    return;
  }
  // A host ends the session for everyone; anyone else ends what this window announces.
  if (!_service.acceptedGuests().value()->isEmpty()) return _endForEveryone(std::move(next));
  _engine.handleApplicationDetached(std::move(next));
}

void GroupSync::endHostSession() {
  if (_ending) return;  // a second press while the first end runs
  _endForEveryone({});
}

void GroupSync::_endForEveryone(std::function<void()> then) {
  _ending = true;
  QPointer<GroupSync> self(this);
  _service.broadcastSessionEnd(true, [self, then](std::expected<void, QString>) {
    // When this object is gone the sweep is skipped, but `then` still runs so sign-out can
    // continue.
    if (!self) {
      if (then) then();
      return;
    }
    self->_service.sweepAcceptedGuestInvites([self, then](std::expected<void, QString>) {
      if (self) {
        self->_ending = false;
        // The stop and the toast happen only while the engine is mounted; the ending flag clears
        // either way.
        if (self->_engine.mounted()) {
          self->_engine.stopAtFullStudy();
          self->_toast(QStringLiteral("Session ended."));
        }
      }
      if (then) then();
    });
  });
}

void GroupSync::askToJoin(const FriendEdge& edge, const PeerSession& session) {
  // Only one sync at a time.
  if (following()) {
    _toast(QStringLiteral("Leave your current sync first."));
    return;
  }
  const QString name = edge.displayName;
  QPointer<GroupSync> self(this);
  // The request carries the host's remaining time at this moment, its mode and its profile name.
  _service.sendJoinRequest(session.remainingAt(_service.now()), edge.otherId(), session.isStudy(),
                           session.profileName, [self, name](std::expected<std::optional<QString>, QString> id) {
                             if (!self || !self->_engine.mounted()) return;
                             // A failed call and a success without an id both count as not sent.
                             if (!id || !*id) return self->_toast(QStringLiteral("Couldn't send request \u2014 try again."));
                             self->_asked = AskedRequest{**id, name};
                             self->_toast(QStringLiteral("Asked ") + name + QStringLiteral(" to join."));
                             // Accepted already (the answer overtook this reply).
                             self->_followAcceptedRequest();
                           });
}

void GroupSync::sendInvites(const InviteOffer& offer, const QStringList& guestIds, bool open,
                            std::function<void(const QString&)> done) {
  // Stored at once; the service is told immediately below only while the engine runs.
  _allowJoinRequests = open;
  QPointer<GroupSync> self(this);
  auto send = [self, offer, guestIds, done] {
    if (!self) return;
    self->_service.sendSessionInvites(offer.durationSeconds, guestIds, offer.isStudy, offer.profileName,
                                      [self, done](std::expected<QStringList, QString> sent) {
                                        if (!self || !self->_engine.mounted()) return;
                                        if (done) done(inviteResultText(sent));
                                      });
  };
  // A running session takes the choice at once; an error there does not stop the invites.
  if (_engine.running()) _service.setAllowJoinRequests(open, [send](std::expected<void, QString>) { send(); });
  else send();
}

bool GroupSync::waitingOver() const {
  // With no host there is nothing to wait for. Otherwise the wait ends once the host has a session
  // with time left.
  if (!_hostId) return true;
  const QDateTime now = _service.now();
  for (const PeerSession& s : *_service.peerSessions().value())
    if (s.userId == *_hostId && s.remainingAt(now) > 0) return true;
  return false;
}
