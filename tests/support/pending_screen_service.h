/*
 * Implements the screens' service for tests: the test sets each published value directly, and each
 * operation is held as a PendingCall until the test resolves or rejects it. Every operation goes
 * through _add, which appends a call record holding its arguments both as text and as std::any
 * values. _record or _recordWith then attaches a settle closure that turns the test's outcome into
 * the caller's expected result. pending finds the oldest unsettled call of an op, while last finds
 * the newest call in any state.
 */
#pragma once
// A screens' service whose published values the test sets and whose every operation stays
// pending until the test settles it:
//   fake.pending("sendFriendRequest").reject("duplicate key value");
//   fake.pending("lookupShareCode").resolve(ShareCodeMatch{"Ann", "u2"});
// Each call keeps its arguments, as values and as text ("FriendEdge" reads as its other id).

#include <gtest/gtest.h>

#include <QDateTime>
#include <any>
#include <deque>
#include <optional>
#include <vector>

#include "core/study_with_me/screen_service.h"

// One recorded operation: its name, each argument rendered by _text, the same arguments as
// std::any, and the closure that delivers the outcome to the caller's callback.
class PendingCall {
 public:
  QString op;
  QStringList args;
  // Kept beside `args` so arg<T>() can hand back the typed argument; the type must match what was
  // stored exactly, so a qint64 duration is not found when asked for as int.
  std::vector<std::any> values;

  template <class T>
  T arg(size_t i) const {
    // Returns the argument only when both the index and the exact stored type match. Otherwise the
    // test fails and a default T comes back, so the checks after it still run.
    if (i < values.size())
      if (const T* v = std::any_cast<T>(&values[i])) return *v;
    ADD_FAILURE() << op.toStdString() << ": no argument " << i << " of the asked type";
    return T();
  }
  bool settled() const { return _settled; }

  // Success; an operation with a result gets `value` (a default result without one).
  void resolve() { _finish(std::nullopt, {}); }
  // The value is wrapped in std::any and converted by _take only when delivered; resolving and
  // rejecting both pass through _finish.
  template <class T>
  void resolve(T value) {
    _finish(std::nullopt, std::any(std::move(value)));
  }
  void reject(const QString& error) { _finish(error, {}); }

 private:
  friend class PendingScreenService;
  // The first outcome wins. A second one only fails the test and never reaches the callback. A
  // call with no _settle closure is still marked settled.
  void _finish(std::optional<QString> error, std::any value) {
    if (_settled) {
      ADD_FAILURE() << op.toStdString() << " settled twice";
      return;
    }
    _settled = true;
    if (_settle) _settle(std::move(error), std::move(value));
  }
  // Set by the service right after _add; it receives either an error or a value that may be empty.
  std::function<void(std::optional<QString>, std::any)> _settle;
  bool _settled = false;
};

class PendingScreenService : public SwmScreenService {
 public:
  bool isReady = true;
  // Returned by now(); tests move it forward themselves.
  QDateTime clock = QDateTime::fromString(QStringLiteral("2026-03-10T12:00:00.000Z"), Qt::ISODateWithMs);

  // ---- published values
  void setMe(std::optional<MyProfile> profile) {
    // A missing profile is published as a null pointer rather than as an empty profile.
    _me.set(profile ? std::make_shared<const MyProfile>(*profile) : nullptr);
  }
  void setFriends(QList<FriendEdge> v) { _friends.set(std::make_shared<const QList<FriendEdge>>(std::move(v))); }
  void setPeerSessions(QList<PeerSession> v) {
    _peerSessions.set(std::make_shared<const QList<PeerSession>>(std::move(v)));
  }
  // Each setter replaces the published list with a new immutable shared copy.
  void setIncomingInvites(QList<SessionInvite> v) { _incoming.set(_list(std::move(v))); }
  void setOutgoingInvites(QList<SessionInvite> v) { _outgoing.set(_list(std::move(v))); }
  void setAcceptedGuests(QList<SessionInvite> v) { _guests.set(_list(std::move(v))); }
  void setAcceptedRequests(QList<SessionInvite> v) { _requests.set(_list(std::move(v))); }

