/*
 * Computes what the study-with-me screens show from the service's friend and session lists and a
 * given instant. It covers grapheme-aware text limits, avatar paths and initials, and the
 * studying-together label and width. computeItems builds one FriendItem per accepted friend from
 * live sessions and the user's group, groupItems buckets and sorts them by status, and
 * panelRowSubtitle and collapsedTooltip turn one item into text. Every function is free of state,
 * so passing the same `now` to each call keeps remaining times, online state and sort order
 * consistent.
 */
#include "core/study_with_me/friends_model.h"

#include <QHash>
#include <QTextBoundaryFinder>
#include <algorithm>

namespace swmui {
namespace {

// computeItems uses this both as the label it forces for group members and as a session label it
// recognises.
const QString kInStudyGroup = QStringLiteral("in a study group");

// Ends of the first `max` graphemes (or of all of them) in UTF-16 units.
qsizetype graphemeEnd(const QString& text, int max) {
  // Each boundary after the start ends one more grapheme. For "ab" with max 1 the first boundary
  // is 1, giving "a". With fewer than max graphemes the loop runs out and the whole text's length
  // is returned.
  if (max <= 0) return 0;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  int seen = 0;
  qsizetype pos = 0;
  while ((pos = finder.toNextBoundary()) != -1) {
    if (++seen == max) return pos;
  }
  return text.size();
}

QString firstGrapheme(const QString& text) { return text.left(graphemeEnd(text, 1)); }

qint64 remainingSeconds(const PeerSession& s, const QDateTime& now) { return s.remainingAt(now); }

}  // namespace

// ---- text limits ----

int graphemeCount(const QString& text) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  int n = 0;
  while (finder.toNextBoundary() != -1) ++n;
  // The finder reports the end of the text as a boundary even for an empty text.
  return text.isEmpty() ? 0 : n;
}

QString limitGraphemes(const QString& text, int max) { return text.left(graphemeEnd(text, max)); }

// ---- avatars ----

QString avatarAssetPath(int n) {
  // Sized by kAvatarCount so the word list and the accepted range stay in step; number n picks
  // word n-1.
  static const char* const kWords[kAvatarCount] = {
      "happy",     "party",    "cool",       "sad",         "beard",       "coffee",     "flower",
      "brushing-teeth",        "popsicle",   "love",        "beauty",      "cold",       "scientific",
      "robot",     "super-hero", "devil",    "chef",        "sleep",       "excersice",  "detective",
      "bubbles",   "ghost",    "astronaut",  "think",       "selfie",      "sick",       "angry",
      "surprised", "laughing", "phone-call", "rain",        "angel",       "eat",        "read",
      "computer",  "music",    "shower",     "cry",         "zombie",      "pirat",      "sleepless",
      "confused",  "fighter",  "beer",       "warm",        "fear",        "idea",       "dance",
      "draw",      "doctor"};
  if (n < 1 || n > kAvatarCount) return {};
  // Two digits, zero-padded: 7 gives "assets/avatars/avatars/07-flower.svg".
  return QStringLiteral("assets/avatars/avatars/%1-%2.svg")
      .arg(n, 2, 10, QLatin1Char('0'))
      .arg(QLatin1String(kWords[n - 1]));
}

QString avatarPicturePath(std::optional<int> avatarId) { return avatarId ? avatarAssetPath(*avatarId) : QString(); }

QString avatarInitial(const QString& displayName) {
  // Trimmed first so a leading blank never becomes the initial.
  const QString first = firstGrapheme(displayName.trimmed());
  if (first.isEmpty()) return QStringLiteral("?");
  const QString upper = first.toUpper();
  // Upper-casing can turn one grapheme into several; counting the result keeps the original
  // character in that case.
  return graphemeCount(upper) == 1 ? upper : first;
}

