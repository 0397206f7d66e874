/*
 * Keeps the ordered list of sign-out steps and runs it one step at a time, and forwards every call
 * of the screens' interface to StudyWithMeService. A step is added with addSignOutStep and gets an
 * id for removeSignOutStep. runSignOutSteps runs a snapshot of the list, handing each step a
 * continuation that starts the next, and calls `then` after the last. LiveScreenService::signOut
 * runs the steps before the service signs out, so each step still acts as the signed-in user.
 */
#include "core/study_with_me/screen_service.h"

#include "core/study_with_me/study_with_me.h"

// Ids come from a counter that only grows, so they are never reused: adding twice gives 1 and 2,
// and removing 1 then adding again gives 3, not 1.
int SwmScreenService::addSignOutStep(std::function<void(std::function<void()>)> step) {
  _signOutSteps.append({++_nextSignOutStep, std::move(step)});
  return _nextSignOutStep;
}

// An id that is not in the list changes nothing. Removing a step while a run is under way leaves
// that run's snapshot as it is.
void SwmScreenService::removeSignOutStep(int id) {
  _signOutSteps.removeIf([id](const SignOutStep& s) { return s.id == id; });
}

void SwmScreenService::runSignOutSteps(std::function<void()> then) {
  // A copy: a step may remove itself (its window closes) while the others run.
  _runSteps(std::make_shared<QList<SignOutStep>>(_signOutSteps), std::move(then));
}

// Each step must call its argument exactly once for the chain to go on. A step that never calls it
// stops the rest, and `then` never runs. The shared list keeps the remaining steps alive across
// asynchronous answers. A step that calls its argument at once makes the calls nest instead of
// returning first.
void SwmScreenService::_runSteps(std::shared_ptr<QList<SignOutStep>> steps, std::function<void()> then) {
  if (steps->isEmpty()) {
    if (then) then();
    return;
  }
  // The step is copied out and removed before it runs, so the continuation sees only the steps
  // after it. With an empty snapshot, `then` runs at once on the caller's stack.
  const SignOutStep step = steps->takeFirst();
  step.run([steps, then = std::move(then)] { _runSteps(steps, then); });
}

// Holds only a reference to the service, so the service must outlive this object. Every published
// value below is the service's own observable, not a copy.
LiveScreenService::LiveScreenService(StudyWithMeService& service, std::function<QDateTime()> clock)
    : _service(service), _clock(std::move(clock)) {}

bool LiveScreenService::ready() const { return _service.ready(); }
QBObservable<std::shared_ptr<const MyProfile>>& LiveScreenService::me() { return _service.me; }
QBObservable<QBList<FriendEdge>>& LiveScreenService::friends() { return _service.friends; }
QBObservable<QBList<PeerSession>>& LiveScreenService::peerSessions() { return _service.peerSessions; }
QBObservable<QBList<SessionInvite>>& LiveScreenService::incomingInvites() { return _service.incomingInvites; }
QBObservable<QBList<SessionInvite>>& LiveScreenService::outgoingInvites() { return _service.outgoingInvites; }
QBObservable<QBList<SessionInvite>>& LiveScreenService::acceptedGuests() { return _service.acceptedGuests; }
QBObservable<QBList<SessionInvite>>& LiveScreenService::acceptedRequests() { return _service.acceptedRequests; }
// An injected clock takes precedence, for example in tests. Otherwise this is UTC system time.
QDateTime LiveScreenService::now() const { return _clock ? _clock() : QDateTime::currentDateTimeUtc(); }

void LiveScreenService::requestSignInCode(const QString& email, SwmVoidResult done) {
  _service.requestSignInCode(email, std::move(done));
}
void LiveScreenService::verifyOtp(const QString& email, const QString& code, SwmVoidResult done) {
  _service.verifyOtp(email, code, std::move(done));
}
void LiveScreenService::signOut(SwmVoidResult done) {
  // The service outlives this view of it.
  runSignOutSteps([&service = _service, done = std::move(done)] { service.signOut(done); });
}