  // ---- calls
  // The oldest unsettled call of `op` (a failure of the test when there is none).
  PendingCall& pending(const QString& op) {
    // Settled calls are skipped, so after one call is resolved, asking again yields the next
    // pending call of the same op, in call order.
    for (PendingCall& c : _calls)
      if (c.op == op && !c._settled) return c;
    ADD_FAILURE() << "no pending " << op.toStdString();
    // With nothing pending, the member placeholder is reset and marked settled, so a resolve or
    // reject on it fails the test through _finish and reaches no callback; each miss reuses the
    // same placeholder.
    _nothing = PendingCall();
    _nothing._settled = true;
    return _nothing;
  }
  // Unlike pending, a miss here does not fail the test.
  bool hasPending(const QString& op) const {
    for (const PendingCall& c : _calls)
      if (c.op == op && !c._settled) return true;
    return false;
  }
  // Every call so far, settled or not, in order.
  const std::deque<PendingCall>& calls() const { return _calls; }
  QStringList ops() const {
    QStringList out;
    for (const PendingCall& c : _calls) out.append(c.op);
    return out;
  }
  // Counts calls by name whatever their state: two settled setPresence calls and one pending give
  // 3.
  qsizetype count(const QString& op) const { return ops().count(op); }
  // The newest call of `op`.
  const PendingCall& last(const QString& op) const {
    // Walks back from the newest call. When no call of `op` exists, it fails the test and returns
    // a shared empty record.
    for (auto it = _calls.rbegin(); it != _calls.rend(); ++it)
      if (it->op == op) return *it;
    ADD_FAILURE() << "no call of " << op.toStdString();
    static const PendingCall none;
    return none;
  }

  // ---- the interface
  bool ready() const override { return isReady; }
  QBObservable<std::shared_ptr<const MyProfile>>& me() override { return _me; }
  QBObservable<QBList<FriendEdge>>& friends() override { return _friends; }
  QBObservable<QBList<PeerSession>>& peerSessions() override { return _peerSessions; }
  QBObservable<QBList<SessionInvite>>& incomingInvites() override { return _incoming; }
  QBObservable<QBList<SessionInvite>>& outgoingInvites() override { return _outgoing; }
  QBObservable<QBList<SessionInvite>>& acceptedGuests() override { return _guests; }
  QBObservable<QBList<SessionInvite>>& acceptedRequests() override { return _requests; }
  QDateTime now() const override { return clock; }

