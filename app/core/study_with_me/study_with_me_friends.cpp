// Finding other users by share code, making and ending friendships, and the friends load that
// joins each friendship with the other user's profile and week of focus.
#include "core/study_with_me/study_with_me.h"

#include "core/study_with_me/study_with_me_rows.h"

using namespace swmrows;

// Trims the code before the RPC. A success with no row gives an empty optional, not an error. A
// row whose id is missing or not text fails. display_name may be absent or null, which leaves the
// match's name unset.
void StudyWithMeService::lookupShareCode(const QString& code, SwmDone<std::optional<ShareCodeMatch>> done) {
  if (!_backendAttached(done)) return;
  _backend->rpc(QStringLiteral("find_user_by_share_code"), Json{{"code", toStdString(code.trimmed())}},
           [done](BackendResult r) {
             if (!r) return done(std::unexpected(r.error()));
             const Json* row = firstRow(*r);
             if (!row) return done(std::optional<ShareCodeMatch>());
             const Json* id = jsonField(*row, "id");
             if (!id || !id->is_string()) return done(std::unexpected(QStringLiteral("missing text column id")));
             const Json* name = jsonField(*row, "display_name");
             if (name && !name->is_null() && !name->is_string())
               return done(std::unexpected(QStringLiteral("column display_name is not text")));
             ShareCodeMatch match;
             match.id = toQString(id->get<std::string>());
             if (name && name->is_string()) match.displayName = toQString(name->get<std::string>());
             done(std::optional<ShareCodeMatch>(match));
           });
}

// Needs only a signed-in user, not markReady; without one, done gets "not signed in". On success
// the friends list is reloaded before done runs, and a failure of that reload becomes the result.
void StudyWithMeService::sendFriendRequest(const QString& otherId, SwmVoidDone done) {
  const QString id = _signedInUser(done, Requires::signIn, std::unexpected(QStringLiteral("not signed in")));
  if (id.isEmpty()) return;
  if (otherId == id) return finish(done, std::unexpected(QStringLiteral("Can't add yourself.")));
  // QString's ordering compares UTF-16 code units.
  const bool mineFirst = QString::compare(id, otherId, Qt::CaseSensitive) < 0;
  // The pair is stored in a fixed order, the smaller id as user_a, so either side asking writes
  // the same pair. With ids "k2" and "b7", user_a is "b7" and user_b is "k2", whoever asks.
  Json row = Json::object();
  row["user_a"] = toStdString(mineFirst ? id : otherId);
  row["user_b"] = toStdString(mineFirst ? otherId : id);
  row["requested_by"] = toStdString(id);
  QPointer<StudyWithMeService> self(this);
  _backend->insert(QStringLiteral("friendships"), row, {}, [self, id, done](BackendResult r) {
    // If the service was destroyed meanwhile, the callback returns without calling done.
    if (!self) return;
    if (!r) return finish(done, std::unexpected(r.error()));
    self->_loadFriends(id, done);
  });
}

void StudyWithMeService::acceptFriendRequest(const FriendEdge& edge, SwmVoidDone done) {
  const QString id = _signedInUser(done, Requires::signIn);
  if (id.isEmpty()) return;
  QPointer<StudyWithMeService> self(this);
  // Marks the request accepted at the current time. The row is matched by the edge's stored pair,
  // not by who is signed in; friends and peers are reloaded afterwards.
  _backend->update(QStringLiteral("friendships"), Json{{"accepted_at", toStdString(swmread::isoUtc(_now()))}},
              PgQuery().eq(QStringLiteral("user_a"), edge.userA).eq(QStringLiteral("user_b"), edge.userB), true,
              [self, id, done](BackendResult r) {
                if (!self) return;
                if (!r) return finish(done, std::unexpected(r.error()));
                self->_reloadFriendsAndPeers(id, done);
              },
              QStringLiteral("user_a"));
}

void StudyWithMeService::removeFriend(const FriendEdge& edge, SwmVoidDone done) {
  const QString id = _signedInUser(done, Requires::signIn);
  if (id.isEmpty()) return;
  QPointer<StudyWithMeService> self(this);
  // Deletes the pair's row whatever its state, so pending and accepted friendships go the same
  // way; the peers are reloaded as well.
  _backend->remove(QStringLiteral("friendships"),
              PgQuery().eq(QStringLiteral("user_a"), edge.userA).eq(QStringLiteral("user_b"), edge.userB),
              [self, id, done](BackendResult r) {
                if (!self) return;
                if (!r) return finish(done, std::unexpected(r.error()));
                self->_reloadFriendsAndPeers(id, done);
              });
}

// A friendship change changes whose sessions the backend shows, so the peers follow the friends.
void StudyWithMeService::_reloadFriendsAndPeers(const QString& id, SwmVoidDone done) {
  QPointer<StudyWithMeService> self(this);
  _loadFriends(id, [self, id, done](std::expected<void, QString> r) {
    if (!self) return;
    // A failed friends load ends here, and the peers are left as they were.
    if (!r) return finish(done, r);
    self->_loadPeerSessions(id, done);
  });
}

