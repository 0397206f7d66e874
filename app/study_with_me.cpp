/*
 * Keeps the study-with-me state of the signed-in user in observable values (me, friends,
 * peerSessions and three invite lists) and carries the user's actions to the backend client. After
 * markReady, a signed-in user is hydrated in order: profile, friends and peer sessions, then
 * realtime channels, a heartbeat and a poll timer. Auth events clear that state or load it again.
 * Each load keeps the user id it started for and publishes only while _stillSignedInAs(id) holds,
 * so late answers after a sign-out change nothing. Actions write rows through the client and then
 * reload the lists they affect.
 */
#include "study_with_me.h"

#include <QSet>

#include "diagnostics.h"

namespace {
const QString kNotInitialised = QStringLiteral("Supabase client not initialised");
const char kAlphabet[] = "abcdefghijkmnpqrstuvwxyz23456789";

QString textOf(const Json& object, const char* key) {
  const Json* v = jsonField(object, key);
  // Missing, null or non-string fields give an empty string, which callers treat as absent.
  return v && v->is_string() ? toQString(v->get<std::string>()) : QString();
}

// nullopt becomes JSON null rather than an empty string.
Json textOrNull(const std::optional<QString>& text) { return text ? Json(toStdString(*text)) : Json(); }

void finish(const SwmVoidDone& done, std::expected<void, QString> result = {}) {
  // `done` may be empty; the default result is success.
  if (done) done(std::move(result));
}

// The first row of an array answer, or null.
const Json* firstRow(const Json& answer) {
  // An answer that is not an array, is empty or starts with a non-object gives nullptr.
  if (!answer.is_array() || answer.empty() || !answer.front().is_object()) return nullptr;
  return &answer.front();
}

// Whatever swmread::number cannot read counts as 0.
qint64 countOf(const Json& row, const char* key) { return swmread::number(jsonField(row, key)).value_or(0); }
}  // namespace

StudyWithMeService::StudyWithMeService(Options options, QObject* parent)
    : QObject(parent), _options(std::move(options)) {}

StudyWithMeService::~StudyWithMeService() = default;

StudyWithMeService& StudyWithMeService::instance() {
  // Lives until the process ends.
  static auto* service = new StudyWithMeService;
  return *service;
}

void StudyWithMeService::attachClient(BackendClient* client) {
  _sb = client;
  // Reparented so the client lives as long as the service; a null client only clears _sb.
  if (client) client->setParent(this);
}

QDateTime StudyWithMeService::_now() const {
  return _options.clock ? _options.clock() : QDateTime::currentDateTime();
}

qint64 StudyWithMeService::_nowMicros() const {
  // Without a micro clock the value is milliseconds times 1000, so its last three digits are zero.
  return _options.microsClock ? _options.microsClock() : _now().toMSecsSinceEpoch() * 1000;
}

QString StudyWithMeService::_userId() const {
  // Empty when there is no client or no current session; every check below treats empty as signed
  // out.
  if (!_sb || !_sb->currentSession()) return {};
  return _sb->currentSession()->userId;
}

// An empty id never matches, so a load started while signed out never publishes.
bool StudyWithMeService::_stillSignedInAs(const QString& id) const { return !id.isEmpty() && _userId() == id; }

std::expected<void, QString> StudyWithMeService::_client() const {
  if (!_sb) return std::unexpected(kNotInitialised);
  return {};
}

// ---- lifecycle ----

void StudyWithMeService::markReady(std::function<void()> done) {
  _ready = true;
  // The auth signal is connected only once, however often markReady runs.
  if (_sb && !_listening) {
    _listening = true;
    connect(_sb, &BackendClient::authStateChanged, this, &StudyWithMeService::_onAuthChange);
  }
  // `done` waits for hydration when someone is signed in; otherwise it runs at once.
  if (!_userId().isEmpty()) return _hydrateSignedInState(std::move(done));
  if (done) done();
}

void StudyWithMeService::sendMagicLink(const QString& email, SwmVoidDone done) {
  if (!_ready || !_sb) return finish(done, std::unexpected(QStringLiteral("Supabase not initialised")));
  // The client gets the same `done` and reports the result itself.
  _sb->signInWithOtp(email.trimmed(), done);
}

void StudyWithMeService::verifyOtp(const QString& email, const QString& code, SwmVoidDone done) {
  if (!_ready || !_sb) return finish(done, std::unexpected(QStringLiteral("Supabase not initialised")));
  _sb->verifyOtp(email.trimmed(), code.trimmed(), done);
}

void StudyWithMeService::signOut(SwmVoidDone done) {
  // Without a client there is no session to end, so signing out counts as success.
  if (!_ready || !_sb) return finish(done);
  _sb->signOut(done);
}

void StudyWithMeService::_onAuthChange(AuthEvent event) {
  switch (event) {
    case AuthEvent::signedIn:
    case AuthEvent::tokenRefreshed:
    case AuthEvent::userUpdated:
      // Another user signed in (in the other process): nothing of the previous one stays.
      if (me.value() && me.value()->id != _userId()) _clearSignedInState();
      // A token refresh also hydrates again, which re-creates the channels and restarts the
      // heartbeat and poll timers.
      _hydrateSignedInState({});
      break;
    case AuthEvent::signedOut:
      _clearSignedInState();
      break;
    default:
      break;
  }
}

void StudyWithMeService::_clearSignedInState() {
  // Through teardown this also empties the invite lists, and forgetting the last announcement
  // makes the next start be written.
  _tearDownChannels();
  _lastAnnouncement.reset();
  me.set(nullptr);
  friends.set(qbEmptyList<FriendEdge>());
  peerSessions.set(qbEmptyList<PeerSession>());
}

