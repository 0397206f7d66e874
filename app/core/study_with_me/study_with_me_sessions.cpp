// The user's announced session, other users' running sessions, and the invites and join
// requests between them.
#include "core/study_with_me/study_with_me.h"

#include <QSet>

#include "core/base/diagnostics.h"
#include "core/study_with_me/study_with_me_rows.h"

using namespace swmrows;

namespace {
// An empty optional becomes JSON null, so the column is written as null rather than left out.
Json textOrNull(const std::optional<QString>& text) { return text ? Json(toStdString(*text)) : Json(); }

// A new pending row of `session_invites`: an invite, or a join request (`isRequest`).
Json pendingInviteRow(const QString& hostId, const QString& guestId, qint64 durationSeconds, bool isStudy,
                      const std::optional<QString>& profileName, bool isRequest) {
  // Every new row starts pending; id, created_at and expires_at are not written here, while
  // SessionInvite::fromJson later requires created_at and expires_at.
  Json row = Json::object();
  row["host_id"] = toStdString(hostId);
  row["guest_id"] = toStdString(guestId);
  row["status"] = "pending";
  row["duration_seconds"] = durationSeconds;
  // Any false isStudy is written as "break".
  row["mode"] = isStudy ? "study" : "break";
  row["profile_name"] = textOrNull(profileName);
  row["is_request"] = isRequest;
  return row;
}
}  // namespace

void StudyWithMeService::broadcastSessionStart(bool allowJoinRequests, qint64 durationSeconds, const QString& mode,
                                               const std::optional<QString>& profileName, const QDateTime& startedAt,
                                               SwmVoidDone done) {
  // An empty id ends the call here, without a backend request.
  const QString id = _signedInUser(done);
  if (id.isEmpty()) return;
  // startedAt is held in UTC, so the comparison below does not depend on the time-zone form of the
  // caller's value.
  const Announcement announcement{allowJoinRequests, durationSeconds, mode, profileName, startedAt.toUTC()};
  // A guest rewrites its timer from the host's row on every change; the same announcement
  // again would only echo back and start the next round.
  if (_lastAnnouncement == announcement) return finish(done);
  // Recorded before the write, so a second identical call while the first is still queued is
  // dropped as well; a failed upsert resets it so the next call goes out again.
  _lastAnnouncement = announcement;
  const QString now = swmread::isoUtc(_now());
  // A full row: guest_count 0 and a null paused_at overwrite whatever the previous session left in
  // the row.
  Json row = Json::object();
  row["user_id"] = toStdString(id);
  row["started_at"] = toStdString(swmread::isoUtc(startedAt));
  row["duration_seconds"] = durationSeconds;
  row["mode"] = toStdString(mode);
  row["status"] = "active";
  row["profile_name"] = textOrNull(profileName);
  row["allow_join_requests"] = allowJoinRequests;
  row["guest_count"] = 0;
  row["paused_at"] = nullptr;
  row["updated_at"] = toStdString(now);
  QPointer<StudyWithMeService> self(this);
  // The upsert is keyed on user_id, so a start replaces the user's existing session row instead of
  // adding one.
  _queueSessionWrite([self, row](std::function<void()> written) {
    self->_backend->upsert(QStringLiteral("sessions"), row, QStringLiteral("user_id"), [self, written](BackendResult r) {
      if (!r) {
        qbLog(QStringLiteral("[swm] broadcast start failed: ") + r.error());
        if (self) self->_lastAnnouncement.reset();
      }
      // written runs after success and failure alike, so the queue always moves on to the next
      // write.
      written();
    });
  }, std::move(done));
}

void StudyWithMeService::broadcastSessionPause(SwmVoidDone done) {
  const QString id = _signedInUser(done);
  if (id.isEmpty()) return;
  // Clearing the last announcement lets the next start with the same values go out, since the row
  // no longer matches it.
  _lastAnnouncement.reset();
  const std::string now = toStdString(swmread::isoUtc(_now()));
  // requireRow is true here, so pausing when no session row matches counts as a failure, which is
  // only logged.
  _updateOwnSession(Json{{"paused_at", now}, {"updated_at", now}}, PgQuery().eq(QStringLiteral("user_id"), id), true,
                    QStringLiteral("[swm] broadcast pause failed: "), std::move(done));
}