  void requestSignInCode(const QString& email, SwmVoidResult done) override {
    _record("requestSignInCode", std::move(done), email);
  }
  void verifyOtp(const QString& email, const QString& code, SwmVoidResult done) override {
    _record("verifyOtp", std::move(done), email, code);
  }
  // The sign-out steps run first, as on the live service.
  void signOut(SwmVoidResult done) override {
    // The call is recorded inside the continuation handed to runSignOutSteps, so signOut appears
    // in calls() only once those steps invoke it.
    runSignOutSteps([this, done = std::move(done)] { _record("signOut", done); });
  }
  void updateDisplayName(const QString& name, SwmVoidResult done) override {
    _record("updateDisplayName", std::move(done), name);
  }
  void setPresence(PresenceMode mode, SwmVoidResult done) override { _record("setPresence", std::move(done), mode); }
  void updateAvatarId(std::optional<int> avatarId, SwmVoidResult done) override {
    _record("updateAvatarId", std::move(done), avatarId);
  }
  void updateStatusText(const QString& text, SwmVoidResult done) override {
    _record("updateStatusText", std::move(done), text);
  }
  void setStatsPrivate(bool value, SwmVoidResult done) override { _record("setStatsPrivate", std::move(done), value); }
  void lookupShareCode(const QString& code, SwmResult<std::optional<ShareCodeMatch>> done) override {
    // Uses _recordWith because this op has a result: resolve(ShareCodeMatch{...}) is delivered
    // wrapped in the optional, and a plain resolve() delivers an empty optional.
    _recordWith("lookupShareCode", std::move(done), code);
  }
  void sendFriendRequest(const QString& otherId, SwmVoidResult done) override {
    _record("sendFriendRequest", std::move(done), otherId);
  }
  void acceptFriendRequest(const FriendEdge& edge, SwmVoidResult done) override {
    _record("acceptFriendRequest", std::move(done), edge);
  }
  void removeFriend(const FriendEdge& edge, SwmVoidResult done) override {
    _record("removeFriend", std::move(done), edge);
  }
  void loadFriendStats(const QString& userId, std::function<void(FriendStats)> done) override {
    // Built by hand because its callback takes FriendStats directly, with no error channel. A
    // reject only fails the test and still calls back with a default FriendStats.
    PendingCall& c = _add("loadFriendStats", userId);
    c._settle = [op = c.op, done = std::move(done)](std::optional<QString> error, std::any value) {
      if (error) ADD_FAILURE() << op.toStdString() << " cannot fail; resolve it with all-zero statistics";
      if (done) done(_take<FriendStats>(op, value));
    };
  }
  void broadcastSessionStart(bool allowJoinRequests, qint64 durationSeconds, const QString& mode,
                             const std::optional<QString>& profileName, const QDateTime& startedAt,
                             SwmVoidResult done) override {
    // Every argument is kept, startedAt appearing in `args` as ISO UTC text and profileName as
    // "none" when absent.
    _record("broadcastSessionStart", std::move(done), allowJoinRequests, durationSeconds, mode, profileName,
            startedAt);
  }
  void broadcastSessionPause(SwmVoidResult done) override { _record("broadcastSessionPause", std::move(done)); }
  void broadcastSessionEnd(bool cancelled, SwmVoidResult done) override {
    _record("broadcastSessionEnd", std::move(done), cancelled);
  }
  void setAllowJoinRequests(bool allow, SwmVoidResult done) override {
    _record("setAllowJoinRequests", std::move(done), allow);
  }
  void sendSessionInvites(qint64 durationSeconds, const QStringList& guestIds, bool isStudy,
                          const std::optional<QString>& profileName, SwmResult<QStringList> done) override {
    // Resolving with a QStringList delivers it as the result; a plain resolve() delivers an empty
    // list.
    _recordWith("sendSessionInvites", std::move(done), durationSeconds, guestIds, isStudy, profileName);
  }
  void sendJoinRequest(qint64 durationSeconds, const QString& hostId, bool isStudy,
                       const std::optional<QString>& profileName, SwmResult<std::optional<QString>> done) override {
    _recordWith("sendJoinRequest", std::move(done), durationSeconds, hostId, isStudy, profileName);
  }
  void respondToInvite(const QString& inviteId, bool accept, SwmVoidResult done) override {
    _record("respondToInvite", std::move(done), inviteId, accept);
  }
  void leaveAcceptedInvitesAsGuest(SwmVoidResult done) override {
    _record("leaveAcceptedInvitesAsGuest", std::move(done));
  }
  void sweepAcceptedGuestInvites(SwmVoidResult done) override { _record("sweepAcceptedGuestInvites", std::move(done)); }
  void endStaleSession(SwmVoidResult done) override { _record("endStaleSession", std::move(done)); }

 private:
  static QBList<SessionInvite> _list(QList<SessionInvite> v) {
    return std::make_shared<const QList<SessionInvite>>(std::move(v));
  }