void StudyWithMeService::_hydrateSignedInState(std::function<void()> done) {
  const QString id = _userId();
  // Before markReady or while signed out there is nothing to load.
  if (!_ready || id.isEmpty()) {
    if (done) done();
    return;
  }
  QPointer<StudyWithMeService> self(this);
  _loadMyProfile(id, [self, id, done](std::expected<void, QString> r) {
    if (!self) return;
    // A failed step is only logged and the chain goes on, so one failing table does not stop the
    // rest.
    if (!r) qbLog(QStringLiteral("[swm] _loadMyProfile failed: ") + r.error());
    // A profile load that ended after a sign-out or a change of user stops here, before the friend
    // query.
    if (!self->_stillSignedInAs(id)) {
      if (done) done();
      return;
    }
    self->_loadFriends(id, [self, id, done](std::expected<void, QString> r) {
      if (!self) return;
      if (!r) qbLog(QStringLiteral("[swm] _loadFriends failed: ") + r.error());
      self->_loadPeerSessions(id, [self, id, done](std::expected<void, QString> r) {
        if (!self) return;
        if (!r) qbLog(QStringLiteral("[swm] _loadPeerSessions failed: ") + r.error());
        // Signed out (or another user signed in) meanwhile: that event has its own handling.
        if (!self->_stillSignedInAs(id)) {
          if (done) done();
          return;
        }
        // Channels, heartbeat and polling start only after the three loads, and only for the user
        // still signed in.
        self->_subscribeRealtime(id);
        self->_startHeartbeat(id);
        self->_startPolling(id);
        if (done) done();
      });
    });
  });
}

void StudyWithMeService::_loadMyProfile(const QString& id, SwmVoidDone done, bool retried) {
  if (auto c = _client(); !c) return finish(done, c);
  QPointer<StudyWithMeService> self(this);
  _sb->select(QStringLiteral("profiles"),
              PgQuery()
                  .select(QStringLiteral("id,display_name,share_code,presence,status_text,avatar_id,stats_private"))
                  .eq(QStringLiteral("id"), id)
                  .limit(1),
              [self, id, done, retried](BackendResult r) {
                if (!self) return;
                if (!r) return finish(done, std::unexpected(r.error()));
                // Signed out meanwhile: this ends as success without publishing.
                if (!self->_stillSignedInAs(id)) return finish(done);
                const Json* row = firstRow(*r);
                if (!row) {
                  // A missing row is tried once more after profileRetryMs. A second miss is logged
                  // and still reported as success, leaving me unchanged.
                  if (retried) {
                    qbLog(QStringLiteral("[swm] profile row never appeared for ") + id);
                    return finish(done);
                  }
                  QTimer::singleShot(self->_options.profileRetryMs, self, [self, id, done] {
                    if (self) self->_loadMyProfile(id, done, true);
                  });
                  return;
                }
                auto profile = MyProfile::fromJson(*row);
                if (!profile) return finish(done, std::unexpected(profile.error()));
                // me is replaced as a whole, never changed in place.
                self->me.set(std::make_shared<const MyProfile>(*profile));
                finish(done);
              });
}

void StudyWithMeService::_subscribeRealtime(const QString& id) {
  _tearDownChannels();
  if (!_sb) return;
  struct ChannelPlan {
    const char* name;
    const char* table;
    const char* event;
  };
  // The profiles channel listens to updates only; the other three tables listen to every change.
  static const ChannelPlan plans[] = {{"public:sessions", "sessions", "*"},
                               {"public:friendships", "friendships", "*"},
                               {"public:profiles", "profiles", "UPDATE"},
                               {"public:session_invites", "session_invites", "*"}};
  QPointer<StudyWithMeService> self(this);
  for (const ChannelPlan& plan : plans) {
    RealtimeChannel* channel = _sb->channel(QString::fromLatin1(plan.name));
    channel->onPostgresChanges(QString::fromLatin1(plan.event), QStringLiteral("public"),
                               QString::fromLatin1(plan.table));
    const QString table = QString::fromLatin1(plan.table);
    // The payload is not read: an event only brings the next reloads forward.
    connect(channel, &RealtimeChannel::postgresChange, this, [self, id, table](const Json&) {
      if (!self) return;
      auto ignore = [](std::expected<void, QString>) {};
      // sessions reloads peers; session_invites reloads invites and peers; friendships and
      // profiles reload friends and peers. Results are ignored, and each load still checks the
      // signed-in id itself.
      if (table == QLatin1String("sessions")) {
        self->_loadPeerSessions(id, ignore);
      } else if (table == QLatin1String("session_invites")) {
        self->_loadInvites(id, ignore);
        self->_loadPeerSessions(id, ignore);
      } else {
        self->_loadFriends(id, ignore);
        self->_loadPeerSessions(id, ignore);
      }
    });
    channel->subscribe();
    // Kept so that teardown can remove it from the client.
    _channels.append(channel);
  }
  // Hydration does not load invites itself; this first load fills the invite lists that teardown
  // emptied.
  _loadInvites(id, [](std::expected<void, QString>) {});
}

void StudyWithMeService::_tearDownChannels() {
  // Exchanging first leaves _channels empty before any removal runs; channels already gone are
  // skipped.
  for (const QPointer<RealtimeChannel>& channel : std::exchange(_channels, {}))
    if (channel && _sb) _sb->removeChannel(channel);
  incomingInvites.set(qbEmptyList<SessionInvite>());
  outgoingInvites.set(qbEmptyList<SessionInvite>());
  acceptedGuests.set(qbEmptyList<SessionInvite>());
  // The timers are deleted here as well, so a teardown alone stops the heartbeat and the polling.
  delete std::exchange(_heartbeatTimer, nullptr);
  delete std::exchange(_pollTimer, nullptr);
}

void StudyWithMeService::_startHeartbeat(const QString& id) {
  delete std::exchange(_heartbeatTimer, nullptr);
  // One heartbeat goes out at once, and the next ones every heartbeatMs.
  _postHeartbeat(id);
  _heartbeatTimer = new QTimer(this);
  connect(_heartbeatTimer, &QTimer::timeout, this, [this, id] { _postHeartbeat(id); });
  _heartbeatTimer->start(_options.heartbeatMs);
}

void StudyWithMeService::_postHeartbeat(const QString& id) {
  if (!_sb) return;
  Json patch = Json::object();
  patch["last_seen"] = toStdString(swmread::isoUtc(_now()));
  _sb->update(QStringLiteral("profiles"), patch, PgQuery().eq(QStringLiteral("id"), id), true,
              [id](BackendResult r) {
                // A failed heartbeat is only logged; the timer keeps going.
                if (!r) return qbLog(QStringLiteral("[swm] heartbeat failed: ") + r.error());
                qbLog(QStringLiteral("[swm] heartbeat written for ") + id);
              },
              QStringLiteral("id"));
}

void StudyWithMeService::_startPolling(const QString& id) {
  delete std::exchange(_pollTimer, nullptr);
  _pollTimer = new QTimer(this);
  connect(_pollTimer, &QTimer::timeout, this, [this, id] { _refreshAll(id); });
  // Unlike the heartbeat, the first refresh waits a full pollMs.
  _pollTimer->start(_options.pollMs);
}