// A share of 32% of the avatar size, held between 8 and 14 px: size 30 gives 9.6, and size 60
// would give 19.2, capped at 14.
double avatarDotDiameter(double size) { return std::clamp(0.32 * size, 8.0, 14.0); }

// ---- the studying-together indicator ----

QString groupSyncLabel(qsizetype entries) {
  return QStringLiteral("%1 %2 studying together, timers synced")
      .arg(entries)
      .arg(entries == 1 ? QStringLiteral("friend") : QStringLiteral("friends"));
}

int groupSyncStackWidth(qsizetype entries, int maxVisible) {
  const qsizetype shown = std::min<qsizetype>(entries, maxVisible);
  // The "+n" chip adds one circle, and only when some entries are hidden.
  const qsizetype circles = shown + (entries > shown ? 1 : 0);
  // The first circle is 18 px wide and each further one adds 11 because they overlap. Seven
  // entries with 5 visible make 6 circles: 11*5+18 = 73.
  return circles <= 0 ? 0 : int(11 * (circles - 1) + 18);
}

// ---- friends panel ----

qint64 MyGroup::size() const {
  // Following a host counts the user and the host besides the guests, so following with no guests
  // of one's own gives 2. Hosting counts only the user plus the guests.
  if (syncedHostId) return myGuestIds.size() + 2;
  return myGuestIds.isEmpty() ? 0 : myGuestIds.size() + 1;
}

bool MyGroup::contains(const QString& userId) const {
  return (syncedHostId && *syncedHostId == userId) || myGuestIds.contains(userId);
}

QList<FriendItem> computeItems(const QList<FriendEdge>& friends, const QList<PeerSession>& sessions,
                               const QDateTime& now, const MyGroup& group) {
  // Only sessions with time left count. QHash::insert replaces, so of two live sessions of one
  // user the later in the list is kept.
  QHash<QString, PeerSession> live;
  for (const PeerSession& s : sessions) {
    if (remainingSeconds(s, now) > 0) live.insert(s.userId, s);
  }
  const qint64 groupSize = group.size();
  QList<FriendItem> items;
  for (const FriendEdge& f : friends) {
    // Pending friendships never appear in the panel.
    if (!f.acceptedAt) continue;
    const QString other = f.otherId();
    const auto found = live.constFind(other);
    const PeerSession* session = found == live.cend() ? nullptr : &found.value();
    const bool online = f.effectiveOnlineAt(now);
    QString label = session ? session->profileName.value_or(QString()).trimmed() : QString();
    const bool inMyGroup = group.contains(other);
    // The study-group label wins for a member of the user's group, for a friend hosting guests, or
    // for a friend whose session already says so. Otherwise a blank session label falls back to
    // the friend's status text.
    if (inMyGroup || (session && session->guestCount > 0) || label == kInStudyGroup) {
      label = kInStudyGroup;
    } else if (label.isEmpty()) {
      label = f.statusText.trimmed();
    }
    FriendItem item;
    item.friendEdge = f;
    item.activity = label;
    // A member of the user's group shows the whole group size; any other friend with a session
    // shows its own guest count. For example, a member of a group of 3 shows "+3".
    if (inMyGroup && groupSize > 0) {
      item.extra = groupSize;
    } else if (session) {
      item.extra = session->guestCount;
    }
    // A paused session counts as none here: status comes from presence alone and no remaining time
    // or end is set.
    if (!session || session->pausedAt) {
      item.status = online ? PanelStatus::idle : PanelStatus::offline;
      item.lastSeen = online ? QStringLiteral("just now") : formatLastSeen(f.lastSeen.secsTo(now));
    } else {
      item.status = session->isStudy() ? PanelStatus::studying : PanelStatus::onBreak;
      const qint64 r = remainingSeconds(*session, now);
      item.remaining = formatRemaining(r);
      // The end is derived from the same `now` as the remaining time, so items computed together
      // sort consistently.
      item.endsAtMs = now.toMSecsSinceEpoch() + r * 1000;
    }
    items.append(std::move(item));
  }
  return items;
}

