#pragma once
// Records of the study-with-me backend: immutable values built from table rows by lenient
// readers, with their defaults and derived values.

#include <QDate>
#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>
#include <expected>
#include <optional>

#include "core/config/data_file.h"
#include "core/config/focus_config.h"
#include "core/engine/focus_counts.h"

enum class PresenceMode { online, invisible };
enum class InviteStatus { pending, accepted, declined, cancelled, expired };

QString presenceWord(PresenceMode mode);
// "invisible" and "offline" read as invisible, anything else (null included) as online.
PresenceMode presenceFromJson(const Json* value);

// Shared helpers of the readers.
namespace swmread {
// Longest phase a peer's row may announce; a longer one is read as this.
constexpr qint64 kMaxDurationSeconds = 24 * 3600;
std::optional<QDateTime> parseInstant(const QString& text);
// A JSON number truncated toward zero (saturating); none for anything else.
std::optional<qint64> number(const Json* value);
// 1..50 from any number (truncated); none for anything else or outside that range.
std::optional<int> avatarId(const Json* value);
// A duration read as 0..kMaxDurationSeconds.
qint64 safeDuration(qint64 seconds);
// The wire form of an instant: UTC ISO-8601 with milliseconds and "Z".
QString isoUtc(const QDateTime& instant);
}  // namespace swmread

struct MyProfile {
  QString id;
  QString displayName = QStringLiteral("Friend");
  QString shareCode;
  PresenceMode presence = PresenceMode::online;
  QString statusText;
  std::optional<int> avatarId;
  bool statsPrivate = false;

  struct Changes {
    std::optional<int> avatarId;
    bool clearAvatarId = false;
    std::optional<QString> displayName;
    std::optional<PresenceMode> presence;
    std::optional<bool> statsPrivate;
    std::optional<QString> statusText;
  };

  static std::expected<MyProfile, QString> fromJson(const Json& row);
  MyProfile copyWith(const Changes& changes) const;
  bool hasStatusText() const { return !statusText.trimmed().isEmpty(); }
  bool operator==(const MyProfile&) const = default;
};

struct FriendEdge {
  QString userA;
  QString userB;
  QString requestedBy;
  QDateTime requestedAt;
  std::optional<QDateTime> acceptedAt;
  QString myId;
  QString displayName = QStringLiteral("Friend");
  PresenceMode presence = PresenceMode::online;
  QString statusText;
  std::optional<int> avatarId;
  QDateTime lastSeen = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
  qint64 weekSeconds = 0;
  bool statsPrivate = false;
  // When the load that read this edge started (invalid for an edge built elsewhere): the
  // instant its presence is true of.
  QDateTime loadedAt;

  // Friendship columns only; `now` stands in for a missing requested_at.
  static std::expected<FriendEdge, QString> fromJson(const Json& row, const QString& myId,
                                                     const QDateTime& now = QDateTime::currentDateTime());
  QString otherId() const { return userA == myId ? userB : userA; }
  bool isIncoming() const { return !acceptedAt && requestedBy != myId; }
  bool isOutgoing() const { return requestedBy == myId; }
  bool effectiveOnlineAt(const QDateTime& now) const;
  bool operator==(const FriendEdge&) const = default;
};

struct PeerSession {
  QString userId;
  QDateTime startedAt;
  qint64 durationSeconds = 0;
  QString mode;
  std::optional<QString> profileName;
  std::optional<QDateTime> pausedAt;
  bool allowJoinRequests = true;
  qint64 guestCount = 0;

  static std::expected<PeerSession, QString> fromJson(const Json& row);
  bool isStudy() const { return mode == QLatin1String("study"); }
  qint64 remainingAt(const QDateTime& now) const;
  bool operator==(const PeerSession&) const = default;
};

struct SessionInvite {
  QString id;
  QString hostId;
  QString guestId;
  InviteStatus status = InviteStatus::pending;
  qint64 durationSeconds = 0;
  bool isStudy = true;
  bool isRequest = false;
  QDateTime createdAt;
  QDateTime expiresAt;

  static std::expected<SessionInvite, QString> fromJson(const Json& row);
  bool isStillFresh(const QDateTime& now) const { return status == InviteStatus::pending && now < expiresAt; }
  bool operator==(const SessionInvite&) const = default;
};

struct SharedProfilePreview {
  // What a profile taken from a stranger may hold (the profile editor's limits).
  static constexpr int kMaxNameLength = FocusProfile::kMaxNameLength;
  static constexpr qint64 kMaxMinutes = FocusProfile::kMaxMinutes;
  static constexpr int kMaxTerms = FocusProfile::kMaxTerms;
  static constexpr int kMaxTermLength = FocusProfile::kMaxTermLength;

  QString authorDisplayName = QStringLiteral("Friend");
  QString name = QStringLiteral("Profile");
  qint64 studyMinutes = 0;
  qint64 breakMinutes = 0;
  QStringList allowedTerms;

  static std::expected<SharedProfilePreview, QString> fromJson(const Json& row);
  // A new profile with id = `nowMicros` as decimal text and no share code, within the limits above.
  FocusProfile toLocalProfile(qint64 nowMicros = QDateTime::currentMSecsSinceEpoch() * 1000) const;
  bool operator==(const SharedProfilePreview&) const = default;
};

struct ShareCodeMatch {
  QString displayName = QStringLiteral("Friend");
  QString id;
  bool operator==(const ShareCodeMatch&) const = default;
};

// A user's focus history: sums over spans of days ending today, and the days as loaded (a
// missing day counts all zero).
struct FriendStats {
  FocusCounts today;
  FocusCounts week;
  FocusCounts month;
  FocusCounts allTime;
  qint64 streak = 0;
  QList<qint64> last7 = QList<qint64>(7, 0);
  QMap<QString, FocusCounts> daily;

  static FriendStats fromDailyMap(const QMap<QString, FocusCounts>& map, const QDate& today = QDate::currentDate());
  bool operator==(const FriendStats&) const = default;
};