void StudyWithMeService::broadcastSessionEnd(bool cancelled, SwmVoidDone done) {
  const QString id = _signedInUser(done);
  if (id.isEmpty()) return;
  _lastAnnouncement.reset();
  Json patch = Json::object();
  // A cancelled session is marked "cancelled", any other end "done"; paused_at is cleared either
  // way.
  patch["status"] = cancelled ? "cancelled" : "done";
  patch["paused_at"] = nullptr;
  patch["updated_at"] = toStdString(swmread::isoUtc(_now()));
  _updateOwnSession(std::move(patch), PgQuery().eq(QStringLiteral("user_id"), id), true,
                    QStringLiteral("[swm] broadcast end failed: "), std::move(done));
}

void StudyWithMeService::endStaleSession(SwmVoidDone done) {
  const QString id = _signedInUser(done);
  if (id.isEmpty()) return;
  _lastAnnouncement.reset();
  const std::string now = toStdString(swmread::isoUtc(_now()));
  // Only an active row is cancelled, and with requireRow false a missing row is not an error,
  // unlike pause and end.
  _updateOwnSession(Json{{"status", "cancelled"}, {"paused_at", nullptr}, {"updated_at", now}},
                    PgQuery().eq(QStringLiteral("user_id"), id).eq(QStringLiteral("status"), QStringLiteral("active")),
                    false, QStringLiteral("[swm] ending the stale session failed: "), std::move(done));
}

void StudyWithMeService::setAllowJoinRequests(bool allow, SwmVoidDone done) {
  const QString id = _signedInUser(done);
  if (id.isEmpty()) return;
  // Keeps the cached announcement in step with the row, so a later start with the same values is
  // still dropped as unchanged.
  if (_lastAnnouncement) _lastAnnouncement->allowJoinRequests = allow;
  _updateOwnSession(Json{{"allow_join_requests", allow}, {"updated_at", toStdString(swmread::isoUtc(_now()))}},
                    PgQuery().eq(QStringLiteral("user_id"), id).eq(QStringLiteral("status"), QStringLiteral("active")),
                    false, QStringLiteral("[swm] setAllowJoinRequests failed: "), std::move(done));
}

// Patches the user's own session row; a failure is logged with `failureLine` and ends quietly.
void StudyWithMeService::_updateOwnSession(Json patch, const PgQuery& filter, bool requireRow,
                                           const QString& failureLine, SwmVoidDone done) {
  // When a row is required the update asks for user_id back; otherwise it asks for nothing.
  const QString returning = requireRow ? QStringLiteral("user_id") : QString();
  QPointer<StudyWithMeService> self(this);
  _queueSessionWrite([self, patch = std::move(patch), filter, requireRow, failureLine,
                      returning](std::function<void()> written) {
    self->_backend->update(QStringLiteral("sessions"), patch, filter, requireRow,
                      [failureLine, written](BackendResult r) {
                        // A failure is only logged: the caller's done completes without an error
                        // through the queue.
                        if (!r) qbLog(failureLine + r.error());
                        written();
                      },
                      returning);
  }, std::move(done));
}

// The own session row takes one write at a time, in call order: the start's upsert clears
// paused_at and sets the row active, so a pause or an end that overtook it would be undone.
void StudyWithMeService::_queueSessionWrite(std::function<void(std::function<void()>)> write, SwmVoidDone done) {
  // Each entry pairs a write with its caller's done, which completes only once that write has
  // called back.
  _sessionWrites.append({std::move(write), std::move(done)});
  // While a write is in flight the new one waits; _runNextSessionWrite picks it up when the
  // current one reports.
  if (!_sessionWriteBusy) _runNextSessionWrite();
}

void StudyWithMeService::_runNextSessionWrite() {
  // An empty queue clears the busy flag, so the next _queueSessionWrite starts at once.
  if (_sessionWrites.isEmpty()) {
    _sessionWriteBusy = false;
    return;
  }
  _sessionWriteBusy = true;
  auto [write, done] = _sessionWrites.takeFirst();
  // With no backend each queued done completes at once, without an error, and the queue drains by
  // recursion.
  if (!_backend) {
    finish(done);
    return _runNextSessionWrite();
  }
  QPointer<StudyWithMeService> self(this);
  // The continuation completes the caller first and starts the next write only if the service
  // still exists.
  write([self, done = std::move(done)] {
    finish(done);
    if (self) self->_runNextSessionWrite();
  });
}