FriendGroups groupItems(const QList<FriendItem>& items) {
  FriendGroups groups;
  // PanelStatus values index the array directly, which matches the order of kPanelStatuses.
  for (const FriendItem& item : items) groups[size_t(item.status)].append(item);
  for (PanelStatus status : kPanelStatuses) {
    auto& list = groups[size_t(status)];
    if (status == PanelStatus::studying || status == PanelStatus::onBreak) {
      // A stable sort keeps the service's order among equal ends.
      std::stable_sort(list.begin(), list.end(), [](const FriendItem& a, const FriendItem& b) {
        return a.endsAtMs < b.endsAtMs;
      });
    } else {
      std::stable_sort(list.begin(), list.end(), [](const FriendItem& a, const FriendItem& b) {
        // The newest lastSeen comes first.
        return a.friendEdge.lastSeen > b.friendEdge.lastSeen;
      });
    }
  }
  return groups;
}

std::optional<PeerSession> liveSessionOf(const QList<PeerSession>& sessions, const QString& userId,
                                         const QDateTime& now) {
  for (const PeerSession& s : sessions) {
    // The first live match in list order is returned, paused or not, whereas computeItems keeps
    // the last one.
    if (s.userId == userId && remainingSeconds(s, now) > 0) return s;
  }
  return std::nullopt;
}

QString panelRowSubtitle(const FriendItem& item) {
  auto running = [&](const QString& fallback) {
    QString line = item.activity.isEmpty() ? fallback : item.activity;
    // An extra of 0 adds nothing; an activity "Maths" with extra 2 gives "Maths · +2".
    if (item.extra >= 1) line += QStringLiteral(" · +%1").arg(item.extra);
    return line;
  };
  switch (item.status) {
    case PanelStatus::studying: return running(QStringLiteral("studying"));
    case PanelStatus::onBreak: return running(QStringLiteral("break"));
    case PanelStatus::idle: return QStringLiteral("online");
    case PanelStatus::offline: return QStringLiteral("offline · ") + item.lastSeen.value_or(QString());
  }
  return {};
}

QString collapsedTooltip(const FriendItem& item) {
  QStringList parts{item.friendEdge.displayName};
  if (!item.activity.isEmpty()) parts << item.activity;
  switch (item.status) {
    case PanelStatus::studying:
    case PanelStatus::onBreak: parts << item.remaining.value_or(QString()) + QStringLiteral(" left"); break;
    case PanelStatus::idle: parts << QStringLiteral("online"); break;
    case PanelStatus::offline: parts << QStringLiteral("offline · ") + item.lastSeen.value_or(QString()); break;
  }
  return parts.join(QStringLiteral(" · "));
}

int collapsedLimit(PanelStatus status) { return status == PanelStatus::studying ? 4 : 2; }

MeHeader meHeader(const std::optional<MyProfile>& me) {
  MeHeader h;
  if (!me) {
    h.name = QStringLiteral("Sign in");
    h.statusLine = QStringLiteral("Tap \"Manage friends\" to sign in");
    return h;
  }
  const bool online = me->presence == PresenceMode::online;
  // A blank name shows as "You"; a non-blank one is shown untrimmed.
  h.name = me->displayName.trimmed().isEmpty() ? QStringLiteral("You") : me->displayName;
  h.statusLine = me->hasStatusText() ? me->statusText
                                     : (online ? QStringLiteral("Online") : QStringLiteral("Invisible"));
  h.pip = online ? MeHeader::Pip::online : MeHeader::Pip::invisible;
  h.showSwitch = true;
  h.switchOn = online;
  return h;
}

// ---- formats ----

