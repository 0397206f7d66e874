#pragma once
// Group study of one window. As a guest it follows a host: after an accepted invite, every
// change of the peers' sessions or of the friends rewrites this window's timer from the host's
// announced session, so the runtime-state file carries the host's countdown to the other
// window too. As a host it invites friends, takes join requests and ends the session for
// everyone; it also asks a friend to join theirs. Widget-free: the screen shows what it
// publishes and gives it a toast.

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <expected>
#include <functional>
#include <optional>

#include "core/config/focus_config.h"
#include "core/engine/timer_mode.h"
#include "core/study_with_me/friends_model.h"
#include "core/study_with_me/study_with_me_records.h"

class FocusEngine;
class SwmScreenService;

namespace groupsync {

// The profile name of every session a guest announces.
inline const QString kGuestProfileName = QStringLiteral("in a study group");

// Whole minutes of `seconds`, rounded up.
qint64 minutesUp(qint64 seconds);
// "focus" or "break".
QString phaseWord(bool isStudy);

// What the banner shows of the newest fresh invite or join request addressed to this user.
struct BannerContent {
  SessionInvite invite;
  QString name;  // the other party's display name, or "A friend"
  std::optional<int> avatarId;
  QString eyebrow;
  QString line;
  bool operator==(const BannerContent&) const = default;
};
std::optional<BannerContent> bannerContent(const QList<SessionInvite>& incoming, const QList<FriendEdge>& friends,
                                           const QDateTime& now);

// What the invite dialog offers, fixed when it opens: the time left of a running phase, or the
// whole phase of a stopped one.
struct InviteOffer {
  qint64 durationSeconds = 0;
  bool isStudy = true;
  bool running = false;
  std::optional<QString> profileName;

  qint64 minutes() const { return minutesUp(durationSeconds); }
  QString explanation() const;
  bool operator==(const InviteOffer&) const = default;
};
InviteOffer inviteOffer(TimerMode mode, bool running, qint64 remaining, const FocusConfig& config);

// The friends the dialog lists (accepted, not yet a guest), online first, then by name in
// lower case; or the toast that says why there is nobody.
std::expected<QList<FriendEdge>, QString> invitees(const QList<FriendEdge>& friends,
                                                   const QList<SessionInvite>& guests, const QDateTime& now);
// "Nobody selected", "1 friend selected", "3 friends selected".
QString selectionText(qsizetype selected);
// The toast after sending: the error, nothing sent, or the number of invites.
QString inviteResultText(const std::expected<QStringList, QString>& sent);

// The host's group in the header: every accepted guest (in the list's order) whose session has
// time left and who is a friend.
QList<swmui::GroupSyncEntry> hostGroup(const QList<SessionInvite>& guests, const QList<PeerSession>& peers,
                                       const QList<FriendEdge>& friends, const QDateTime& now);
// A guest's group: the host first, then every other friend whose session, with at least 1 s
// left, is a guest's; none when the host is no friend (the header then shows a plain pill).
std::optional<QList<swmui::GroupSyncEntry>> guestGroup(const QString& hostId, const QList<PeerSession>& peers,
                                                       const QList<FriendEdge>& friends, const QDateTime& now);

// The waiting dialog's texts for the host's name ("host" when none).
struct WaitingTexts {
  QString eyebrow, title, body;
};
WaitingTexts waitingTexts(const QString& hostName);

}  // namespace groupsync

class GroupSync : public QObject {
  Q_OBJECT
 public:
  // `engine` and `service` outlive this object; `toast` shows one line.
  GroupSync(FocusEngine& engine, SwmScreenService& service, std::function<void(const QString&)> toast,
            QObject* parent = nullptr);
  ~GroupSync() override;