void StudyWithMeService::_refreshAll(const QString& id) {
  qbLog(QStringLiteral("[swm] poll tick \u2014 refreshing friends/peers/invites"));
  QPointer<StudyWithMeService> self(this);
  // Friends, then peers, then invites, one after another. A failure is logged and the next step
  // still runs, but a sign-out between steps ends the chain without a log line.
  _loadFriends(id, [self, id](std::expected<void, QString> r) {
    if (!self || !self->_stillSignedInAs(id)) return;
    if (!r) qbLog(QStringLiteral("[swm] poll _loadFriends failed: ") + r.error());
    self->_loadPeerSessions(id, [self, id](std::expected<void, QString> r) {
      if (!self || !self->_stillSignedInAs(id)) return;
      if (!r) qbLog(QStringLiteral("[swm] poll _loadPeerSessions failed: ") + r.error());
      self->_loadInvites(id, [self, id](std::expected<void, QString> r) {
        if (!self || !self->_stillSignedInAs(id)) return;
        if (!r) qbLog(QStringLiteral("[swm] poll _loadInvites failed: ") + r.error());
        const QDateTime now = self->_now();
        int online = 0;
        for (const FriendEdge& f : *self->friends.value())
          if (f.acceptedAt && f.effectiveOnlineAt(now)) ++online;
        qbLog(QStringLiteral("[swm] poll done \u2014 friends=%1 online=%2 peers=%3")
                  .arg(self->friends.value()->size())
                  .arg(online)
                  .arg(self->peerSessions.value()->size()));
      });
    });
  });
}

// ---- own profile ----

void StudyWithMeService::_updateProfile(Json patch, MyProfile::Changes changes, SwmVoidDone done) {
  if (auto c = _client(); !c) return finish(done, c);
  const QString id = _userId();
  // Not signed in: nothing is written and the call reports success.
  if (id.isEmpty()) return finish(done);
  patch["updated_at"] = toStdString(swmread::isoUtc(_now()));
  QPointer<StudyWithMeService> self(this);
  _sb->update(QStringLiteral("profiles"), patch, PgQuery().eq(QStringLiteral("id"), id), true,
              [self, changes, done](BackendResult r) {
                if (!self) return;
                if (!r) return finish(done, std::unexpected(r.error()));
                // The local profile takes the changes only after the backend has accepted them,
                // and only when a profile was loaded.
                if (const auto& current = self->me.value())
                  self->me.set(std::make_shared<const MyProfile>(current->copyWith(changes)));
                finish(done);
              },
              QStringLiteral("id"));
}

void StudyWithMeService::updateDisplayName(const QString& name, SwmVoidDone done) {
  const QString trimmed = name.trimmed();
  if (auto c = _client(); !c) return finish(done, c);
  // A blank name after trimming changes nothing and reports success.
  if (trimmed.isEmpty()) return finish(done);
  MyProfile::Changes changes;
  changes.displayName = trimmed;
  _updateProfile(Json{{"display_name", toStdString(trimmed)}}, changes, std::move(done));
}

void StudyWithMeService::setPresence(PresenceMode mode, SwmVoidDone done) {
  MyProfile::Changes changes;
  changes.presence = mode;
  _updateProfile(Json{{"presence", toStdString(presenceWord(mode))}}, changes, std::move(done));
}

void StudyWithMeService::updateAvatarId(std::optional<int> avatarId, SwmVoidDone done) {
  if (auto c = _client(); !c) return finish(done, c);
  if (_userId().isEmpty()) return finish(done);
  // Only 1 to 50 is accepted; nullopt clears the avatar, which is written as null and marked by
  // clearAvatarId.
  if (avatarId && (*avatarId < 1 || *avatarId > 50))
    return finish(done, std::unexpected(QStringLiteral("avatar_id must be 1..50 or null")));
  MyProfile::Changes changes;
  if (avatarId) changes.avatarId = avatarId;
  else changes.clearAvatarId = true;
  Json patch = Json::object();
  patch["avatar_id"] = avatarId ? Json(*avatarId) : Json();
  _updateProfile(patch, changes, std::move(done));
}

void StudyWithMeService::updateStatusText(const QString& text, SwmVoidDone done) {
  QString value = text.trimmed();
  // Trimmed and cut to 80 UTF-16 units, so 100 characters keep the first 80. An empty result is
  // stored as null.
  if (value.size() > 80) value = value.left(80);
  MyProfile::Changes changes;
  changes.statusText = value;
  Json patch = Json::object();
  patch["status_text"] = value.isEmpty() ? Json() : Json(toStdString(value));
  _updateProfile(patch, changes, std::move(done));
}

void StudyWithMeService::setStatsPrivate(bool value, SwmVoidDone done) {
  MyProfile::Changes changes;
  changes.statsPrivate = value;
  _updateProfile(Json{{"stats_private", value}}, changes, std::move(done));
}

// ---- friends ----

void StudyWithMeService::lookupShareCode(const QString& code, SwmDone<std::optional<ShareCodeMatch>> done) {
  if (!_sb) return done(std::unexpected(kNotInitialised));
  _sb->rpc(QStringLiteral("find_user_by_share_code"), Json{{"code", toStdString(code.trimmed())}},
           [done](BackendResult r) {
             if (!r) return done(std::unexpected(r.error()));
             const Json* row = firstRow(*r);
             // No row means no user has that code: the answer is an empty optional, not an error.
             if (!row) return done(std::optional<ShareCodeMatch>());
             const Json* id = jsonField(*row, "id");
             if (!id || !id->is_string()) return done(std::unexpected(QStringLiteral("missing text column id")));
             const Json* name = jsonField(*row, "display_name");
             // display_name may be null or missing, but any other non-text value rejects the
             // answer.
             if (name && !name->is_null() && !name->is_string())
               return done(std::unexpected(QStringLiteral("column display_name is not text")));
             ShareCodeMatch match;
             match.id = toQString(id->get<std::string>());
             if (name && name->is_string()) match.displayName = toQString(name->get<std::string>());
             done(std::optional<ShareCodeMatch>(match));
           });
}