  // These overloads decide how each argument reads in `args`; an argument type with no overload
  // here keeps _add from compiling.
  static QString _text(const QString& v) { return v; }
  static QString _text(bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); }
  static QString _text(qint64 v) { return QString::number(v); }
  static QString _text(PresenceMode v) { return presenceWord(v); }
  static QString _text(const std::optional<int>& v) { return v ? QString::number(*v) : QStringLiteral("none"); }
  static QString _text(const std::optional<QString>& v) { return v ? *v : QStringLiteral("none"); }
  static QString _text(const QStringList& v) { return v.join(QLatin1Char(',')); }
  static QString _text(const QDateTime& v) { return swmread::isoUtc(v); }
  // A friend edge is recorded only as the other user's id, so acceptFriendRequest and removeFriend
  // hold just that id in `args`.
  static QString _text(const FriendEdge& v) { return v.otherId(); }

  template <class... A>
  PendingCall& _add(const char* op, const A&... args) {
    // The two fold expressions append one text and one value per argument, in order, so args[i]
    // and values[i] describe the same parameter.
    PendingCall& c = _calls.emplace_back();
    c.op = QString::fromLatin1(op);
    (c.args.append(_text(args)), ...);
    (c.values.emplace_back(args), ...);
    return c;
  }

  // A result from what the test resolved with: the type itself, for an optional result also
  // its inner type (and text for an optional text), or the default without a value.
  template <class R>
  static R _take(const QString& op, const std::any& value) {
    // Tried in order: no value gives a default R, then an exact R, then for an optional R its
    // inner type, and for an optional QString also a C string, so resolve("u2") works for
    // std::optional<QString>.
    if (!value.has_value()) return R();
    if (const R* v = std::any_cast<R>(&value)) return *v;
    // The requires-expression is true only when R is exactly std::optional of its own value_type;
    // for an R without value_type it is false rather than a compile error.
    if constexpr (requires { requires std::is_same_v<R, std::optional<typename R::value_type>>; }) {
      using Inner = typename R::value_type;
      if (const Inner* v = std::any_cast<Inner>(&value)) return R(*v);
      if constexpr (std::is_same_v<Inner, QString>)
        if (const char* const* v = std::any_cast<const char*>(&value)) return R(QString::fromUtf8(*v));
    }
    // Any other type fails the test, and the callback gets a default R.
    ADD_FAILURE() << op.toStdString() << " resolved with a value of another type";
    return R();
  }

  template <class... A>
  void _record(const char* op, SwmVoidResult done, const A&... args) {
    PendingCall& c = _add(op, args...);
    c._settle = [op = c.op, done = std::move(done)](std::optional<QString> error, std::any value) {
      // A void op resolved with a value fails the test but still calls back with success.
      if (value.has_value()) ADD_FAILURE() << op.toStdString() << " has no result value";
      // A null callback still leaves the call settled; only the delivery is skipped.
      if (!done) return;
      if (error) done(std::unexpected(*error));
      else done({});
    };
  }
  template <class R, class... A>
  void _recordWith(const char* op, SwmResult<R> done, const A&... args) {
    PendingCall& c = _add(op, args...);
    c._settle = [op = c.op, done = std::move(done)](std::optional<QString> error, std::any value) {
      if (!done) return;
      // A rejection reaches the callback as std::unexpected carrying the test's text unchanged.
      if (error) done(std::unexpected(*error));
      else done(_take<R>(op, value));
    };
  }

  // No initial value is given here, unlike the lists below, which each start as qbEmptyList.
  QBObservable<std::shared_ptr<const MyProfile>> _me;
  QBObservable<QBList<FriendEdge>> _friends{qbEmptyList<FriendEdge>()};
  QBObservable<QBList<PeerSession>> _peerSessions{qbEmptyList<PeerSession>()};
  QBObservable<QBList<SessionInvite>> _incoming{qbEmptyList<SessionInvite>()};
  QBObservable<QBList<SessionInvite>> _outgoing{qbEmptyList<SessionInvite>()};
  QBObservable<QBList<SessionInvite>> _guests{qbEmptyList<SessionInvite>()};
  QBObservable<QBList<SessionInvite>> _requests{qbEmptyList<SessionInvite>()};
  // A deque, so references returned by pending and last stay valid while later calls are appended.
  std::deque<PendingCall> _calls;
  // The placeholder returned by pending when nothing matches; it is overwritten on every miss.
  PendingCall _nothing;
};
