#pragma once
// The study-with-me service: the process's client of the shared backend. It signs the user in
// by e-mailed code, publishes the user's profile, friends, peers' sessions and invites as
// observable values, keeps them current (realtime channels, a heartbeat every 60 s, a poll
// every 25 s) and carries out the profile, friendship, session, invite, daily-focus and
// published-profile operations. Its sources go by subject: study_with_me.cpp (life and sign-in),
// _profile (own profile and presence), _friends, _sessions (shared sessions and invites), _stats
// (daily focus, friend statistics and published profiles).

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

#include "core/backend/backend_client.h"
#include "core/base/qb_observable.h"
#include "core/config/focus_config.h"
#include "core/study_with_me/study_with_me_records.h"

template <class T>
using SwmDone = std::function<void(std::expected<T, QString>)>;
using SwmVoidDone = std::function<void(std::expected<void, QString>)>;

struct StudyWithMeOptions {
  std::function<QDateTime()> clock;     // now; the system clock when empty
  std::function<qint64()> microsClock;  // epoch microseconds (profile codes)
  int heartbeatMs = 60000;
  int pollMs = 25000;
  int profileRetryMs = 400;
};

class StudyWithMeService : public QObject {
  Q_OBJECT
 public:
  using Options = StudyWithMeOptions;

  explicit StudyWithMeService(QObject* parent = nullptr) : StudyWithMeService(Options(), parent) {}
  explicit StudyWithMeService(Options options, QObject* parent = nullptr);
  ~StudyWithMeService() override;

  // The service of this process.
  static StudyWithMeService& instance();

  // Takes the initialised backend client (owned from now on); before markReady.
  void attachClient(BackendClient* client);
  BackendClient* client() const { return _backend; }

  bool ready() const { return _ready; }
  // Sets ready, follows the client's sign-in events and, with a stored session, hydrates;
  // `done` runs when that has finished.
  void markReady(std::function<void()> done);

  QBObservable<std::shared_ptr<const MyProfile>> me;
  QBObservable<QBList<FriendEdge>> friends{qbEmptyList<FriendEdge>()};
  QBObservable<QBList<PeerSession>> peerSessions{qbEmptyList<PeerSession>()};
  QBObservable<QBList<SessionInvite>> incomingInvites{qbEmptyList<SessionInvite>()};
  QBObservable<QBList<SessionInvite>> outgoingInvites{qbEmptyList<SessionInvite>()};
  QBObservable<QBList<SessionInvite>> acceptedGuests{qbEmptyList<SessionInvite>()};
  // The user's own join requests that their hosts accepted, newest first (last 2 hours).
  QBObservable<QBList<SessionInvite>> acceptedRequests{qbEmptyList<SessionInvite>()};

  // Sign-in: the backend e-mails a one-time code, which verifyOtp exchanges for a session.
  void requestSignInCode(const QString& email, SwmVoidDone done);
  void verifyOtp(const QString& email, const QString& code, SwmVoidDone done);
  void signOut(SwmVoidDone done);

  // Own profile, share codes and friendships.
  void updateDisplayName(const QString& name, SwmVoidDone done);
  void setPresence(PresenceMode mode, SwmVoidDone done);
  void updateAvatarId(std::optional<int> avatarId, SwmVoidDone done);
  void updateStatusText(const QString& text, SwmVoidDone done);
  void setStatsPrivate(bool value, SwmVoidDone done);
  void lookupShareCode(const QString& code, SwmDone<std::optional<ShareCodeMatch>> done);
  void sendFriendRequest(const QString& otherId, SwmVoidDone done);
  void acceptFriendRequest(const FriendEdge& edge, SwmVoidDone done);
  void removeFriend(const FriendEdge& edge, SwmVoidDone done);

  // Shared sessions, invites and join requests.
  void broadcastSessionStart(bool allowJoinRequests, qint64 durationSeconds, const QString& mode,
                             const std::optional<QString>& profileName, const QDateTime& startedAt,
                             SwmVoidDone done = {});
  void broadcastSessionPause(SwmVoidDone done = {});
  void broadcastSessionEnd(bool cancelled, SwmVoidDone done = {});
  void setAllowJoinRequests(bool allow, SwmVoidDone done = {});
  void sendSessionInvites(qint64 durationSeconds, const QStringList& guestIds, bool isStudy,
                          const std::optional<QString>& profileName, SwmDone<QStringList> done);
  void sendJoinRequest(qint64 durationSeconds, const QString& hostId, bool isStudy,
                       const std::optional<QString>& profileName, SwmDone<std::optional<QString>> done);
  // Fails when the backend takes no answer (the invite expired, was withdrawn, ...).
  void respondToInvite(const QString& inviteId, bool accept, SwmVoidDone done = {});
  void leaveAcceptedInvitesAsGuest(SwmVoidDone done = {});
  void sweepAcceptedGuestInvites(SwmVoidDone done = {});
  // Cancels the user's session row if it is still active; no row is no failure.
  void endStaleSession(SwmVoidDone done = {});