void StudyWithMeService::_loadPeerSessions(const QString& id, SwmVoidDone done) {
  if (!_backendAttached(done)) return;
  QPointer<StudyWithMeService> self(this);
  // Reads only other users' active sessions.
  _backend->select(QStringLiteral("sessions"),
              PgQuery()
                  .select(QStringLiteral("user_id,started_at,duration_seconds,mode,status,profile_name,paused_at,"
                                         "allow_join_requests,guest_count"))
                  .neq(QStringLiteral("user_id"), id)
                  .eq(QStringLiteral("status"), QStringLiteral("active")),
              [self, id, done](BackendResult r) {
                // A destroyed service drops the answer and never calls done.
                if (!self) return;
                if (!r) return finish(done, std::unexpected(r.error()));
                // A sign-out or user change during the request finishes without touching the
                // published list.
                if (!self->_stillSignedInAs(id)) return finish(done);
                QList<PeerSession> list;
                if (r->is_array()) {
                  for (const Json& row : *r) {
                    const Json* user = jsonField(row, "user_id");
                    // Rows with a null user_id are skipped; any other unreadable row fails the
                    // whole load, and the previously published list stays.
                    if (!user || user->is_null()) continue;
                    auto session = PeerSession::fromJson(row);
                    if (!session) return finish(done, std::unexpected(session.error()));
                    list.append(*session);
                  }
                }
                // The list is replaced as one immutable value, not edited in place.
                self->peerSessions.set(std::make_shared<const QList<PeerSession>>(std::move(list)));
                finish(done);
              });
}

// ---- invites ----

void StudyWithMeService::_updateInvites(const PgQuery& filter, Json patch, SwmVoidDone done) {
  // requireRow is false, so matching no rows counts as success.
  _backend->update(QStringLiteral("session_invites"), patch, filter, false,
              [done](BackendResult r) { finishWith(done, r); });
}

void StudyWithMeService::sendSessionInvites(qint64 durationSeconds, const QStringList& guestIds, bool isStudy,
                                            const std::optional<QString>& profileName, SwmDone<QStringList> done) {
  const QString id = _signedInUser(done);
  if (id.isEmpty()) return;
  // An empty guest list finishes with no ids and writes nothing.
  if (guestIds.isEmpty()) return done(QStringList());
  const std::string now = toStdString(swmread::isoUtc(_now()));
  QPointer<StudyWithMeService> self(this);
  // First cancels the user's pending invites to these guests, so after the insert each guest has
  // one pending invite from this host.
  _updateInvites(PgQuery()
                     .eq(QStringLiteral("host_id"), id)
                     .eq(QStringLiteral("status"), QStringLiteral("pending"))
                     .in(QStringLiteral("guest_id"), guestIds),
                 Json{{"status", "cancelled"}, {"responded_at", now}},
                 [self, id, guestIds, durationSeconds, isStudy, profileName, done](std::expected<void, QString> r) {
                   if (!self) return;
                   if (!r) return done(std::unexpected(r.error()));
                   // One insert with a row per guest, asking for each new id back.
                   Json rows = Json::array();
                   for (const QString& guest : guestIds)
                     rows.push_back(pendingInviteRow(id, guest, durationSeconds, isStudy, profileName, false));
                   self->_backend->insert(QStringLiteral("session_invites"), rows, QStringLiteral("id"),
                                     [self, id, done](BackendResult inserted) {
                                       if (!self) return;
                                       if (!inserted) return done(std::unexpected(inserted.error()));
                                       QStringList ids;
                                       if (inserted->is_array())
                                         for (const Json& row : *inserted) ids.append(textOf(row, "id"));
                                       // The ids are reported after the invite lists reload,
                                       // whatever the reload's outcome.
                                       self->_loadInvites(id, [done, ids](std::expected<void, QString>) { done(ids); });
                                     });
                 });
}