void StudyWithMeService::sendFriendRequest(const QString& otherId, SwmVoidDone done) {
  if (auto c = _client(); !c) return finish(done, c);
  const QString id = _userId();
  // Unlike most actions, being signed out is an error here.
  if (id.isEmpty()) return finish(done, std::unexpected(QStringLiteral("not signed in")));
  if (otherId == id) return finish(done, std::unexpected(QStringLiteral("Can't add yourself.")));
  // QString's ordering compares UTF-16 code units.
  const bool mineFirst = QString::compare(id, otherId, Qt::CaseSensitive) < 0;
  Json row = Json::object();
  row["user_a"] = toStdString(mineFirst ? id : otherId);
  row["user_b"] = toStdString(mineFirst ? otherId : id);
  row["requested_by"] = toStdString(id);
  QPointer<StudyWithMeService> self(this);
  _sb->insert(QStringLiteral("friendships"), row, {}, [self, id, done](BackendResult r) {
    if (!self) return;
    if (!r) return finish(done, std::unexpected(r.error()));
    // The reload's result becomes the request's result.
    self->_loadFriends(id, done);
  });
}

void StudyWithMeService::acceptFriendRequest(const FriendEdge& edge, SwmVoidDone done) {
  if (auto c = _client(); !c) return finish(done, c);
  const QString id = _userId();
  if (id.isEmpty()) return finish(done);
  QPointer<StudyWithMeService> self(this);
  _sb->update(QStringLiteral("friendships"), Json{{"accepted_at", toStdString(swmread::isoUtc(_now()))}},
              PgQuery().eq(QStringLiteral("user_a"), edge.userA).eq(QStringLiteral("user_b"), edge.userB), true,
              [self, id, done](BackendResult r) {
                if (!self) return;
                if (!r) return finish(done, std::unexpected(r.error()));
                self->_loadFriends(id, [self, id, done](std::expected<void, QString> r) {
                  if (!self) return;
                  if (!r) return finish(done, r);
                  // Friends, then peers, are reloaded; a failed friends reload ends the chain with
                  // its error.
                  self->_loadPeerSessions(id, done);
                });
              },
              QStringLiteral("user_a"));
}

void StudyWithMeService::removeFriend(const FriendEdge& edge, SwmVoidDone done) {
  if (auto c = _client(); !c) return finish(done, c);
  const QString id = _userId();
  if (id.isEmpty()) return finish(done);
  QPointer<StudyWithMeService> self(this);
  // The edge is matched on both user columns, and the reloads follow the same order as for
  // acceptance.
  _sb->remove(QStringLiteral("friendships"),
              PgQuery().eq(QStringLiteral("user_a"), edge.userA).eq(QStringLiteral("user_b"), edge.userB),
              [self, id, done](BackendResult r) {
                if (!self) return;
                if (!r) return finish(done, std::unexpected(r.error()));
                self->_loadFriends(id, [self, id, done](std::expected<void, QString> r) {
                  if (!self) return;
                  if (!r) return finish(done, r);
                  self->_loadPeerSessions(id, done);
                });
              });
}

void StudyWithMeService::_loadFriends(const QString& id, SwmVoidDone done) {
  if (auto c = _client(); !c) return finish(done, c);
  QPointer<StudyWithMeService> self(this);
  // Only the newest load publishes: an older one that ends later would bring back a removed friend.
  const quint64 load = ++_friendsLoads;
  const PgQuery query = PgQuery()
                            .select(QStringLiteral("user_a,user_b,requested_by,requested_at,accepted_at"))
                            .anyOf({{QStringLiteral("user_a"), QStringLiteral("eq"), {id}},
                                    {QStringLiteral("user_b"), QStringLiteral("eq"), {id}}});
  _sb->select(QStringLiteral("friendships"), query, [self, id, done, load](BackendResult r) {
    if (!self) return;
    if (!r) return finish(done, std::unexpected(r.error()));
    // A load that ends after a sign-out publishes nothing.
    if (!self->_stillSignedInAs(id)) return finish(done);
    auto edges = std::make_shared<QList<FriendEdge>>();
    QStringList others;
    if (r->is_array()) {
      for (const Json& row : *r) {
        auto edge = FriendEdge::fromJson(row, id, self->_now());
        // One row that does not parse fails the whole load, and nothing is published.
        if (!edge) return finish(done, std::unexpected(edge.error()));
        // others lists each other user once, in the order first seen.
        if (!others.contains(edge->otherId())) others.append(edge->otherId());
        edges->append(*edge);
      }
    }
    // With no friends, the edge list, possibly empty, is published without the two further
    // queries.
    if (others.isEmpty()) {
      if (load == self->_friendsLoads) self->friends.set(std::make_shared<const QList<FriendEdge>>(*edges));
      return finish(done);
    }
    // The profiles of all other users come in one query.
    self->_sb->select(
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
          // Seven days including today: with today as day N, rows from day N-6 onward count.
          const QString weekStart = _isoDate(self->_now().date().addDays(-6));
          self->_sb->select(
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
                // Edges keep the order of the friendship answer.
                for (FriendEdge e : *edges) {
                  const QString other = e.otherId();
                  if (auto it = byId.constFind(other); it != byId.constEnd()) {
                    const Json& p = *it;
                    const Json* name = jsonField(p, "display_name");
                    // A friend whose profile row is missing keeps the values from
                    // FriendEdge::fromJson. A non-text name becomes "Friend", and a missing or
                    // unreadable last_seen becomes the epoch.
                    e.displayName = name && name->is_string() ? toQString(name->get<std::string>()) : QStringLiteral("Friend");
                    e.presence = presenceFromJson(jsonField(p, "presence"));
                    e.statusText = textOf(p, "status_text");
                    e.avatarId = swmread::avatarId(jsonField(p, "avatar_id"));
                    const Json* seen = jsonField(p, "last_seen");
                    e.lastSeen = (seen && seen->is_string() ? swmread::parseInstant(toQString(seen->get<std::string>()))
                                                            : std::nullopt)
                                     .value_or(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
                    const Json* priv = jsonField(p, "stats_private");
                    e.statsPrivate = priv && priv->is_boolean() && priv->get<bool>();
                  }
                  // A friend with no day rows this week gets 0.
                  e.weekSeconds = week.value(other, 0);
                  joined.append(e);
                }
                if (load == self->_friendsLoads)
                  self->friends.set(std::make_shared<const QList<FriendEdge>>(std::move(joined)));
                finish(done);
              });
        });
  });
}

// ---- sessions ----

