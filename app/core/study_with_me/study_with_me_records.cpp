/*
 * Turns backend table rows, given as JSON objects, into the study-with-me records, using small
 * readers that return either a value or a one-line error naming the column. Each fromJson runs its
 * readers, reports the first failing one's error and otherwise fills defaults where optional
 * columns are null or absent. The swmread helpers read timestamps, numbers, avatar ids and
 * durations tolerantly, and FriendEdge and PeerSession derive online state and remaining time from
 * a given `now`. FriendStats folds a map of per-day focus counts, keyed by dayKey, into sums for
 * today, seven days, thirty days, all time and a streak.
 */
#include "core/study_with_me/study_with_me_records.h"

#include <QRegularExpression>
#include <cmath>

namespace {
// Fails when the column is absent, null or any non-string kind, with an error naming the column.
std::expected<QString, QString> requiredText(const Json& row, const char* key) {
  const Json* v = jsonField(row, key);
  if (!v || !v->is_string()) return std::unexpected(QStringLiteral("missing text column ") + QLatin1String(key));
  return toQString(v->get<std::string>());
}

// Text or null; another kind fails the row.
std::expected<std::optional<QString>, QString> optionalText(const Json& row, const char* key) {
  const Json* v = jsonField(row, key);
  // Absent and null both give an empty optional, which lets callers supply their default with
  // value_or; only a present non-string value fails.
  if (!v || v->is_null()) return std::optional<QString>();
  if (!v->is_string()) return std::unexpected(QStringLiteral("column ") + QLatin1String(key) + QStringLiteral(" is not text"));
  return std::optional<QString>(toQString(v->get<std::string>()));
}

// A string that parseInstant cannot read fails exactly like a missing column.
std::expected<QDateTime, QString> requiredInstant(const Json& row, const char* key) {
  const Json* v = jsonField(row, key);
  if (v && v->is_string())
    if (auto t = swmread::parseInstant(toQString(v->get<std::string>()))) return *t;
  return std::unexpected(QStringLiteral("unreadable time in column ") + QLatin1String(key));
}

// Never fails: an absent, non-string or unparseable value gives none.
std::optional<QDateTime> optionalInstant(const Json& row, const char* key) {
  const Json* v = jsonField(row, key);
  if (!v || !v->is_string()) return std::nullopt;
  return swmread::parseInstant(toQString(v->get<std::string>()));
}

// Any JSON number is accepted through swmread::number, so 12.9 reads as 12, while the string "12"
// fails.
std::expected<qint64, QString> requiredNumber(const Json& row, const char* key) {
  if (auto n = swmread::number(jsonField(row, key))) return *n;
  return std::unexpected(QStringLiteral("missing number column ") + QLatin1String(key));
}

// Only a real JSON true counts; the string "true" or the number 1 reads as false.
bool isJsonTrue(const Json* v) { return v && v->is_boolean() && v->get<bool>(); }
}  // namespace

QString presenceWord(PresenceMode mode) {
  return mode == PresenceMode::invisible ? QStringLiteral("invisible") : QStringLiteral("online");
}

PresenceMode presenceFromJson(const Json* value) {
  if (value && value->is_string()) {
    const std::string& word = value->get_ref<const std::string&>();
    if (word == "invisible" || word == "offline") return PresenceMode::invisible;
  }
  return PresenceMode::online;
}