  // The host this window follows as a guest; none when it follows nobody.
  const std::optional<QString>& hostId() const { return _hostId; }
  bool following() const { return _hostId.has_value(); }
  const std::optional<QString>& hostName() const { return _hostName; }
  bool hostSeen() const { return _hostSeen; }
  // The host's phase length while following.
  std::optional<qint64> sessionSeconds() const { return _sessionSeconds; }
  // The host's choice "Open session", announced with every own start.
  bool allowJoinRequests() const { return _allowJoinRequests; }

  // The banner's buttons. Accepting a join request keeps the timer; accepting an invite makes
  // this window the host's guest, waiting until the host's session shows (a guest leaves the
  // group it follows first). An answer the backend refuses (an expired invite) is told in the
  // toast and changes nothing more.
  void accept(const groupsync::BannerContent& banner);
  void decline(const SessionInvite& invite);
  // Follows the host's announced session (the listener of the peers' sessions and friends).
  void followHost();
  // Back to this window's own stopped study phase; the toast names `reason` and the host.
  void unhook(const QString& reason);
  // "End session for everyone". Signing out does it too, first, for a host with guests; a guest
  // who signs out leaves its group first.
  void endHostSession();
  // Asks the friend of `edge` to let this user join `session`; once the friend accepts, this
  // window follows them as it does after an accepted invite.
  void askToJoin(const FriendEdge& edge, const PeerSession& session);
  // The window closes: a guest ends its announcement and leaves its group, a host ends its
  // announced session. `done` runs once that has been sent (or failed).
  void windowClosing(std::function<void()> done);
  // Sends the invite dialog's invites; `done` gets the toast once they are sent, unless this
  // object is gone by then.
  void sendInvites(const groupsync::InviteOffer& offer, const QStringList& guestIds, bool open,
                   std::function<void(const QString&)> done);
  // The waiting dialog of a guest whose host's phase ended closes when this window no longer
  // follows or the host's session has time left again.
  bool waitingOver() const;

 Q_SIGNALS:
  // Following started or stopped (the screen rebuilds its buttons and indicators).
  void changed();

 private:
  const PeerSession* _hostSession() const;
  // Becomes the guest of `hostId` with the phase the invite or request names.
  void _startFollowing(const SessionInvite& invite, const QString& hostName);
  // Follows the host who accepted this window's join request.
  void _followAcceptedRequest();
  // A session row of the signed-in user that no program of this user announces now (the
  // program was killed, or the machine lost power) is ended once per user.
  void _endStaleAnnouncement();
  // Clears the following state; true when this window followed a host.
  bool _stopFollowing();
  // Ends this guest's announcement and its place in any group on the backend; `done` runs once
  // both have been answered (or failed).
  void _leaveOnBackend(std::function<void()> done);
  // The step before a sign-out: what leaving the group takes while still signed in.
  void _leaveBeforeSignOut(std::function<void()> next);
  // Ends the announced session and sweeps the guests' invites; `then` runs after the sweep.
  void _endForEveryone(std::function<void()> then);
  // Announces the guest's session unless it is what was announced last: the guest's own row
  // change reloads the peers' sessions, which would announce again, without end while paused.
  void _announce(qint64 durationSeconds, const QString& mode, const QDateTime& startedAt, bool paused);

  FocusEngine& _engine;
  SwmScreenService& _service;
  std::function<void(const QString&)> _toast;
  std::optional<QString> _hostId, _hostName;
  bool _hostSeen = false;
  bool _ending = false;  // an end for everyone runs
  std::optional<qint64> _sessionSeconds;
  bool _allowJoinRequests = true;
  struct Announced {
    qint64 durationSeconds;
    QString mode;
    QDateTime startedAt;
    bool paused;
    bool operator==(const Announced&) const = default;
  };
  std::optional<Announced> _announced;
  struct AskedRequest {
    QString id, hostName;
  };
  std::optional<AskedRequest> _asked;  // the join request this window sent last
  QString _staleEndedFor;  // the user whose stale announcement was ended
  int _peersListener = 0, _friendsListener = 0, _requestsListener = 0, _meListener = 0, _signOutStep = 0;
};