// Three reads in sequence: the friendships with the user on either side, the other users'
// profiles, and their daily focus rows from six days ago on. Each step checks that the service
// still exists and that the same user is still signed in. A load that fails either check still
// completes done with success but leaves friends unchanged.
void StudyWithMeService::_loadFriends(const QString& id, SwmVoidDone done) {
  if (!_backendAttached(done)) return;
  QPointer<StudyWithMeService> self(this);
  // Only the newest load publishes: an older one that ends later would bring back a removed friend.
  const quint64 load = ++_friendsLoads;
  // Taken once, before the request, so every edge of this load carries the same loadedAt.
  const QDateTime loadedAt = _now();
  const PgQuery query = PgQuery()
                            .select(QStringLiteral("user_a,user_b,requested_by,requested_at,accepted_at"))
                            .anyOf({{QStringLiteral("user_a"), QStringLiteral("eq"), {id}},
                                    {QStringLiteral("user_b"), QStringLiteral("eq"), {id}}});
  _backend->select(QStringLiteral("friendships"), query, [self, id, done, load, loadedAt](BackendResult r) {
    if (!self) return;
    if (!r) return finish(done, std::unexpected(r.error()));
    // A load that ends after a sign-out publishes nothing.
    if (!self->_stillSignedInAs(id)) return finish(done);
    auto edges = std::make_shared<QList<FriendEdge>>();
    QStringList others;
    if (r->is_array()) {
      for (const Json& row : *r) {
        // One malformed row fails the whole load, so friends keeps its previous list.
        auto edge = FriendEdge::fromJson(row, id, self->_now());
        if (!edge) return finish(done, std::unexpected(edge.error()));
        // Duplicates are dropped, so each other user is asked for once.
        if (!others.contains(edge->otherId())) others.append(edge->otherId());
        edge->loadedAt = loadedAt;
        edges->append(*edge);
      }
    }
    // With no friendships, the two later reads are skipped and the empty list is published at
    // once.
    if (others.isEmpty()) {
      if (load == self->_friendsLoads) self->friends.set(std::make_shared<const QList<FriendEdge>>(*edges));
      return finish(done);
    }
    self->_backend->select(
        QStringLiteral("profiles"),
        PgQuery()
            .select(QStringLiteral("id,display_name,presence,status_text,avatar_id,last_seen,stats_private"))
            .in(QStringLiteral("id"), others),
        [self, id, done, edges, others, load](BackendResult profiles) {
          if (!self) return;
          if (!profiles) return finish(done, std::unexpected(profiles.error()));
          if (!self->_stillSignedInAs(id)) return finish(done);
          QHash<QString, Json> byId;
          if (profiles->is_array())
            for (const Json& row : *profiles)
              if (const QString pid = textOf(row, "id"); !pid.isEmpty()) byId.insert(pid, row);
          // Covers today and the six days before: on a Wednesday, the range starts at the previous
          // Thursday.
          const QString weekStart = dayKey(self->_now().date().addDays(-6));
          self->_backend->select(
              QStringLiteral("daily_focus"),
              PgQuery()
                  .select(QStringLiteral("user_id,seconds"))
                  .in(QStringLiteral("user_id"), others)
                  .gte(QStringLiteral("date"), weekStart),
              [self, id, done, edges, byId, load](BackendResult days) {
                if (!self) return;
                if (!days) return finish(done, std::unexpected(days.error()));
                if (!self->_stillSignedInAs(id)) return finish(done);
                QHash<QString, qint64> week;
                if (days->is_array())
                  for (const Json& row : *days) week[textOf(row, "user_id")] += std::max<qint64>(0, countOf(row, "seconds"));
                QList<FriendEdge> joined;
                for (FriendEdge e : *edges) {
                  const QString other = e.otherId();
                  // A friend with no profile row is still listed, and only weekSeconds is filled
                  // in here.
                  if (auto it = byId.constFind(other); it != byId.constEnd()) {
                    const Json& p = *it;
                    const Json* name = jsonField(p, "display_name");
                    e.displayName = name && name->is_string() ? toQString(name->get<std::string>()) : QStringLiteral("Friend");
                    e.presence = presenceFromJson(jsonField(p, "presence"));
                    e.statusText = textOf(p, "status_text");
                    e.avatarId = swmread::avatarId(jsonField(p, "avatar_id"));
                    const Json* seen = jsonField(p, "last_seen");
                    // A missing or unparseable last_seen falls back to the start of the epoch in
                    // UTC.
                    e.lastSeen = (seen && seen->is_string() ? swmread::parseInstant(toQString(seen->get<std::string>()))
                                                            : std::nullopt)
                                     .value_or(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
                    const Json* priv = jsonField(p, "stats_private");
                    // True only when the column is a boolean true; null or an absent column gives
                    // false.
                    e.statsPrivate = priv && priv->is_boolean() && priv->get<bool>();
                  }
                  e.weekSeconds = week.value(other, 0);
                  joined.append(e);
                }
                // An older load that finishes after a newer one started discards its result but
                // still reports success.
                if (load == self->_friendsLoads)
                  self->friends.set(std::make_shared<const QList<FriendEdge>>(std::move(joined)));
                finish(done);
              });
        });
  });
}