namespace swmread {
std::optional<QDateTime> parseInstant(const QString& raw) {
  QString text = raw.trimmed();
  // Anything shorter than a "YYYY-MM-DD" date is refused before Qt sees it.
  if (text.size() < 10) return std::nullopt;
  // The database's own form: a blank between date and time and a short offset ("+00").
  if (text.size() > 10 && text[10] == QLatin1Char(' ')) text[10] = QLatin1Char('T');
  // A two-digit offset at the very end is widened, e.g. "…12:00:00+00" becomes "…12:00:00+00:00";
  // the length check keeps a bare 10-character date, which also ends in "-dd", from matching.
  static const QRegularExpression shortOffset(QStringLiteral("([+-]\\d\\d)$"));
  if (text.size() > 19 && shortOffset.match(text).hasMatch()) text += QStringLiteral(":00");
  // Fractions beyond milliseconds are cut: Qt reads at most three digits.
  static const QRegularExpression fraction(QStringLiteral("(\\.\\d{3})\\d+"));
  // Keeps the first three fraction digits, e.g. ".123456" becomes ".123".
  text.replace(fraction, QStringLiteral("\\1"));
  QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
  if (!t.isValid()) return std::nullopt;
  return t;
}

std::optional<qint64> number(const Json* value) {
  // Strings and booleans are not numbers here, so "5" or true give none.
  if (!value || !value->is_number()) return std::nullopt;
  if (value->is_number_integer()) {
    // An unsigned value above the qint64 maximum saturates instead of wrapping to a negative
    // number.
    if (value->is_number_unsigned() && value->get<quint64>() > quint64(std::numeric_limits<qint64>::max()))
      return std::numeric_limits<qint64>::max();
    return value->get<qint64>();
  }
  // Floating values are truncated toward zero: 3.9 gives 3 and -3.9 gives -3. NaN maps to 0, and
  // anything beyond ±9.2e18, infinities included, saturates so the cast below stays defined.
  const double d = std::trunc(value->get<double>());
  if (std::isnan(d)) return 0;
  if (d >= 9.2e18) return std::numeric_limits<qint64>::max();
  if (d <= -9.2e18) return std::numeric_limits<qint64>::min();
  return qint64(d);
}

std::optional<int> avatarId(const Json* value) {
  const auto n = number(value);
  // Truncation comes first, so 7.8 is accepted as 7, while 0, 51 or 0.5 give none.
  if (!n || *n < 1 || *n > 50) return std::nullopt;
  return int(*n);
}

// A negative duration becomes 0 and anything over a day becomes 86400.
qint64 safeDuration(qint64 seconds) { return std::clamp<qint64>(seconds, 0, kMaxDurationSeconds); }

QString isoUtc(const QDateTime& instant) { return instant.toUTC().toString(Qt::ISODateWithMs); }
}  // namespace swmread

// ---- MyProfile ----

std::expected<MyProfile, QString> MyProfile::fromJson(const Json& row) {
  MyProfile p;
  // id is required; display_name, share_code and status_text may be null, but a present non-text
  // value in any of them fails the row.
  auto id = requiredText(row, "id");
  if (!id) return std::unexpected(id.error());
  p.id = *id;
  auto name = optionalText(row, "display_name");
  auto code = optionalText(row, "share_code");
  auto status = optionalText(row, "status_text");
  if (!name) return std::unexpected(name.error());
  if (!code) return std::unexpected(code.error());
  if (!status) return std::unexpected(status.error());
  // A null name falls back to "Friend", a null share code and status to empty text.
  p.displayName = name->value_or(QStringLiteral("Friend"));
  p.shareCode = code->value_or(QString());
  p.statusText = status->value_or(QString());
  // Presence, avatar and privacy never fail the row: unreadable values take online, none and
  // false.
  p.presence = presenceFromJson(jsonField(row, "presence"));
  p.avatarId = swmread::avatarId(jsonField(row, "avatar_id"));
  p.statsPrivate = isJsonTrue(jsonField(row, "stats_private"));
  return p;
}

// Fields left unset in Changes keep their current value; clearAvatarId wins over a supplied
// avatarId.
MyProfile MyProfile::copyWith(const Changes& c) const {
  MyProfile p = *this;
  if (c.clearAvatarId) p.avatarId.reset();
  else if (c.avatarId) p.avatarId = c.avatarId;
  if (c.displayName) p.displayName = *c.displayName;
  if (c.presence) p.presence = *c.presence;
  if (c.statsPrivate) p.statsPrivate = *c.statsPrivate;
  if (c.statusText) p.statusText = *c.statusText;
  return p;
}

// ---- FriendEdge ----