void StudyWithMeService::broadcastSessionStart(bool allowJoinRequests, qint64 durationSeconds, const QString& mode,
                                               const std::optional<QString>& profileName, const QDateTime& startedAt,
                                               SwmVoidDone done) {
  if (auto c = _client(); !c) return finish(done, c);
  const QString id = _userId();
  if (!_ready || id.isEmpty()) return finish(done);
  const Announcement announcement{allowJoinRequests, durationSeconds, mode, profileName, startedAt.toUTC()};
  // A guest rewrites its timer from the host's row on every change; the same announcement
  // again would only echo back and start the next round.
  if (_lastAnnouncement == announcement) return finish(done);
  // Remembered before the write; a failed write forgets it below, so the same announcement is
  // tried again next time.
  _lastAnnouncement = announcement;
  const QString now = swmread::isoUtc(_now());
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
  // Upserting on user_id keeps one session row per user; each start resets guest_count to 0 and
  // clears paused_at.
  _sb->upsert(QStringLiteral("sessions"), row, QStringLiteral("user_id"), [self, done](BackendResult r) {
    if (!r) {
      qbLog(QStringLiteral("[swm] broadcast start failed: ") + r.error());
      if (self) self->_lastAnnouncement.reset();
    }
    finish(done);
  });
}

void StudyWithMeService::broadcastSessionPause(SwmVoidDone done) {
  if (auto c = _client(); !c) return finish(done, c);
  const QString id = _userId();
  if (!_ready || id.isEmpty()) return finish(done);
  // A pause changes the row, so the next start must be written again to clear paused_at, even with
  // the same values.
  _lastAnnouncement.reset();
  const std::string now = toStdString(swmread::isoUtc(_now()));
  _updateOwnSession(Json{{"paused_at", now}, {"updated_at", now}}, PgQuery().eq(QStringLiteral("user_id"), id), true,
                    QStringLiteral("[swm] broadcast pause failed: "), std::move(done));
}

void StudyWithMeService::broadcastSessionEnd(bool cancelled, SwmVoidDone done) {
  if (auto c = _client(); !c) return finish(done, c);
  const QString id = _userId();
  if (!_ready || id.isEmpty()) return finish(done);
  _lastAnnouncement.reset();
  Json patch = Json::object();
  // cancelled marks a stopped session and done a finished one; both clear paused_at.
  patch["status"] = cancelled ? "cancelled" : "done";
  patch["paused_at"] = nullptr;
  patch["updated_at"] = toStdString(swmread::isoUtc(_now()));
  _updateOwnSession(std::move(patch), PgQuery().eq(QStringLiteral("user_id"), id), true,
                    QStringLiteral("[swm] broadcast end failed: "), std::move(done));
}

void StudyWithMeService::setAllowJoinRequests(bool allow, SwmVoidDone done) {
  if (auto c = _client(); !c) return finish(done, c);
  const QString id = _userId();
  if (!_ready || id.isEmpty()) return finish(done);
  // The remembered announcement follows the change, so a later start with this setting still
  // matches it.
  if (_lastAnnouncement) _lastAnnouncement->allowJoinRequests = allow;
  _updateOwnSession(Json{{"allow_join_requests", allow}, {"updated_at", toStdString(swmread::isoUtc(_now()))}},
                    PgQuery().eq(QStringLiteral("user_id"), id).eq(QStringLiteral("status"), QStringLiteral("active")),
                    false, QStringLiteral("[swm] setAllowJoinRequests failed: "), std::move(done));
}

// Patches the user's own session row; a failure is logged with `failureLine` and ends quietly.
void StudyWithMeService::_updateOwnSession(Json patch, const PgQuery& filter, bool requireRow,
                                           const QString& failureLine, SwmVoidDone done) {
  // A returned column is asked for only when a row is required. Callers have already checked _sb,
  // and failures end as success after the log line.
  const QString returning = requireRow ? QStringLiteral("user_id") : QString();
  _sb->update(QStringLiteral("sessions"), patch, filter, requireRow,
              [failureLine, done](BackendResult r) {
                if (!r) qbLog(failureLine + r.error());
                finish(done);
              },
              returning);
}

void StudyWithMeService::_loadPeerSessions(const QString& id, SwmVoidDone done) {
  if (auto c = _client(); !c) return finish(done, c);
  QPointer<StudyWithMeService> self(this);
  // Every active session except the user's own. Rows without a user_id are skipped, while one
  // unreadable row fails the whole load.
  _sb->select(QStringLiteral("sessions"),
              PgQuery()
                  .select(QStringLiteral("user_id,started_at,duration_seconds,mode,status,profile_name,paused_at,"
                                         "allow_join_requests,guest_count"))
                  .neq(QStringLiteral("user_id"), id)
                  .eq(QStringLiteral("status"), QStringLiteral("active")),
              [self, id, done](BackendResult r) {
                if (!self) return;
                if (!r) return finish(done, std::unexpected(r.error()));
                if (!self->_stillSignedInAs(id)) return finish(done);
                QList<PeerSession> list;
                if (r->is_array()) {
                  for (const Json& row : *r) {
                    const Json* user = jsonField(row, "user_id");
                    if (!user || user->is_null()) continue;
                    auto session = PeerSession::fromJson(row);
                    if (!session) return finish(done, std::unexpected(session.error()));
                    list.append(*session);
                  }
                }
                // The list is replaced even when it is empty.
                self->peerSessions.set(std::make_shared<const QList<PeerSession>>(std::move(list)));
                finish(done);
              });
}

// ---- invites ----

void StudyWithMeService::_updateInvites(const PgQuery& filter, Json patch, SwmVoidDone done) {
  _sb->update(QStringLiteral("session_invites"), patch, filter, false,
              [done](BackendResult r) { r ? finish(done) : finish(done, std::unexpected(r.error())); });
}

