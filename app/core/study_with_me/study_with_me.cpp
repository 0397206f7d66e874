// The service's life: construction, sign-in and sign-out, hydration on each sign-in event, and
// keeping the published values current (realtime channels and the poll).
#include "core/study_with_me/study_with_me.h"

#include "core/base/diagnostics.h"
#include "core/study_with_me/study_with_me_rows.h"

using namespace swmrows;

// Only stores the options. Nothing reaches the backend until attachClient and markReady have been
// called.
StudyWithMeService::StudyWithMeService(Options options, QObject* parent)
    : QObject(parent), _options(std::move(options)) {}

StudyWithMeService::~StudyWithMeService() = default;

// Built with default options, so it uses the system clocks and the default retry and poll
// intervals.
StudyWithMeService& StudyWithMeService::instance() {
  // Lives until the process ends.
  static auto* service = new StudyWithMeService;
  return *service;
}

// A null client clears the backend and returns without any connections. A real client becomes a
// child of the service, so it is deleted with it, and its answeringAgain signal triggers
// _runDayCountsWrites.
void StudyWithMeService::attachClient(BackendClient* client) {
  _backend = client;
  if (!client) return;
  client->setParent(this);
  connect(client, &BackendClient::answeringAgain, this, &StudyWithMeService::_runDayCountsWrites);
}

QDateTime StudyWithMeService::_now() const {
  return _options.clock ? _options.clock() : QDateTime::currentDateTime();
}

// Without microsClock this comes from millisecond time, so the last three digits are always zero:
// 1700000000123 ms gives 1700000000123000.
qint64 StudyWithMeService::_nowMicros() const {
  return _options.microsClock ? _options.microsClock() : _now().toMSecsSinceEpoch() * 1000;
}

// Empty when no client is attached or nobody is signed in. Callers treat empty as signed out.
QString StudyWithMeService::_userId() const {
  if (!_backend || !_backend->currentSession()) return {};
  return _backend->currentSession()->userId;
}

// An empty id never counts as still signed in, so a load chain started while signed out stops at
// its first check.
bool StudyWithMeService::_stillSignedInAs(const QString& id) const { return !id.isEmpty() && _userId() == id; }

// _listening makes sure the auth signal is connected at most once, however often this is called.
// When a user is already signed in, `done` runs only after hydration finishes. Otherwise it runs
// immediately.
void StudyWithMeService::markReady(std::function<void()> done) {
  _ready = true;
  if (_backend && !_listening) {
    _listening = true;
    connect(_backend, &BackendClient::authStateChanged, this, &StudyWithMeService::_onAuthChange);
  }
  if (!_userId().isEmpty()) return _hydrateSignedInState(std::move(done));
  if (done) done();
}

void StudyWithMeService::requestSignInCode(const QString& email, SwmVoidDone done) {
  // Before markReady or without a client, this fails with an error instead of reaching the
  // backend.
  if (!_ready || !_backend) return finish(done, std::unexpected(QStringLiteral("Supabase not initialised")));
  _backend->signInWithOtp(email.trimmed(), done);
}

void StudyWithMeService::verifyOtp(const QString& email, const QString& code, SwmVoidDone done) {
  if (!_ready || !_backend) return finish(done, std::unexpected(QStringLiteral("Supabase not initialised")));
  _backend->verifyOtp(email.trimmed(), code.trimmed(), done);
}

void StudyWithMeService::signOut(SwmVoidDone done) {
  // Not ready or no client: finishes without an error, since there is no session to end.
  if (!_ready || !_backend) return finish(done);
  _backend->signOut(done);
}

// A token refresh or user update rehydrates completely, reloading every value and rebuilding the
// channels and timers. Events not listed here are ignored.
void StudyWithMeService::_onAuthChange(AuthEvent event) {
  switch (event) {
    case AuthEvent::signedIn:
    case AuthEvent::tokenRefreshed:
    case AuthEvent::userUpdated:
      // Another user signed in (in the other process): nothing of the previous one stays.
      if (me.value() && me.value()->id != _userId()) _clearSignedInState();
      _hydrateSignedInState({});
      break;
    case AuthEvent::signedOut:
      _clearSignedInState();
      break;
    default:
      break;
  }
}

// Channels and timers are torn down first, so no reload from an event or a poll tick can refill
// the lists after they are emptied.
void StudyWithMeService::_clearSignedInState() {
  _tearDownChannels();
  _lastAnnouncement.reset();
  me.set(nullptr);
  friends.set(qbEmptyList<FriendEdge>());
  peerSessions.set(qbEmptyList<PeerSession>());
}

// Loads the profile, the friends and the peers' sessions in turn. A failed load is only logged and
// the chain goes on. Channels, heartbeat and polling start only if the same user is still signed
// in at the end. Example: a sign-out during the friends load stops at the second check, and
// nothing is subscribed.
void StudyWithMeService::_hydrateSignedInState(std::function<void()> done) {
  const QString id = _userId();
  if (!_ready || id.isEmpty()) {
    if (done) done();
    return;
  }
  // A destroyed service makes every later callback return without calling `done`.
  QPointer<StudyWithMeService> self(this);
  _loadMyProfile(id, [self, id, done](std::expected<void, QString> r) {
    if (!self) return;
    if (!r) qbLog(QStringLiteral("[swm] _loadMyProfile failed: ") + r.error());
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
        self->_subscribeRealtime(id);
        self->_startHeartbeat(id);
        self->_startPolling(id);
        if (done) done();
      });
    });
  });
}