std::expected<FriendEdge, QString> FriendEdge::fromJson(const Json& row, const QString& myId, const QDateTime& now) {
  FriendEdge e;
  // All three readers run before any check, and the error reported is user_a's first, then
  // user_b's, then requested_by's.
  auto a = requiredText(row, "user_a");
  auto b = requiredText(row, "user_b");
  auto by = requiredText(row, "requested_by");
  if (!a) return std::unexpected(a.error());
  if (!b) return std::unexpected(b.error());
  if (!by) return std::unexpected(by.error());
  e.userA = *a;
  e.userB = *b;
  e.requestedBy = *by;
  // A missing or unreadable requested_at takes `now`; a missing accepted_at stays none, which
  // isIncoming and the pending checks rely on.
  e.requestedAt = optionalInstant(row, "requested_at").value_or(now);
  e.acceptedAt = optionalInstant(row, "accepted_at");
  e.myId = myId;
  return e;
}

bool FriendEdge::effectiveOnlineAt(const QDateTime& now) const {
  // The default lastSeen at the epoch always reads offline; a lastSeen after `now` gives a
  // negative gap and reads online. Example: lastSeen 90 s before now is online, 120 s is not.
  return presence == PresenceMode::online && lastSeen.msecsTo(now) < 120 * 1000;
}

// ---- PeerSession ----

std::expected<PeerSession, QString> PeerSession::fromJson(const Json& row) {
  PeerSession s;
  auto user = requiredText(row, "user_id");
  auto started = requiredInstant(row, "started_at");
  auto duration = requiredNumber(row, "duration_seconds");
  auto mode = requiredText(row, "mode");
  auto profile = optionalText(row, "profile_name");
  // Errors are reported in column order, so a row missing both user_id and mode reports user_id.
  if (!user) return std::unexpected(user.error());
  if (!started) return std::unexpected(started.error());
  if (!duration) return std::unexpected(duration.error());
  if (!mode) return std::unexpected(mode.error());
  if (!profile) return std::unexpected(profile.error());
  s.userId = *user;
  s.startedAt = *started;
  s.durationSeconds = swmread::safeDuration(*duration);
  s.mode = *mode;
  // A null profile_name stays none here rather than taking a default.
  s.profileName = *profile;
  s.pausedAt = optionalInstant(row, "paused_at");
  const Json* allow = jsonField(row, "allow_join_requests");
  // Only an explicit false disables join requests; an absent, null or non-boolean value keeps them
  // allowed.
  s.allowJoinRequests = !(allow && allow->is_boolean() && !allow->get<bool>());
  // A missing or non-numeric guest_count reads 0, and a negative count is raised to 0.
  s.guestCount = std::max<qint64>(0, swmread::number(jsonField(row, "guest_count")).value_or(0));
  return s;
}

qint64 PeerSession::remainingAt(const QDateTime& now) const {
  // While paused the clock stops at pausedAt; otherwise it runs to `now`.
  const QDateTime until = pausedAt.value_or(now);
  const qint64 elapsed = startedAt.msecsTo(until) / 1000;  // truncated toward zero
  // Example: duration 1500 s, started 600.9 s before now, gives elapsed 600 and 900 remaining; a
  // start in the future gives negative elapsed, clamped back to the full 1500, and an overrun
  // gives 0.
  return std::clamp<qint64>(durationSeconds - elapsed, 0, durationSeconds);
}

// ---- SessionInvite ----

std::expected<SessionInvite, QString> SessionInvite::fromJson(const Json& row) {
  SessionInvite v;
  auto id = requiredText(row, "id");
  auto host = requiredText(row, "host_id");
  auto guest = requiredText(row, "guest_id");
  auto duration = requiredNumber(row, "duration_seconds");
  auto created = requiredInstant(row, "created_at");
  auto expires = requiredInstant(row, "expires_at");
  auto mode = optionalText(row, "mode");
  auto profile = optionalText(row, "profile_name");
  auto status = optionalText(row, "status");
  // id, host_id and guest_id are checked in that order before the other columns.
  for (const auto* r : {&id, &host, &guest})
    if (!*r) return std::unexpected(r->error());
  if (!duration) return std::unexpected(duration.error());
  if (!created) return std::unexpected(created.error());
  if (!expires) return std::unexpected(expires.error());
  if (!mode) return std::unexpected(mode.error());
  if (!profile) return std::unexpected(profile.error());
  // responded_at is not kept in the record, yet a non-null value that is not a readable time still
  // fails the row.
  if (const Json* responded = jsonField(row, "responded_at"); responded && !responded->is_null()) {
    if (!responded->is_string() || !swmread::parseInstant(toQString(responded->get<std::string>())))
      return std::unexpected(QStringLiteral("unreadable time in column responded_at"));
  }
  v.id = *id;
  v.hostId = *host;
  v.guestId = *guest;
  // A null status, a non-text status or an unknown word leaves the default pending.
  const QString word = status ? status->value_or(QString()) : QString();
  if (word == QLatin1String("accepted")) v.status = InviteStatus::accepted;
  else if (word == QLatin1String("declined")) v.status = InviteStatus::declined;
  else if (word == QLatin1String("cancelled")) v.status = InviteStatus::cancelled;
  else if (word == QLatin1String("expired")) v.status = InviteStatus::expired;
  v.durationSeconds = swmread::safeDuration(*duration);
  // A null mode counts as study; any other word, such as "break", sets isStudy to false.
  v.isStudy = mode->value_or(QStringLiteral("study")) == QLatin1String("study");
  v.isRequest = isJsonTrue(jsonField(row, "is_request"));
  // Both instants are stored in UTC.
  v.createdAt = created->toUTC();
  v.expiresAt = expires->toUTC();
  return v;
}