void StudyWithMeService::sendSessionInvites(qint64 durationSeconds, const QStringList& guestIds, bool isStudy,
                                            const std::optional<QString>& profileName, SwmDone<QStringList> done) {
  if (!_sb) return done(std::unexpected(kNotInitialised));
  const QString id = _userId();
  // With no guests nothing is written, and the answer is an empty list.
  if (!_ready || id.isEmpty() || guestIds.isEmpty()) return done(QStringList());
  const std::string now = toStdString(swmread::isoUtc(_now()));
  QPointer<StudyWithMeService> self(this);
  // Pending invites from this host to the same guests are cancelled first, so a guest is not left
  // with two pending invites from one host.
  _updateInvites(PgQuery()
                     .eq(QStringLiteral("host_id"), id)
                     .eq(QStringLiteral("status"), QStringLiteral("pending"))
                     .in(QStringLiteral("guest_id"), guestIds),
                 Json{{"status", "cancelled"}, {"responded_at", now}},
                 [self, id, guestIds, durationSeconds, isStudy, profileName, done](std::expected<void, QString> r) {
                   if (!self) return;
                   if (!r) return done(std::unexpected(r.error()));
                   // One row per guest, each pending, with is_request false.
                   Json rows = Json::array();
                   for (const QString& guest : guestIds) {
                     Json row = Json::object();
                     row["host_id"] = toStdString(id);
                     row["guest_id"] = toStdString(guest);
                     row["status"] = "pending";
                     row["duration_seconds"] = durationSeconds;
                     row["mode"] = isStudy ? "study" : "break";
                     row["profile_name"] = textOrNull(profileName);
                     row["is_request"] = false;
                     rows.push_back(std::move(row));
                   }
                   self->_sb->insert(QStringLiteral("session_invites"), rows, QStringLiteral("id"),
                                     [self, id, done](BackendResult inserted) {
                                       if (!self) return;
                                       if (!inserted) return done(std::unexpected(inserted.error()));
                                       QStringList ids;
                                       if (inserted->is_array())
                                         for (const Json& row : *inserted) ids.append(textOf(row, "id"));
                                       // The outcome of the invite reload is ignored; the inserted
                                       // ids are the answer.
                                       self->_loadInvites(id, [done, ids](std::expected<void, QString>) { done(ids); });
                                     });
                 });
}

void StudyWithMeService::sendJoinRequest(qint64 durationSeconds, const QString& hostId, bool isStudy,
                                         const std::optional<QString>& profileName,
                                         SwmDone<std::optional<QString>> done) {
  if (!_sb) return done(std::unexpected(kNotInitialised));
  const QString id = _userId();
  if (!_ready || id.isEmpty()) return done(std::optional<QString>());
  // Every failure is logged and reported as an empty optional, not as an error.
  auto fail = [done](const QString& error) {
    qbLog(QStringLiteral("[swm] sendJoinRequest failed: ") + error);
    done(std::optional<QString>());
  };
  const std::string now = toStdString(swmread::isoUtc(_now()));
  QPointer<StudyWithMeService> self(this);
  // Earlier pending join requests from this user to the same host are cancelled first.
  _updateInvites(PgQuery()
                     .eq(QStringLiteral("guest_id"), id)
                     .eq(QStringLiteral("host_id"), hostId)
                     .eq(QStringLiteral("status"), QStringLiteral("pending"))
                     .is(QStringLiteral("is_request"), QStringLiteral("true")),
                 Json{{"status", "cancelled"}, {"responded_at", now}},
                 [self, id, hostId, durationSeconds, isStudy, profileName, done, fail](std::expected<void, QString> r) {
                   if (!self) return;
                   if (!r) return fail(r.error());
                   Json row = Json::object();
                   row["host_id"] = toStdString(hostId);
                   row["guest_id"] = toStdString(id);
                   row["status"] = "pending";
                   row["duration_seconds"] = durationSeconds;
                   row["mode"] = isStudy ? "study" : "break";
                   row["profile_name"] = textOrNull(profileName);
                   // is_request true: the user asks to join hostId's session as guest.
                   row["is_request"] = true;
                   self->_sb->insert(QStringLiteral("session_invites"), row, QStringLiteral("id"),
                                     [self, id, done, fail](BackendResult inserted) {
                                       if (!self) return;
                                       if (!inserted) return fail(inserted.error());
                                       std::optional<QString> newId;
                                       if (const Json* first = firstRow(*inserted)) newId = textOf(*first, "id");
                                       self->_loadInvites(id, [done, newId](std::expected<void, QString>) { done(newId); });
                                     });
                 });
}