// When no row is found, this waits profileRetryMs and tries exactly once more. A second miss is
// logged and finishes without an error, leaving `me` unchanged.
void StudyWithMeService::_loadMyProfile(const QString& id, SwmVoidDone done, bool retried) {
  if (!_backendAttached(done)) return;
  QPointer<StudyWithMeService> self(this);
  _backend->select(QStringLiteral("profiles"),
              PgQuery()
                  .select(QStringLiteral("id,display_name,share_code,presence,status_text,avatar_id,stats_private"))
                  .eq(QStringLiteral("id"), id)
                  .limit(1),
              [self, id, done, retried](BackendResult r) {
                if (!self) return;
                if (!r) return finish(done, std::unexpected(r.error()));
                // Another user or no user now: the row is dropped, so `me` never shows an earlier
                // user's profile.
                if (!self->_stillSignedInAs(id)) return finish(done);
                const Json* row = firstRow(*r);
                if (!row) {
                  if (retried) {
                    qbLog(QStringLiteral("[swm] profile row never appeared for ") + id);
                    return finish(done);
                  }
                  // The timer is bound to the service, so a destroyed service cancels the retry.
                  QTimer::singleShot(self->_options.profileRetryMs, self, [self, id, done] {
                    if (self) self->_loadMyProfile(id, done, true);
                  });
                  return;
                }
                auto profile = MyProfile::fromJson(*row);
                // A row that does not parse is reported as an error, and `me` keeps its previous
                // value.
                if (!profile) return finish(done, std::unexpected(profile.error()));
                self->me.set(std::make_shared<const MyProfile>(*profile));
                finish(done);
              });
}

// Tearing down first prevents duplicate channels, but it also deletes the heartbeat and poll
// timers. That is why hydration starts them only after this call.
void StudyWithMeService::_subscribeRealtime(const QString& id) {
  _tearDownChannels();
  if (!_backend) return;
  struct ChannelPlan {
    const char* name;
    const char* table;
    const char* event;
  };
  // Four channels: every change to sessions, friendships and session_invites, and only updates to
  // profiles.
  static const ChannelPlan plans[] = {{"public:sessions", "sessions", "*"},
                               {"public:friendships", "friendships", "*"},
                               {"public:profiles", "profiles", "UPDATE"},
                               {"public:session_invites", "session_invites", "*"}};
  QPointer<StudyWithMeService> self(this);
  for (const ChannelPlan& plan : plans) {
    RealtimeChannel* channel = _backend->channel(QString::fromLatin1(plan.name));
    channel->onPostgresChanges(QString::fromLatin1(plan.event), QStringLiteral("public"),
                               QString::fromLatin1(plan.table));
    const QString table = QString::fromLatin1(plan.table);
    // The payload is not read: an event only brings the next reloads forward.
    connect(channel, &RealtimeChannel::postgresChange, this, [self, id, table](const Json&) {
      if (!self) return;
      auto ignore = [](std::expected<void, QString>) {};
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
    _channels.append(channel);
  }
  // Hydration itself never loads invites, so this first load fills them right after the lists were
  // emptied by the teardown.
  _loadInvites(id, [](std::expected<void, QString>) {});
}

// std::exchange empties _channels before removal begins. QPointer skips channels that are already
// destroyed. Clearing the invite lists here means a resubscribe shows none until _loadInvites
// answers.
void StudyWithMeService::_tearDownChannels() {
  for (const QPointer<RealtimeChannel>& channel : std::exchange(_channels, {}))
    if (channel && _backend) _backend->removeChannel(channel);
  incomingInvites.set(qbEmptyList<SessionInvite>());
  outgoingInvites.set(qbEmptyList<SessionInvite>());
  acceptedGuests.set(qbEmptyList<SessionInvite>());
  acceptedRequests.set(qbEmptyList<SessionInvite>());
  delete std::exchange(_heartbeatTimer, nullptr);
  delete std::exchange(_pollTimer, nullptr);
}

// Replaces any earlier timer, so only one poll runs. The timer is a child of the service, which
// makes capturing `this` hold for its whole life.
void StudyWithMeService::_startPolling(const QString& id) {
  delete std::exchange(_pollTimer, nullptr);
  _pollTimer = new QTimer(this);
  connect(_pollTimer, &QTimer::timeout, this, [this, id] { _refreshAll(id); });
  _pollTimer->start(_options.pollMs);
}

// Friends, then peers, then invites. Each stage stops if the service is gone or the user changed,
// while a failed load is only logged. The summary counts accepted friends online at `now`: 5
// friends, 3 of them accepted and 2 of those online, logs friends=5 online=2.
void StudyWithMeService::_refreshAll(const QString& id) {
  qbLog(QStringLiteral("[swm] poll tick \u2014 refreshing friends/peers/invites"));
  QPointer<StudyWithMeService> self(this);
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