// ---- SharedProfilePreview ----

std::expected<SharedProfilePreview, QString> SharedProfilePreview::fromJson(const Json& row) {
  SharedProfilePreview p;
  // The three columns must be present as text but are not kept in the preview.
  for (const char* key : {"id", "share_code", "author_id"})
    if (auto t = requiredText(row, key); !t) return std::unexpected(t.error());
  auto author = optionalText(row, "author_display_name");
  auto name = optionalText(row, "name");
  auto study = requiredNumber(row, "study_minutes");
  auto brk = requiredNumber(row, "break_minutes");
  if (!author) return std::unexpected(author.error());
  if (!name) return std::unexpected(name.error());
  if (!study) return std::unexpected(study.error());
  if (!brk) return std::unexpected(brk.error());
  p.authorDisplayName = author->value_or(QStringLiteral("Friend"));
  p.name = name->value_or(QStringLiteral("Profile"));
  // Minutes are taken as read, without bounds; toLocalProfile is where the profile limits apply.
  p.studyMinutes = *study;
  p.breakMinutes = *brk;
  // A missing or non-array column leaves no terms; non-string and blank entries are skipped, and
  // kept terms are not trimmed.
  if (const Json* terms = jsonField(row, "allowed_terms"); terms && terms->is_array()) {
    for (const Json& t : *terms) {
      if (!t.is_string()) continue;
      const QString term = toQString(t.get<std::string>());
      if (!term.trimmed().isEmpty()) p.allowedTerms.append(term);
    }
  }
  return p;
}

FocusProfile SharedProfilePreview::toLocalProfile(qint64 nowMicros) const {
  FocusProfile profile;
  // The id is the caller's microsecond count as decimal text, so two calls with the same value
  // give the same id.
  profile.id = QString::number(nowMicros);
  profile.name = name;
  profile.studyMinutes = studyMinutes;
  profile.breakMinutes = breakMinutes;
  profile.allowedTerms = allowedTerms;
  return profile.withinLimits(QStringLiteral("Profile"));
}

// ---- statistics ----

FriendStats FriendStats::fromDailyMap(const QMap<QString, FocusCounts>& map, const QDate& today) {
  FriendStats s;
  // allTime sums every day in the map, including days after today and days older than thirty.
  for (const FocusCounts& e : map) s.allTime += e;
  // i counts days back from today: 0 is today, 29 the oldest day in the month sum, 0 to 6 the
  // week.
  for (int i = 0; i < 30; ++i) {
    const FocusCounts e = map.value(dayKey(today.addDays(-i)));
    s.month += e;
    if (i < 7) {
      s.week += e;
      // last7 runs oldest to newest: today lands in index 6 and six days ago in index 0.
      s.last7[6 - i] = e.seconds;
    }
  }
  s.today = map.value(dayKey(today));
  // Counts consecutive days with seconds above 0, ending today: a day with no focus today gives 0
  // even if yesterday had some.
  for (QDate d = today; map.value(dayKey(d)).seconds > 0; d = d.addDays(-1)) ++s.streak;
  s.daily = map;
  return s;
}
