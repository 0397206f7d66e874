#pragma once
// What the study-with-me screens show, computed from the service's published lists and a
// given instant: the friends panel's items and their order, the friend rows' texts, the
// avatar's initial and picture, text limits and small placement rules. No widgets here.

#include <QDateTime>
#include <QList>
#include <QPoint>
#include <QSet>
#include <QSize>
#include <QString>
#include <array>
#include <optional>

#include "core/base/text_cut.h"
#include "core/study_with_me/study_with_me_records.h"

namespace swmui {

// ---- text limits ----

constexpr int kMaxNameGraphemes = 24;
constexpr int kMaxStatusGraphemes = 80;

// The number of user-perceived characters of `text`.
int graphemeCount(const QString& text);
// The first `max` user-perceived characters of `text`.
QString limitGraphemes(const QString& text, int max);
using qbtext::cutUtf16;

// ---- avatars ----

constexpr int kAvatarCount = 50;

// "assets/avatars/avatars/NN-word.svg" for 1..50; empty for any other number.
QString avatarAssetPath(int n);
// The picture to draw for an avatar number; empty (draw the initial) for none or 1..50 missed.
QString avatarPicturePath(std::optional<int> avatarId);
// The first user-perceived character of the trimmed name, upper-cased when that stays one
// character ("ß" stays as it is); "?" for a blank name.
QString avatarInitial(const QString& displayName);
// Diameter of the presence dot of an avatar of `size` px.
double avatarDotDiameter(double size);

// ---- the studying-together indicator ----

// One person of a study group.
struct GroupSyncEntry {
  QString displayName;
  std::optional<int> avatarId;
  bool operator==(const GroupSyncEntry&) const = default;
};

constexpr int kGroupSyncMaxVisible = 5;
// "3 friends studying together, timers synced".
QString groupSyncLabel(qsizetype entries);
// Width of the overlapping avatars and the "+n" chip; 0 for no entries.
int groupSyncStackWidth(qsizetype entries, int maxVisible = kGroupSyncMaxVisible);

// ---- friends panel ----

enum class PanelStatus { studying, onBreak, idle, offline };
constexpr std::array<PanelStatus, 4> kPanelStatuses{PanelStatus::studying, PanelStatus::onBreak, PanelStatus::idle,
                                                    PanelStatus::offline};

struct FriendItem {
  FriendEdge friendEdge;
  PanelStatus status = PanelStatus::offline;
  QString activity;                  // line under the name while studying or on a break
  std::optional<QString> remaining;  // studying and onBreak
  std::optional<QString> lastSeen;   // idle and offline
  qint64 endsAtMs = 0;               // 0 for idle and offline
  qint64 extra = 0;                  // group size or guest count; 0 for none
};

// The user's own study group: the host this window follows, and the guests it hosts.
struct MyGroup {
  std::optional<QString> syncedHostId;
  QSet<QString> myGuestIds;
  // Members counted with the user; 0 when the user is in no group.
  qint64 size() const;
  bool contains(const QString& userId) const;
};

// One item per accepted friend, in the service's order, as of `now`.
QList<FriendItem> computeItems(const QList<FriendEdge>& friends, const QList<PeerSession>& sessions,
                               const QDateTime& now, const MyGroup& group = {});

// The items of each status in panel order: running ones by end, soonest first; the others by
// last seen, most recent first. Indexed by PanelStatus.
using FriendGroups = std::array<QList<FriendItem>, 4>;
FriendGroups groupItems(const QList<FriendItem>& items);

// The first session of `userId` with time left (paused or not), for the friend menu.
std::optional<PeerSession> liveSessionOf(const QList<PeerSession>& sessions, const QString& userId,
                                         const QDateTime& now);

// Second line of a panel row and the text of a collapsed avatar's tooltip.
QString panelRowSubtitle(const FriendItem& item);
QString collapsedTooltip(const FriendItem& item);
// How many avatars the collapsed strip shows of a status before its "+n" circle.
int collapsedLimit(PanelStatus status);

// The panel's own line: name, status line and presence of the signed-in user (or signed out).
struct MeHeader {
  enum class Pip { online, invisible, none };
  QString name;
  QString statusLine;
  Pip pip = Pip::none;
  bool showSwitch = false;
  bool switchOn = false;
};
MeHeader meHeader(const std::optional<MyProfile>& me);

// ---- formats ----

QString formatRemaining(qint64 seconds);
QString formatLastSeen(qint64 seconds);
QString formatWeeklyDuration(qint64 seconds);

// Second line of a friendship in the friends manager. A friend who keeps statistics private
// reads "Friend": the week's time is part of the history they hide.
QString friendRowSubtitle(const FriendEdge& edge);

// ---- friend statistics ----

// Minutes of a day's seconds, halves away from zero.
qint64 dayMinutes(qint64 seconds);
// Level 0..4 of a friend's day on the heat map.
int friendHeatLevel(qint64 minutes);

// ---- friend context menu ----

constexpr int kMenuWidth = 160;
constexpr int kMenuItemHeight = 40;
constexpr int kMenuMargin = 8;
// Top-left corner of a menu of `items` opened at `pointer` inside a layer of `layer`; none
// while the layer has no size.
std::optional<QPoint> placeMenu(QPoint pointer, QSize layer, int items);

}  // namespace swmui