void LiveScreenService::updateDisplayName(const QString& name, SwmVoidResult done) {
  _service.updateDisplayName(name, std::move(done));
}
void LiveScreenService::setPresence(PresenceMode mode, SwmVoidResult done) {
  _service.setPresence(mode, std::move(done));
}
void LiveScreenService::updateAvatarId(std::optional<int> avatarId, SwmVoidResult done) {
  _service.updateAvatarId(avatarId, std::move(done));
}
void LiveScreenService::updateStatusText(const QString& text, SwmVoidResult done) {
  _service.updateStatusText(text, std::move(done));
}
void LiveScreenService::setStatsPrivate(bool value, SwmVoidResult done) {
  _service.setStatsPrivate(value, std::move(done));
}

void LiveScreenService::lookupShareCode(const QString& code, SwmResult<std::optional<ShareCodeMatch>> done) {
  _service.lookupShareCode(code, std::move(done));
}
void LiveScreenService::sendFriendRequest(const QString& otherId, SwmVoidResult done) {
  _service.sendFriendRequest(otherId, std::move(done));
}
void LiveScreenService::acceptFriendRequest(const FriendEdge& edge, SwmVoidResult done) {
  _service.acceptFriendRequest(edge, std::move(done));
}
void LiveScreenService::removeFriend(const FriendEdge& edge, SwmVoidResult done) {
  _service.removeFriend(edge, std::move(done));
}
void LiveScreenService::loadFriendStats(const QString& userId, std::function<void(FriendStats)> done) {
  _service.loadFriendStats(userId, std::move(done));
}

// Like the other operations, this forwards its arguments unchanged, and `done` is answered by the
// service, not here.
void LiveScreenService::broadcastSessionStart(bool allowJoinRequests, qint64 durationSeconds, const QString& mode,
                                              const std::optional<QString>& profileName,
                                              const QDateTime& startedAt, SwmVoidResult done) {
  _service.broadcastSessionStart(allowJoinRequests, durationSeconds, mode, profileName, startedAt, std::move(done));
}
void LiveScreenService::broadcastSessionPause(SwmVoidResult done) { _service.broadcastSessionPause(std::move(done)); }
void LiveScreenService::broadcastSessionEnd(bool cancelled, SwmVoidResult done) {
  _service.broadcastSessionEnd(cancelled, std::move(done));
}
void LiveScreenService::setAllowJoinRequests(bool allow, SwmVoidResult done) {
  _service.setAllowJoinRequests(allow, std::move(done));
}
void LiveScreenService::sendSessionInvites(qint64 durationSeconds, const QStringList& guestIds, bool isStudy,
                                           const std::optional<QString>& profileName,
                                           SwmResult<QStringList> done) {
  _service.sendSessionInvites(durationSeconds, guestIds, isStudy, profileName, std::move(done));
}
void LiveScreenService::sendJoinRequest(qint64 durationSeconds, const QString& hostId, bool isStudy,
                                        const std::optional<QString>& profileName,
                                        SwmResult<std::optional<QString>> done) {
  _service.sendJoinRequest(durationSeconds, hostId, isStudy, profileName, std::move(done));
}
void LiveScreenService::respondToInvite(const QString& inviteId, bool accept, SwmVoidResult done) {
  _service.respondToInvite(inviteId, accept, std::move(done));
}
// No check or state of its own here. Callers such as the group sync code decide when leaving or
// sweeping is due.
void LiveScreenService::leaveAcceptedInvitesAsGuest(SwmVoidResult done) {
  _service.leaveAcceptedInvitesAsGuest(std::move(done));
}
void LiveScreenService::sweepAcceptedGuestInvites(SwmVoidResult done) {
  _service.sweepAcceptedGuestInvites(std::move(done));
}

void LiveScreenService::endStaleSession(SwmVoidResult done) { _service.endStaleSession(std::move(done)); }