  // Daily focus, friend statistics and published profiles.
  // Adds a finished phase's counts to today's row. Writes go one at a time, in call order; one
  // that got no answer (no connection, a timeout) is sent again once the backend answers, and
  // `done` runs when it is written, refused, or waiting for that.
  void addDayCounts(const FocusCounts& counts, SwmVoidDone done = {});
  void loadFriendStats(const QString& userId, std::function<void(FriendStats)> done);
  void publishProfile(const QString& authorDisplayName, const FocusProfile& profile, SwmDone<QString> done);
  void unpublishProfile(const QString& code, SwmVoidDone done);
  void lookupProfileByCode(const QString& code, std::function<void(std::optional<SharedProfilePreview>)> done);

  // "prof-" and six characters from a generator seeded by `micros`.
  static QString randomProfileCode(qint64 micros);

  // Rows per page of the friend statistics read.
  static constexpr int kStatsPageRows = 1000;

 private:
  struct Announcement {
    bool allowJoinRequests;
    qint64 durationSeconds;
    QString mode;
    std::optional<QString> profileName;
    QDateTime startedAt;
    bool operator==(const Announcement&) const = default;
  };

  QDateTime _now() const;
  qint64 _nowMicros() const;
  QString _userId() const;  // empty while nobody is signed in
  bool _stillSignedInAs(const QString& id) const;
  QString _randomProfileCode() const;

  // False, after failing `done`, while no backend client is attached.
  template <class T>
  bool _backendAttached(const SwmDone<T>& done) const {
    if (_backend) return true;
    if (done) done(std::unexpected(QStringLiteral("Supabase client not initialised")));
    return false;
  }
  // What an operation needs besides a backend client. The profile and friendship operations
  // run before markReady; the others wait for it.
  enum class Requires { signIn, readyAndSignIn };
  // The guard of the operations on the signed-in user: the user's id, or empty once `done` has
  // been completed, with the missing client's error or else with `refused`.
  template <class T>
  QString _signedInUser(const SwmDone<T>& done, Requires need = Requires::readyAndSignIn,
                        std::type_identity_t<std::expected<T, QString>> refused = {}) const {
    if (!_backendAttached(done)) return {};
    QString id = _userId();
    if (!id.isEmpty() && (_ready || need == Requires::signIn)) return id;
    if (done) done(std::move(refused));
    return {};
  }

  void _onAuthChange(AuthEvent event);
  void _clearSignedInState();
  void _hydrateSignedInState(std::function<void()> done);
  void _loadMyProfile(const QString& id, SwmVoidDone done, bool retried = false);
  void _loadFriends(const QString& id, SwmVoidDone done);
  void _reloadFriendsAndPeers(const QString& id, SwmVoidDone done);
  quint64 _friendsLoads = 0;  // counts friend loads; only the newest publishes
  void _loadPeerSessions(const QString& id, SwmVoidDone done);
  void _loadInvites(const QString& id, SwmVoidDone done);
  void _syncGuestCountToSession(const QString& id, qint64 count);
  void _subscribeRealtime(const QString& id);
  void _tearDownChannels();
  void _startHeartbeat(const QString& id);
  void _postHeartbeat(const QString& id);
  void _startPolling(const QString& id);
  void _refreshAll(const QString& id);
  void _updateProfile(const QString& id, Json patch, MyProfile::Changes changes, SwmVoidDone done);
  void _updateInvites(const PgQuery& filter, Json patch, SwmVoidDone done);
  void _cancelAcceptedInvites(const QString& side, const QString& failureLine, SwmVoidDone done);
  void _updateOwnSession(Json patch, const PgQuery& filter, bool requireRow, const QString& failureLine,
                         SwmVoidDone done);
  // `write` sends one request and calls its argument when the answer is in; `done` follows.
  void _queueSessionWrite(std::function<void(std::function<void()>)> write, SwmVoidDone done);
  void _runNextSessionWrite();
  struct DayCountsWrite {
    QString userId, date;
    FocusCounts counts;
    bool full = true;         // false: the seconds alone, for an older backend
    std::optional<Json> row;  // the row as first built; sent again as it is
    bool waiting = false;     // got no answer; waits for the backend
    SwmVoidDone done;
  };
  void _runDayCountsWrites();
  // Builds the row from the stored one (once) and upserts it; `done` also gets whether the
  // backend answered.
  void _upsertDailyFocusRow(std::shared_ptr<DayCountsWrite> write,
                            std::function<void(std::expected<void, QString>, bool answered)> done);
  void _loadStatsPages(const QString& userId, bool full, std::shared_ptr<QMap<QString, FocusCounts>> map,
                       int offset, SwmDone<QMap<QString, FocusCounts>> done);

  Options _options;
  bool _ready = false;
  bool _listening = false;
  QPointer<BackendClient> _backend;
  QList<QPointer<RealtimeChannel>> _channels;
  QTimer* _heartbeatTimer = nullptr;
  QTimer* _pollTimer = nullptr;
  std::optional<Announcement> _lastAnnouncement;
  struct SessionWrite {
    std::function<void(std::function<void()>)> write;
    SwmVoidDone done;
  };
  QList<SessionWrite> _sessionWrites;
  bool _sessionWriteBusy = false;
  QList<std::shared_ptr<DayCountsWrite>> _dayCountsWrites;
  bool _dayCountsBusy = false;
};