void StudyWithMeService::sendJoinRequest(qint64 durationSeconds, const QString& hostId, bool isStudy,
                                         const std::optional<QString>& profileName,
                                         SwmDone<std::optional<QString>> done) {
  const QString id = _signedInUser(done);
  if (id.isEmpty()) return;
  // Every failure is logged and reported as success with no id, never as an error.
  auto fail = [done](const QString& error) {
    qbLog(QStringLiteral("[swm] sendJoinRequest failed: ") + error);
    done(std::optional<QString>());
  };
  const std::string now = toStdString(swmread::isoUtc(_now()));
  QPointer<StudyWithMeService> self(this);
  // Cancels the user's earlier pending join requests to the same host before the new one is
  // inserted.
  _updateInvites(PgQuery()
                     .eq(QStringLiteral("guest_id"), id)
                     .eq(QStringLiteral("host_id"), hostId)
                     .eq(QStringLiteral("status"), QStringLiteral("pending"))
                     .is(QStringLiteral("is_request"), QStringLiteral("true")),
                 Json{{"status", "cancelled"}, {"responded_at", now}},
                 [self, id, hostId, durationSeconds, isStudy, profileName, done, fail](std::expected<void, QString> r) {
                   if (!self) return;
                   if (!r) return fail(r.error());
                   const Json row = pendingInviteRow(hostId, id, durationSeconds, isStudy, profileName, true);
                   self->_backend->insert(QStringLiteral("session_invites"), row, QStringLiteral("id"),
                                     [self, id, done, fail](BackendResult inserted) {
                                       if (!self) return;
                                       if (!inserted) return fail(inserted.error());
                                       std::optional<QString> newId;
                                       // No id is reported when the answer has no first object
                                       // row.
                                       if (const Json* first = firstRow(*inserted)) newId = textOf(*first, "id");
                                       self->_loadInvites(id, [done, newId](std::expected<void, QString>) { done(newId); });
                                     });
                 });
}

void StudyWithMeService::respondToInvite(const QString& inviteId, bool accept, SwmVoidDone done) {
  const QString id = _signedInUser(done);
  if (id.isEmpty()) return;
  Json patch = Json::object();
  patch["status"] = accept ? "accepted" : "declined";
  patch["responded_at"] = toStdString(swmread::isoUtc(_now()));
  using C = PgQuery::Condition;
  // Addressed to the user: an invite to the user as guest, or a join request to the user as host.
  const PgQuery filter =
      PgQuery()
          .eq(QStringLiteral("id"), inviteId)
          .eq(QStringLiteral("status"), QStringLiteral("pending"))
          .anyOf({C::all({{QStringLiteral("is_request"), QStringLiteral("is"), {QStringLiteral("false")}},
                          {QStringLiteral("guest_id"), QStringLiteral("eq"), {id}}}),
                  C::all({{QStringLiteral("is_request"), QStringLiteral("is"), {QStringLiteral("true")}},
                          {QStringLiteral("host_id"), QStringLiteral("eq"), {id}}})});
  QPointer<StudyWithMeService> self(this);
  // requireRow is true and id is asked back, so an update matching no row becomes an error instead
  // of a quiet success.
  _backend->update(QStringLiteral("session_invites"), patch, filter, true,
              [self, id, accept, done](BackendResult r) {
                if (!self) return;
                if (!r) {
                  qbLog(QStringLiteral("[swm] respondToInvite failed: ") + r.error());
                  // No row matched: answered, withdrawn or not addressed to this user.
                  const QString error =
                      r.error() == QLatin1String("no row was changed") ? QStringLiteral("the invite is no longer open") : r.error();
                  // The lists drop what can no longer be answered.
                  return self->_loadInvites(id, [done, error](std::expected<void, QString>) {
                    finish(done, std::unexpected(error));
                  });
                }
                self->_loadInvites(id, [self, id, accept, done](std::expected<void, QString>) {
                  if (!self) return;
                  // A decline finishes after the invite reload; an accept also reloads peer
                  // sessions, whose failure is only logged.
                  if (!accept) return finish(done);
                  self->_loadPeerSessions(id, [done](std::expected<void, QString> r) {
                    if (!r) qbLog(QStringLiteral("[swm] respondToInvite failed: ") + r.error());
                    finish(done);
                  });
                });
              },
              QStringLiteral("id"));
}

void StudyWithMeService::leaveAcceptedInvitesAsGuest(SwmVoidDone done) {
  // Uses the guest side: invites the user accepted as a guest are cancelled.
  _cancelAcceptedInvites(QStringLiteral("guest_id"), QStringLiteral("[swm] leaveAcceptedInvitesAsGuest failed: "),
                         std::move(done));
}

void StudyWithMeService::sweepAcceptedGuestInvites(SwmVoidDone done) {
  // Uses the host side: invites accepted by the user's guests are cancelled.
  _cancelAcceptedInvites(QStringLiteral("host_id"), QStringLiteral("[swm] sweep accepted invites failed: "),
                         std::move(done));
}

