/*
 * Forwards the focus engine's session calls to the study-with-me service. It reads readiness,
 * sign-in and accepted guests from the service's state and its observables, and adapts the
 * announcement and the end callback to the service's signatures.
 */
#include "core/study_with_me/study_with_me_engine_link.h"

#include "core/study_with_me/study_with_me.h"

bool StudyWithMeEngineLink::ready() const { return _service.ready(); }
// Counts as signed in only while `me` holds a profile.
bool StudyWithMeEngineLink::signedIn() const { return _service.me.value() != nullptr; }
bool StudyWithMeEngineLink::hasAcceptedGuests() const { return !_service.acceptedGuests.value()->isEmpty(); }

void StudyWithMeEngineLink::broadcastSessionStart(const SessionAnnouncement& session) {
  // The announcement's start is in epoch milliseconds; it reaches the service as a UTC QDateTime.
  _service.broadcastSessionStart(session.allowJoinRequests, session.durationSeconds, session.mode, session.profileName,
                                 QDateTime::fromMSecsSinceEpoch(session.startedAtMs, Qt::UTC));
}

void StudyWithMeEngineLink::broadcastSessionPause() { _service.broadcastSessionPause(); }

void StudyWithMeEngineLink::broadcastSessionEnd(bool cancelled, std::function<void()> done) {
  // The engine lets a failure pass: whatever the outcome, it only waits for the end.
  _service.broadcastSessionEnd(cancelled, [done = std::move(done)](std::expected<void, QString>) {
    if (done) done();
  });
}

void StudyWithMeEngineLink::addDayCounts(const FocusCounts& counts) { _service.addDayCounts(counts); }
