// The signed-in user's own profile and presence: the profile writes and the heartbeat that keeps
// the user online for friends.
#include "core/study_with_me/study_with_me.h"

#include "core/base/diagnostics.h"
#include "core/study_with_me/friends_model.h"
#include "core/study_with_me/study_with_me_rows.h"

using namespace swmrows;

// `me` changes only once the backend has taken the write.
void StudyWithMeService::_updateProfile(const QString& id, Json patch, MyProfile::Changes changes, SwmVoidDone done) {
  // Every profile write also stamps updated_at with the service clock.
  patch["updated_at"] = toStdString(swmread::isoUtc(_now()));
  QPointer<StudyWithMeService> self(this);
  // While the user is invisible the server may drop the write as changing nothing.
  const auto mine = me.value();
  const bool requireRow = !(mine && mine->presence == PresenceMode::invisible);
  _backend->update(QStringLiteral("profiles"), patch, PgQuery().eq(QStringLiteral("id"), id), requireRow,
              [self, changes, done](BackendResult r) {
                if (!self) return;
                if (!r) return finish(done, std::unexpected(r.error()));
                // The changes are applied to me as it stands when the answer arrives. If no
                // profile is loaded by then, nothing changes and done still succeeds.
                if (const auto& current = self->me.value())
                  self->me.set(std::make_shared<const MyProfile>(current->copyWith(changes)));
                finish(done);
              },
              QStringLiteral("id"));
}

void StudyWithMeService::updateDisplayName(const QString& name, SwmVoidDone done) {
  const QString id = _signedInUser(done, Requires::signIn);
  if (id.isEmpty()) return;
  const QString trimmed = name.trimmed();
  // A blank or all-space name succeeds without writing anything.
  if (trimmed.isEmpty()) return finish(done);
  MyProfile::Changes changes;
  changes.displayName = trimmed;
  _updateProfile(id, Json{{"display_name", toStdString(trimmed)}}, changes, std::move(done));
}

void StudyWithMeService::setPresence(PresenceMode mode, SwmVoidDone done) {
  const QString id = _signedInUser(done, Requires::signIn);
  if (id.isEmpty()) return;
  MyProfile::Changes changes;
  changes.presence = mode;
  _updateProfile(id, Json{{"presence", toStdString(presenceWord(mode))}}, changes, std::move(done));
}

void StudyWithMeService::updateAvatarId(std::optional<int> avatarId, SwmVoidDone done) {
  const QString id = _signedInUser(done, Requires::signIn);
  if (id.isEmpty()) return;
  // Checked before any request: 0 or 51 fails at once, while 1 through 50 or no value goes on.
  if (avatarId && (*avatarId < 1 || *avatarId > 50))
    return finish(done, std::unexpected(QStringLiteral("avatar_id must be 1..50 or null")));
  MyProfile::Changes changes;
  // No value clears the avatar, through clearAvatarId for me and a JSON null in the row.
  if (avatarId) changes.avatarId = avatarId;
  else changes.clearAvatarId = true;
  Json patch = Json::object();
  patch["avatar_id"] = avatarId ? Json(*avatarId) : Json();
  _updateProfile(id, patch, changes, std::move(done));
}

void StudyWithMeService::updateStatusText(const QString& text, SwmVoidDone done) {
  const QString id = _signedInUser(done, Requires::signIn);
  if (id.isEmpty()) return;
  // At most 80 UTF-16 units, cut where a whole character ends.
  const QString value = swmui::cutUtf16(text.trimmed(), swmui::kMaxStatusGraphemes);
  MyProfile::Changes changes;
  changes.statusText = value;
  Json patch = Json::object();
  // An empty status is stored as null, while me gets the empty text.
  patch["status_text"] = value.isEmpty() ? Json() : Json(toStdString(value));
  _updateProfile(id, patch, changes, std::move(done));
}

void StudyWithMeService::setStatsPrivate(bool value, SwmVoidDone done) {
  const QString id = _signedInUser(done, Requires::signIn);
  if (id.isEmpty()) return;
  MyProfile::Changes changes;
  changes.statsPrivate = value;
  _updateProfile(id, Json{{"stats_private", value}}, changes, std::move(done));
}

void StudyWithMeService::_startHeartbeat(const QString& id) {
  // Deleting the previous timer first keeps a single heartbeat running, for the latest id, when
  // this is called again.
  delete std::exchange(_heartbeatTimer, nullptr);
  // The first heartbeat goes out at once. The timer only adds the later ones, every heartbeatMs
  // (60000 by default).
  _postHeartbeat(id);
  _heartbeatTimer = new QTimer(this);
  // The id is captured, so the timer keeps writing for that user until it is replaced or deleted.
  connect(_heartbeatTimer, &QTimer::timeout, this, [this, id] { _postHeartbeat(id); });
  _heartbeatTimer->start(_options.heartbeatMs);
}

void StudyWithMeService::_postHeartbeat(const QString& id) {
  // Without a client this tick does nothing, and the next tick tries again.
  if (!_backend) return;
  Json patch = Json::object();
  patch["last_seen"] = toStdString(swmread::isoUtc(_now()));
  // While the user is invisible the server may drop the write as changing nothing.
  const auto mine = me.value();
  const bool requireRow = !(mine && mine->presence == PresenceMode::invisible);
  _backend->update(QStringLiteral("profiles"), patch, PgQuery().eq(QStringLiteral("id"), id), requireRow,
              [id](BackendResult r) {
                // A failed heartbeat is only logged; the next tick serves as its retry.
                if (!r) return qbLog(QStringLiteral("[swm] heartbeat failed: ") + r.error());
                qbLog(QStringLiteral("[swm] heartbeat written for ") + id);
              },
              QStringLiteral("id"));
}