QString formatRemaining(qint64 seconds) {
  // Under a second gives "0m", under a minute gives seconds, and under an hour gives truncated
  // minutes. Otherwise it gives hours plus leftover minutes: 3720 gives "1h 2m" and 7200 gives
  // "2h".
  if (seconds < 1) return QStringLiteral("0m");
  if (seconds < 60) return QStringLiteral("%1s").arg(seconds);
  const qint64 m = seconds / 60;
  if (m < 60) return QStringLiteral("%1m").arg(m);
  const qint64 h = seconds / 3600;
  const qint64 r = m % 60;
  return r == 0 ? QStringLiteral("%1h").arg(h) : QStringLiteral("%1h %2m").arg(h).arg(r);
}

QString formatLastSeen(qint64 seconds) {
  // A negative difference, such as a lastSeen after `now`, also reads "just now".
  if (seconds < 60) return QStringLiteral("just now");
  const qint64 minutes = seconds / 60;
  if (minutes < 60) return QStringLiteral("%1m ago").arg(minutes);
  const qint64 hours = minutes / 60;
  if (hours < 24) return QStringLiteral("%1h ago").arg(hours);
  const qint64 days = hours / 24;
  // From 24 to 47 hours reads "yesterday"; 50 hours gives "2d ago".
  return days == 1 ? QStringLiteral("yesterday") : QStringLiteral("%1d ago").arg(days);
}

QString formatWeeklyDuration(qint64 seconds) {
  // dayMinutes rounds first, so 29 seconds give "0 min", 89 give "1 min" and 90 give "2 min".
  const qint64 m = dayMinutes(seconds);
  if (m == 0) return QStringLiteral("0 min");
  if (m < 60) return QStringLiteral("%1 min").arg(m);
  const qint64 h = m / 60;
  const qint64 r = m % 60;
  return r == 0 ? QStringLiteral("%1h").arg(h) : QStringLiteral("%1h %2m").arg(h).arg(r);
}

QString friendRowSubtitle(const FriendEdge& edge) {
  if (!edge.acceptedAt) {
    return edge.isIncoming() ? QStringLiteral("Wants to be friends") : QStringLiteral("Pending — waiting for them");
  }
  // Under one second this week also reads "Friend".
  if (edge.statsPrivate || edge.weekSeconds < 1) return QStringLiteral("Friend");
  return formatWeeklyDuration(edge.weekSeconds) + QStringLiteral(" this week");
}

// ---- friend statistics ----

qint64 dayMinutes(qint64 seconds) {
  // Integer halves away from zero; exact for every qint64.
  const qint64 whole = seconds / 60;
  // Division truncates toward zero and the remainder keeps the dividend's sign. So -90 gives whole
  // -1 and rest -30, rounding to -2, while 89 gives 1.
  const qint64 rest = seconds % 60;
  if (rest >= 30) return whole + 1;
  if (rest <= -30) return whole - 1;
  return whole;
}

int friendHeatLevel(qint64 minutes) {
  // Checked from the top: 45 minutes is level 3, 14 is level 1, and zero or less is level 0.
  if (minutes >= 90) return 4;
  if (minutes >= 45) return 3;
  if (minutes >= 15) return 2;
  if (minutes >= 1) return 1;
  return 0;
}

// ---- friend context menu ----

std::optional<QPoint> placeMenu(QPoint pointer, QSize layer, int items) {
  if (layer.width() <= 0 || layer.height() <= 0) return std::nullopt;
  // Keeps the menu kMenuMargin inside the right edge; the left margin wins when the layer is too
  // narrow. With width 300 and pointer x 250: min(250, 132) = 132.
  const int left = std::max(kMenuMargin, std::min(pointer.x(), layer.width() - kMenuWidth - kMenuMargin));
  // The height grows with the item count: 3 items take 120 px, so in a layer 400 high the top is
  // at most 272.
  const int top =
      std::max(kMenuMargin, std::min(pointer.y(), layer.height() - kMenuItemHeight * items - kMenuMargin));
  return QPoint(left, top);
}

}  // namespace swmui