// Cancels every accepted invite in which the user is on the `side` column, then reloads.
void StudyWithMeService::_cancelAcceptedInvites(const QString& side, const QString& failureLine, SwmVoidDone done) {
  const QString id = _signedInUser(done);
  if (id.isEmpty()) return;
  QPointer<StudyWithMeService> self(this);
  _updateInvites(PgQuery().eq(side, id).eq(QStringLiteral("status"), QStringLiteral("accepted")),
                 Json{{"status", "cancelled"}, {"responded_at", toStdString(swmread::isoUtc(_now()))}},
                 [self, id, failureLine, done](std::expected<void, QString> r) {
                   if (!self) return;
                   // A failed cancel is only logged, and done completes without an error and
                   // without a reload.
                   if (!r) {
                     qbLog(failureLine + r.error());
                     return finish(done);
                   }
                   self->_loadInvites(id, [done](std::expected<void, QString>) { finish(done); });
                 });
}

void StudyWithMeService::_loadInvites(const QString& id, SwmVoidDone done) {
  if (!_backendAttached(done)) return;
  QPointer<StudyWithMeService> self(this);
  auto fail = [done](const QString& error) {
    qbLog(QStringLiteral("[swm] _loadInvites failed: ") + error);
    finish(done);
  };
  // Reads at most 50 invite rows in which the user is host or guest.
  _backend->select(
      QStringLiteral("session_invites"),
      PgQuery()
          .select(QStringLiteral("id,host_id,guest_id,status,duration_seconds,mode,profile_name,is_request,created_at,"
                                 "responded_at,expires_at"))
          .anyOf({{QStringLiteral("host_id"), QStringLiteral("eq"), {id}},
                  {QStringLiteral("guest_id"), QStringLiteral("eq"), {id}}})
          .order(QStringLiteral("created_at"), false, true)
          .limit(50),
      [self, id, done, fail](BackendResult r) {
        if (!self) return;
        if (!r) return fail(r.error());
        if (!self->_stillSignedInAs(id)) return finish(done);
        // Accepted rows created more than two hours before now are left out of both accepted
        // lists.
        const QDateTime now = self->_now().toUTC();
        const QDateTime cutoff = now.addSecs(-7200);
        QList<SessionInvite> incoming, outgoing, accepted, answered;
        QSet<QString> guests;
        if (r->is_array()) {
          for (const Json& row : *r) {
            auto invite = SessionInvite::fromJson(row);
            // One unreadable row aborts the load: it is logged, done completes without an error,
            // and all four lists keep their previous values.
            if (!invite) return fail(invite.error());
            if (invite->status == InviteStatus::pending) {
              // Expired pending rows are dropped; a pending row is incoming when addressed to the
              // user (guest of an invite, host of a request) and outgoing otherwise.
              if (!(now < invite->expiresAt)) continue;
              const bool toMe = invite->isRequest ? invite->hostId == id : invite->guestId == id;
              (toMe ? incoming : outgoing).append(*invite);
            } else if (invite->status == InviteStatus::accepted && invite->hostId == id &&
                       invite->createdAt > cutoff) {
              // The newest row of each guest.
              if (guests.contains(invite->guestId)) continue;
              // Only the first accepted row seen for each guest is kept, so one guest counts once.
              guests.insert(invite->guestId);
              accepted.append(*invite);
            } else if (invite->status == InviteStatus::accepted && invite->isRequest && invite->guestId == id &&
                       invite->createdAt > cutoff) {
              // The user's own join requests that the host has accepted.
              answered.append(*invite);
            }
          }
        }
        self->incomingInvites.set(std::make_shared<const QList<SessionInvite>>(std::move(incoming)));
        self->outgoingInvites.set(std::make_shared<const QList<SessionInvite>>(std::move(outgoing)));
        // The count is taken before the list is moved into the published value.
        const qint64 count = accepted.size();
        self->acceptedGuests.set(std::make_shared<const QList<SessionInvite>>(std::move(accepted)));
        self->acceptedRequests.set(std::make_shared<const QList<SessionInvite>>(std::move(answered)));
        // Writes the number of distinct accepted guests to the user's active session row.
        self->_syncGuestCountToSession(id, count);
        finish(done);
      });
}

// Skipped without a backend; the result is ignored, so a failure or a missing active row changes
// nothing and reports nothing.
void StudyWithMeService::_syncGuestCountToSession(const QString& id, qint64 count) {
  if (!_backend) return;
  _backend->update(QStringLiteral("sessions"),
              Json{{"guest_count", count}, {"updated_at", toStdString(swmread::isoUtc(_now()))}},
              PgQuery().eq(QStringLiteral("user_id"), id).eq(QStringLiteral("status"), QStringLiteral("active")), false,
              [](BackendResult) {});
}
