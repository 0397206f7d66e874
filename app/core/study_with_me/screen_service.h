#pragma once
// What the study-with-me screens see of the service: its published values and the operations
// they call, each finishing through a callback. The screens hold no data of their own; they
// listen to these values and redraw. LiveScreenService forwards to StudyWithMeService; tests use
// a fake whose calls stay pending until the test settles them.

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "core/base/qb_observable.h"
#include "core/study_with_me/study_with_me_records.h"

class StudyWithMeService;

template <class T>
using SwmResult = std::function<void(std::expected<T, QString>)>;
using SwmVoidResult = std::function<void(std::expected<void, QString>)>;

class SwmScreenService {
 public:
  virtual ~SwmScreenService() = default;

  // Published values. Screens listen and read; only the service stores into them.
  // False until the backend client is set up; while false the screens show nothing of it.
  virtual bool ready() const = 0;
  virtual QBObservable<std::shared_ptr<const MyProfile>>& me() = 0;
  virtual QBObservable<QBList<FriendEdge>>& friends() = 0;
  virtual QBObservable<QBList<PeerSession>>& peerSessions() = 0;
  virtual QBObservable<QBList<SessionInvite>>& incomingInvites() = 0;
  virtual QBObservable<QBList<SessionInvite>>& outgoingInvites() = 0;
  virtual QBObservable<QBList<SessionInvite>>& acceptedGuests() = 0;
  // The user's own join requests that their hosts accepted.
  virtual QBObservable<QBList<SessionInvite>>& acceptedRequests() = 0;
  // The instant the screens compute remaining times and last-seen texts from (UTC).
  virtual QDateTime now() const = 0;

  // Sign-in by e-mailed code.
  virtual void requestSignInCode(const QString& email, SwmVoidResult done) = 0;
  virtual void verifyOtp(const QString& email, const QString& code, SwmVoidResult done) = 0;
  // Runs the sign-out steps first, while still signed in.
  virtual void signOut(SwmVoidResult done) = 0;
  // A step that must run while the user is still signed in, before any sign-out goes ahead
  // (leaving a group); it calls its argument once done, also when its requests failed. Gives the
  // id for removeSignOutStep.
  int addSignOutStep(std::function<void(std::function<void()>)> step);
  void removeSignOutStep(int id);

  // Own profile.
  virtual void updateDisplayName(const QString& name, SwmVoidResult done) = 0;
  virtual void setPresence(PresenceMode mode, SwmVoidResult done) = 0;
  // None clears the avatar.
  virtual void updateAvatarId(std::optional<int> avatarId, SwmVoidResult done) = 0;
  virtual void updateStatusText(const QString& text, SwmVoidResult done) = 0;
  virtual void setStatsPrivate(bool value, SwmVoidResult done) = 0;

  // Friendships.
  virtual void lookupShareCode(const QString& code, SwmResult<std::optional<ShareCodeMatch>> done) = 0;
  virtual void sendFriendRequest(const QString& otherId, SwmVoidResult done) = 0;
  virtual void acceptFriendRequest(const FriendEdge& edge, SwmVoidResult done) = 0;
  virtual void removeFriend(const FriendEdge& edge, SwmVoidResult done) = 0;
  // Never fails: all zero when the statistics cannot be read.
  virtual void loadFriendStats(const QString& userId, std::function<void(FriendStats)> done) = 0;

  // Shared sessions, invites and join requests.
  virtual void broadcastSessionStart(bool allowJoinRequests, qint64 durationSeconds, const QString& mode,
                                     const std::optional<QString>& profileName, const QDateTime& startedAt,
                                     SwmVoidResult done) = 0;
  virtual void broadcastSessionPause(SwmVoidResult done) = 0;
  virtual void broadcastSessionEnd(bool cancelled, SwmVoidResult done) = 0;
  virtual void setAllowJoinRequests(bool allow, SwmVoidResult done) = 0;
  // The ids of the invites made.
  virtual void sendSessionInvites(qint64 durationSeconds, const QStringList& guestIds, bool isStudy,
                                  const std::optional<QString>& profileName, SwmResult<QStringList> done) = 0;
  // The id of the request made, or none.
  virtual void sendJoinRequest(qint64 durationSeconds, const QString& hostId, bool isStudy,
                               const std::optional<QString>& profileName,
                               SwmResult<std::optional<QString>> done) = 0;
  virtual void respondToInvite(const QString& inviteId, bool accept, SwmVoidResult done) = 0;
  virtual void leaveAcceptedInvitesAsGuest(SwmVoidResult done) = 0;
  virtual void sweepAcceptedGuestInvites(SwmVoidResult done) = 0;
  // Ends the user's session row if it is still active (left by a program that was killed).
  virtual void endStaleSession(SwmVoidResult done) = 0;