void StudyWithMeService::respondToInvite(const QString& inviteId, bool accept, SwmVoidDone done) {
  if (auto c = _client(); !c) return finish(done, c);
  const QString id = _userId();
  if (!_ready || id.isEmpty()) return finish(done);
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
  // Only a row that is still pending matches, so a second answer to the same invite finds nothing
  // to change.
  QPointer<StudyWithMeService> self(this);
  auto fail = [done](const QString& error) {
    qbLog(QStringLiteral("[swm] respondToInvite failed: ") + error);
    finish(done);
  };
  _sb->update(QStringLiteral("session_invites"), patch, filter, true,
              [self, id, accept, done, fail](BackendResult r) {
                if (!self) return;
                if (!r) return fail(r.error());
                // Invites are reloaded either way, and an accept also reloads peer sessions. A
                // failed invite reload is ignored, and every failure ends as success to `done`.
                self->_loadInvites(id, [self, id, accept, done](std::expected<void, QString>) {
                  if (!self) return;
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
  _cancelAcceptedInvites(QStringLiteral("guest_id"), QStringLiteral("[swm] leaveAcceptedInvitesAsGuest failed: "),
                         std::move(done));
}

void StudyWithMeService::sweepAcceptedGuestInvites(SwmVoidDone done) {
  _cancelAcceptedInvites(QStringLiteral("host_id"), QStringLiteral("[swm] sweep accepted invites failed: "),
                         std::move(done));
}

// Cancels every accepted invite in which the user is on the `side` column, then reloads.
void StudyWithMeService::_cancelAcceptedInvites(const QString& side, const QString& failureLine, SwmVoidDone done) {
  if (auto c = _client(); !c) return finish(done, c);
  const QString id = _userId();
  if (!_ready || id.isEmpty()) return finish(done);
  QPointer<StudyWithMeService> self(this);
  // The user's accepted invites on that side become cancelled, stamped with the response time. A
  // failed update is logged and reports success without reloading.
  _updateInvites(PgQuery().eq(side, id).eq(QStringLiteral("status"), QStringLiteral("accepted")),
                 Json{{"status", "cancelled"}, {"responded_at", toStdString(swmread::isoUtc(_now()))}},
                 [self, id, failureLine, done](std::expected<void, QString> r) {
                   if (!self) return;
                   if (!r) {
                     qbLog(failureLine + r.error());
                     return finish(done);
                   }
                   self->_loadInvites(id, [done](std::expected<void, QString>) { finish(done); });
                 });
}

void StudyWithMeService::_loadInvites(const QString& id, SwmVoidDone done) {
  if (auto c = _client(); !c) return finish(done, c);
  QPointer<StudyWithMeService> self(this);
  auto fail = [done](const QString& error) {
    qbLog(QStringLiteral("[swm] _loadInvites failed: ") + error);
    finish(done);
  };
  _sb->select(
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
        const QDateTime now = self->_now().toUTC();
        // Accepted guests count only for invites created within the last two hours (7200 seconds).
        const QDateTime cutoff = now.addSecs(-7200);
        QList<SessionInvite> incoming, outgoing, accepted;
        QSet<QString> guests;
        if (r->is_array()) {
          for (const Json& row : *r) {
            auto invite = SessionInvite::fromJson(row);
            // One unreadable row fails the load: it is logged, nothing is published, and `done` is
            // still told success.
            if (!invite) return fail(invite.error());
            if (invite->status == InviteStatus::pending) {
              // A pending invite at or past expiresAt is skipped.
              if (!(now < invite->expiresAt)) continue;
              // An invite goes to its guest and a join request to its host, so a request with the
              // user as host is incoming, and one with the user as guest is outgoing.
              const bool toMe = invite->isRequest ? invite->hostId == id : invite->guestId == id;
              (toMe ? incoming : outgoing).append(*invite);
            } else if (invite->status == InviteStatus::accepted && invite->hostId == id &&
                       invite->createdAt > cutoff) {
              // The newest row of each guest.
              if (guests.contains(invite->guestId)) continue;
              guests.insert(invite->guestId);
              accepted.append(*invite);
            }
          }
        }
        self->incomingInvites.set(std::make_shared<const QList<SessionInvite>>(std::move(incoming)));
        self->outgoingInvites.set(std::make_shared<const QList<SessionInvite>>(std::move(outgoing)));
        const qint64 count = accepted.size();
        self->acceptedGuests.set(std::make_shared<const QList<SessionInvite>>(std::move(accepted)));
        // The accepted-guest count is written to guest_count of the user's active session row,
        // which the peer session loads read.
        self->_syncGuestCountToSession(id, count);
        finish(done);
      });
}

void StudyWithMeService::_syncGuestCountToSession(const QString& id, qint64 count) {
  if (!_sb) return;
  _sb->update(QStringLiteral("sessions"),
              Json{{"guest_count", count}, {"updated_at", toStdString(swmread::isoUtc(_now()))}},
              PgQuery().eq(QStringLiteral("user_id"), id).eq(QStringLiteral("status"), QStringLiteral("active")), false,
              [](BackendResult) {});
}

// ---- daily focus ----

void StudyWithMeService::addDayCounts(const DayCounts& counts, SwmVoidDone done) {
  if (auto c = _client(); !c) return finish(done, c);
  const QString id = _userId();
  if (!_ready || id.isEmpty()) return finish(done);
  // A call with no positive count writes nothing.
  if (counts.blocks <= 0 && counts.breaks <= 0 && counts.recoveries <= 0 && counts.seconds <= 0 && counts.warnings <= 0)
    return finish(done);
  // The row's date is the local date of _now.
  const QString date = _isoDate(_now().date());
  QPointer<StudyWithMeService> self(this);
  // The full row is tried first. When it fails, the seconds-only row is tried, and a failure of
  // that one is only logged.
  _upsertDailyFocusRow(id, date, counts, true, [self, id, date, counts, done](std::expected<void, QString> r) {
    if (!self) return;
    if (r) return finish(done);
    qbLog(QStringLiteral("[swm] addDayCounts full upsert failed, retrying legacy (seconds-only): ") + r.error());
    self->_upsertDailyFocusRow(id, date, counts, false, [done](std::expected<void, QString> r) {
      if (!r) qbLog(QStringLiteral("[swm] addDayCounts legacy upsert failed: ") + r.error());
      finish(done);
    });
  });
}

void StudyWithMeService::_upsertDailyFocusRow(const QString& userId, const QString& date, const DayCounts& counts,
                                              bool full, SwmVoidDone done) {
  QPointer<StudyWithMeService> self(this);
  _sb->select(QStringLiteral("daily_focus"),
              PgQuery()
                  .select(full ? QStringLiteral("seconds,study_blocks,breaks,warnings,recoveries") : QStringLiteral("seconds"))
                  .eq(QStringLiteral("user_id"), userId)
                  .eq(QStringLiteral("date"), date)
                  .limit(1),
              [self, userId, date, counts, full, done](BackendResult r) {
                if (!self) return;
                if (!r) return finish(done, std::unexpected(r.error()));
                // Existing values are read, added to and upserted back; with no row yet, every old
                // value is 0.
                const Json existing = firstRow(*r) ? *firstRow(*r) : Json::object();
                auto sum = [&](const char* key, qint64 given) {
                  const qint64 old = countOf(existing, key);
                  // Only positive amounts are added: an old 120 with 30 gives 150, and with -5 it
                  // stays 120.
                  return given > 0 ? old + given : old;
                };
                Json row = Json::object();
                row["user_id"] = toStdString(userId);
                row["date"] = toStdString(date);
                row["seconds"] = sum("seconds", counts.seconds);
                row["updated_at"] = toStdString(swmread::isoUtc(self->_now()));
                if (full) {
                  row["study_blocks"] = sum("study_blocks", counts.blocks);
                  row["breaks"] = sum("breaks", counts.breaks);
                  row["warnings"] = sum("warnings", counts.warnings);
                  row["recoveries"] = sum("recoveries", counts.recoveries);
                }
                // Upserting on user_id and date keeps one row per user and day.
                self->_sb->upsert(QStringLiteral("daily_focus"), row, QStringLiteral("user_id,date"),
                                  [done](BackendResult r) {
                                    r ? finish(done) : finish(done, std::unexpected(r.error()));
                                  });
              });
}

void StudyWithMeService::_loadStatsPages(const QString& userId, bool full,
                                         std::shared_ptr<QMap<QString, DailyFocusEntry>> map, int offset,
                                         SwmDone<QMap<QString, DailyFocusEntry>> done) {
  QPointer<StudyWithMeService> self(this);
  _sb->select(QStringLiteral("daily_focus"),
              PgQuery()
                  .select(full ? QStringLiteral("date,seconds,study_blocks,breaks,warnings,recoveries")
                               : QStringLiteral("date,seconds"))
                  .eq(QStringLiteral("user_id"), userId)
                  .order(QStringLiteral("date"), true, true)
                  .limit(kStatsPageRows)
                  .offset(offset),
              [self, userId, full, map, offset, done](BackendResult r) {
                if (!self) return;
                if (!r) return done(std::unexpected(r.error()));
                if (!r->is_array()) return done(std::unexpected(QStringLiteral("unexpected answer")));
                for (const Json& row : *r) {
                  const QString date = textOf(row, "date");
                  if (date.isEmpty()) continue;
                  DailyFocusEntry e;
                  e.seconds = countOf(row, "seconds");
                  if (full) {
                    e.studyBlocks = countOf(row, "study_blocks");
                    e.breaks = countOf(row, "breaks");
                    e.warnings = countOf(row, "warnings");
                    e.recoveries = countOf(row, "recoveries");
                  }
                  // A date seen again replaces the earlier entry; rows without a date are skipped.
                  map->insert(date, e);
                }
                // A server row limit may cut a page short of what was asked: read on until a page is empty.
                if (r->empty()) return done(*map);
                // The offset moves by the rows actually received. Pages of 1000 and 200 rows
                // followed by an empty one read offsets 0, 1000 and 1200.
                self->_loadStatsPages(userId, full, map, offset + int(r->size()), done);
              });
}

void StudyWithMeService::loadFriendStats(const QString& userId, std::function<void(FriendStats)> done) {
  // Before readiness or without a client the answer is empty stats, not an error.
  if (!_ready || !_sb) return done(FriendStats());
  QPointer<StudyWithMeService> self(this);
  _loadStatsPages(userId, true, std::make_shared<QMap<QString, DailyFocusEntry>>(), 0,
                  [self, userId, done](std::expected<QMap<QString, DailyFocusEntry>, QString> r) {
                    if (!self) return;
                    if (r) return done(FriendStats::fromDailyMap(*r, self->_now().date()));
                    qbLog(QStringLiteral("[swm] loadFriendStats full select failed, falling back to seconds-only: ") +
                          r.error());
                    // When the full select fails, a fresh seconds-only read starts from offset 0;
                    // a second failure gives empty stats.
                    self->_loadStatsPages(
                        userId, false, std::make_shared<QMap<QString, DailyFocusEntry>>(), 0,
                        [self, done](std::expected<QMap<QString, DailyFocusEntry>, QString> r) {
                          if (!self) return;
                          if (r) return done(FriendStats::fromDailyMap(*r, self->_now().date()));
                          qbLog(QStringLiteral("[swm] loadFriendStats legacy select failed: ") + r.error());
                          done(FriendStats());
                        });
                  });
}

// ---- published profiles ----

QString StudyWithMeService::_randomProfileCode(qint64 micros) {
  // The low 31 bits of micros times the constant seed an xorshift. Each of six rounds picks one
  // kAlphabet character by index 0 to 31, after "prof-". The same micros always give the same
  // code.
  const quint64 product = quint64(micros) * 0x9E3779B1ULL;
  qint64 x = qint64(product & 0x7FFFFFFFULL);
  QString code = QStringLiteral("prof-");
  for (int i = 0; i < 6; ++i) {
    x ^= qint64(quint64(x) << 13);
    x ^= x >> 17;
    x ^= qint64(quint64(x) << 5);
    // The remainder's sign follows x, so a remainder of -5 becomes index 5.
    const qint64 index = x % 32 < 0 ? -(x % 32) : x % 32;
    code += QLatin1Char(kAlphabet[index]);
  }
  return code;
}

// Codes come from the clock, so two calls in the same microsecond give the same code.
QString StudyWithMeService::_randomProfileCode() const { return _randomProfileCode(_nowMicros()); }

void StudyWithMeService::publishProfile(const QString& authorDisplayName, const FocusProfile& profile,
                                        SwmDone<QString> done) {
  if (!_sb) return done(std::unexpected(kNotInitialised));
  const QString id = _userId();
  if (!_ready || id.isEmpty()) return done(std::unexpected(QStringLiteral("Sign in to share a profile.")));
  Json terms = Json::array();
  for (const QString& t : profile.allowedTerms) terms.push_back(toStdString(t));
  Json row = Json::object();
  row["share_code"] = toStdString(_randomProfileCode());
  row["author_id"] = toStdString(id);
  row["author_display_name"] = toStdString(authorDisplayName);
  row["name"] = toStdString(profile.name);
  row["study_minutes"] = profile.studyMinutes;
  row["break_minutes"] = profile.breakMinutes;
  row["allowed_terms"] = std::move(terms);
  _sb->insert(QStringLiteral("shared_profiles"), row, QStringLiteral("share_code"), [done](BackendResult r) {
    if (!r) return done(std::unexpected(r.error()));
    const Json* first = firstRow(*r);
    const QString code = first ? textOf(*first, "share_code") : QString();
    // The code is read back from the inserted row; an answer without it counts as an error.
    if (code.isEmpty()) return done(std::unexpected(QStringLiteral("the backend did not return the share code")));
    done(code);
  });
}

void StudyWithMeService::unpublishProfile(const QString& code, SwmVoidDone done) {
  if (auto c = _client(); !c) return finish(done, c);
  const QString id = _userId();
  if (!_ready || id.isEmpty()) return finish(done);
  _sb->remove(QStringLiteral("shared_profiles"),
              PgQuery().eq(QStringLiteral("share_code"), code).eq(QStringLiteral("author_id"), id),
              [done](BackendResult r) { r ? finish(done) : finish(done, std::unexpected(r.error())); });
}

void StudyWithMeService::lookupProfileByCode(const QString& code,
                                             std::function<void(std::optional<SharedProfilePreview>)> done) {
  if (!_ready || !_sb) return done(std::nullopt);
  _sb->rpc(QStringLiteral("find_shared_profile_by_code"), Json{{"code", toStdString(code.trimmed())}},
           [done](BackendResult r) {
             if (!r) {
               qbLog(QStringLiteral("[swm] lookupProfileByCode failed: ") + r.error());
               return done(std::nullopt);
             }
             const Json* row = firstRow(*r);
             // A failure, a missing row or an unreadable preview each give nullopt; only the
             // failures are logged.
             if (!row) return done(std::nullopt);
             auto preview = SharedProfilePreview::fromJson(*row);
             if (!preview) {
               qbLog(QStringLiteral("[swm] lookupProfileByCode failed: ") + preview.error());
               return done(std::nullopt);
             }
             done(*preview);
           });
}