 protected:
  // Runs every sign-out step, one after the other, then `then`.
  void runSignOutSteps(std::function<void()> then);

 private:
  struct SignOutStep {
    int id;
    std::function<void(std::function<void()>)> run;
  };
  static void _runSteps(std::shared_ptr<QList<SignOutStep>> steps, std::function<void()> then);
  QList<SignOutStep> _signOutSteps;
  int _nextSignOutStep = 0;
};

// StudyWithMeService seen through the screens' interface.
class LiveScreenService : public SwmScreenService {
 public:
  // `clock` gives now(); the system clock when empty.
  explicit LiveScreenService(StudyWithMeService& service, std::function<QDateTime()> clock = {});

  bool ready() const override;
  QBObservable<std::shared_ptr<const MyProfile>>& me() override;
  QBObservable<QBList<FriendEdge>>& friends() override;
  QBObservable<QBList<PeerSession>>& peerSessions() override;
  QBObservable<QBList<SessionInvite>>& incomingInvites() override;
  QBObservable<QBList<SessionInvite>>& outgoingInvites() override;
  QBObservable<QBList<SessionInvite>>& acceptedGuests() override;
  QBObservable<QBList<SessionInvite>>& acceptedRequests() override;
  QDateTime now() const override;

  void requestSignInCode(const QString& email, SwmVoidResult done) override;
  void verifyOtp(const QString& email, const QString& code, SwmVoidResult done) override;
  void signOut(SwmVoidResult done) override;
  void updateDisplayName(const QString& name, SwmVoidResult done) override;
  void setPresence(PresenceMode mode, SwmVoidResult done) override;
  void updateAvatarId(std::optional<int> avatarId, SwmVoidResult done) override;
  void updateStatusText(const QString& text, SwmVoidResult done) override;
  void setStatsPrivate(bool value, SwmVoidResult done) override;
  void lookupShareCode(const QString& code, SwmResult<std::optional<ShareCodeMatch>> done) override;
  void sendFriendRequest(const QString& otherId, SwmVoidResult done) override;
  void acceptFriendRequest(const FriendEdge& edge, SwmVoidResult done) override;
  void removeFriend(const FriendEdge& edge, SwmVoidResult done) override;
  void loadFriendStats(const QString& userId, std::function<void(FriendStats)> done) override;
  void broadcastSessionStart(bool allowJoinRequests, qint64 durationSeconds, const QString& mode,
                             const std::optional<QString>& profileName, const QDateTime& startedAt,
                             SwmVoidResult done) override;
  void broadcastSessionPause(SwmVoidResult done) override;
  void broadcastSessionEnd(bool cancelled, SwmVoidResult done) override;
  void setAllowJoinRequests(bool allow, SwmVoidResult done) override;
  void sendSessionInvites(qint64 durationSeconds, const QStringList& guestIds, bool isStudy,
                          const std::optional<QString>& profileName, SwmResult<QStringList> done) override;
  void sendJoinRequest(qint64 durationSeconds, const QString& hostId, bool isStudy,
                       const std::optional<QString>& profileName, SwmResult<std::optional<QString>> done) override;
  void respondToInvite(const QString& inviteId, bool accept, SwmVoidResult done) override;
  void leaveAcceptedInvitesAsGuest(SwmVoidResult done) override;
  void sweepAcceptedGuestInvites(SwmVoidResult done) override;
  void endStaleSession(SwmVoidResult done) override;

 private:
  StudyWithMeService& _service;
  std::function<QDateTime()> _clock;
};

// `fn` made safe for a view that may be gone when the answer comes: the returned callable does
// nothing once `context` has been destroyed.
template <class F>
auto swmGuarded(QObject* context, F fn) {
  return [context = QPointer<QObject>(context), fn = std::move(fn)](auto&&... args) mutable {
    if (context) fn(std::forward<decltype(args)>(args)...);
  };
}
