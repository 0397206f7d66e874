// The study-with-me screens' model: panel items at a fixed instant, their order, the row
// texts, formats, avatars, text limits and menu placement.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <set>
#include <string>

#include "core/study_with_me/friends_model.h"

using namespace swmui;

namespace {
// Every time in these tests is an offset back from this one UTC instant, so texts such as "3m ago"
// and the end instants come out the same on each run.
const QDateTime kNow = QDateTime::fromString(QStringLiteral("2026-03-01T12:00:00.000Z"), Qt::ISODateWithMs);
QDateTime ago(qint64 seconds) { return kNow.addSecs(-seconds); }

// An accepted friendship with "me", requested three days ago and accepted two days ago. The
// display name is the id in upper case, which is why tooltips read "A", "B" and "C". The default
// last-seen of 10 s reads as "just now".
FriendEdge friendOf(const QString& other, qint64 lastSeenAgo = 10, PresenceMode presence = PresenceMode::online) {
  FriendEdge f;
  f.myId = QStringLiteral("me");
  f.userA = QStringLiteral("me");
  f.userB = other;
  f.requestedBy = QStringLiteral("me");
  f.requestedAt = ago(86400 * 3);
  f.acceptedAt = ago(86400 * 2);
  f.displayName = other.toUpper();
  f.presence = presence;
  f.lastSeen = ago(lastSeenAgo);
  return f;
}

// A session begun startedAgo seconds before kNow that runs for length seconds. The time left is
// length minus startedAgo.
PeerSession sessionOf(const QString& user, qint64 startedAgo, qint64 length, const char* mode = "study") {
  PeerSession s;
  s.userId = user;
  s.startedAt = ago(startedAgo);
  s.durationSeconds = length;
  s.mode = QString::fromLatin1(mode);
  return s;
}

// Throws rather than returning a reference when no item matches, so a missing friend fails the
// test instead of reading a dangling item.
const FriendItem& itemOf(const QList<FriendItem>& items, const QString& other) {
  for (const FriendItem& i : items)
    if (i.friendEdge.otherId() == other) return i;
  throw std::runtime_error("no item");
}
}  // namespace

TEST(FriendItems, StatusRemainingAndLastSeenAtAFixedInstant) {
  struct Case {
    const char* name;
    FriendEdge edge;
    std::optional<PeerSession> session;
    PanelStatus status;
    std::optional<QString> remaining;
    std::optional<QString> lastSeen;
    QString subtitle;
  };
  // Started 600 s ago and paused 300 s ago. The case below expects it to show as idle, with no
  // time left and no profile name.
  PeerSession paused = sessionOf(QStringLiteral("p"), 600, 1500);
  paused.pausedAt = ago(300);
  paused.profileName = QStringLiteral("Bio");
  // A break 60 s into 600 s leaves 540 s, which shows as "9m". The padded profile name is expected
  // back trimmed.
  PeerSession named = sessionOf(QStringLiteral("n"), 60, 600, "break");
  named.profileName = QStringLiteral("  Tea  ");
  FriendEdge withStatus = friendOf(QStringLiteral("t"));
  // The padded status text is expected trimmed, and it is used because this session has no profile
  // name.
  withStatus.statusText = QStringLiteral(" Anki cards ");
  // Remaining times: 1500 − 600 = 900 s gives "15m", and 40 − 10 = 30 s gives "30s". The finished
  // session ended 100 s ago (700 − 600), so the friend is idle. An online friend last seen 180 s
  // ago is already offline. A last-seen at the epoch is 20513 days and 12 hours before kNow, and
  // the half day is dropped.
  const Case cases[] = {
      {"25 min block started 10 min ago", friendOf(QStringLiteral("s")), sessionOf(QStringLiteral("s"), 600, 1500),
       PanelStatus::studying, QStringLiteral("15m"), {}, QStringLiteral("studying")},
      {"break with a profile name", friendOf(QStringLiteral("n")), named, PanelStatus::onBreak,
       QStringLiteral("9m"), {}, QStringLiteral("Tea")},
      {"status text when no profile name", withStatus, sessionOf(QStringLiteral("t"), 10, 40),
       PanelStatus::studying, QStringLiteral("30s"), {}, QStringLiteral("Anki cards")},
      {"paused session is idle, name hidden", friendOf(QStringLiteral("p")), paused, PanelStatus::idle, {},
       QStringLiteral("just now"), QStringLiteral("online")},
      {"finished session is ignored", friendOf(QStringLiteral("f")), sessionOf(QStringLiteral("f"), 700, 600),
       PanelStatus::idle, {}, QStringLiteral("just now"), QStringLiteral("online")},
      {"online but seen 3 min ago", friendOf(QStringLiteral("o"), 180), {}, PanelStatus::offline, {},
       QStringLiteral("3m ago"), QStringLiteral("offline · 3m ago")},
      {"invisible", friendOf(QStringLiteral("i"), 5, PresenceMode::invisible), {}, PanelStatus::offline, {},
       QStringLiteral("just now"), QStringLiteral("offline · just now")},
      {"never seen", friendOf(QStringLiteral("e"), kNow.toSecsSinceEpoch()), {}, PanelStatus::offline, {},
       QStringLiteral("20513d ago"), QStringLiteral("offline · 20513d ago")},
  };
  // Each case holds one friend and at most that friend's session, so exactly one item comes back.
  for (const Case& c : cases) {
    QList<PeerSession> sessions;
    if (c.session) sessions << *c.session;
    const auto items = computeItems({c.edge}, sessions, kNow);
    ASSERT_EQ(items.size(), 1) << c.name;
    const FriendItem& item = items.front();
    EXPECT_EQ(item.status, c.status) << c.name;
    EXPECT_EQ(item.remaining, c.remaining) << c.name;
    EXPECT_EQ(item.lastSeen, c.lastSeen) << c.name;
    EXPECT_EQ(panelRowSubtitle(item), c.subtitle) << c.name;
    // endsAtMs stays zero exactly when no remaining text is shown, and is set otherwise.
    EXPECT_EQ(item.endsAtMs == 0, !c.remaining) << c.name;
  }
}

// A friendship with no acceptedAt yields no item. Both of a's sessions start at kNow, and the one
// later in the list (a 120 s break) is the one used.
TEST(FriendItems, PendingFriendsAreLeftOutAndLaterSessionsWin) {
  FriendEdge pending = friendOf(QStringLiteral("q"));
  pending.acceptedAt.reset();
  const QList<PeerSession> sessions{sessionOf(QStringLiteral("a"), 0, 3000), sessionOf(QStringLiteral("a"), 0, 120, "break")};
  const auto items = computeItems({pending, friendOf(QStringLiteral("a"))}, sessions, kNow);
  ASSERT_EQ(items.size(), 1);
  EXPECT_EQ(items[0].status, PanelStatus::onBreak);
  EXPECT_EQ(items[0].remaining, "2m");
  // The end instant is kNow plus the break length, in milliseconds.
  EXPECT_EQ(items[0].endsAtMs, kNow.toMSecsSinceEpoch() + 120'000);
}

TEST(FriendItems, StudyGroupLabelAndExtra) {
  struct Case {
    const char* name;
    MyGroup group;
    qint64 guestCount;
    QString profile;
    QString subtitle;
  };
  const QString g = QStringLiteral("g");
  const Case cases[] = {
      {"my guest while I host two", {{}, {g, QStringLiteral("h")}}, 0, {}, QStringLiteral("in a study group · +3")},
      {"the host I follow, alone", {g, {}}, 0, QStringLiteral("Law"), QStringLiteral("in a study group · +2")},
      {"a friend hosting others", {}, 2, QStringLiteral("Law"), QStringLiteral("in a study group · +2")},
      {"a guest announcing", {}, 0, QStringLiteral("in a study group"), QStringLiteral("in a study group")},
      {"not in any group", {{}, {QStringLiteral("x")}}, 0, QStringLiteral("Law"), QStringLiteral("Law")},
  };
  for (const Case& c : cases) {
    PeerSession s = sessionOf(g, 0, 600);
    s.guestCount = c.guestCount;
    if (!c.profile.isEmpty()) s.profileName = c.profile;
    // The group is the fourth argument. The other tests leave it out.
    const auto items = computeItems({friendOf(g)}, {s}, kNow, c.group);
    EXPECT_EQ(panelRowSubtitle(items.at(0)), c.subtitle) << c.name;
  }
  // A paused host with guests keeps the count though the row shows idle.
  PeerSession s = sessionOf(g, 0, 600);
  // The item's extra count comes from guestCount even when the session is paused.
  s.guestCount = 4;
  s.pausedAt = kNow;
  EXPECT_EQ(computeItems({friendOf(g)}, {s}, kNow).at(0).extra, 4);
}

TEST(FriendItems, GroupsAreOrderedByEndAndLastSeen) {
  // "old" and "new" were seen 900 s and 300 s ago, and 180 s is already offline, so both land in
  // the offline group.
  const QList<FriendEdge> friends{friendOf(QStringLiteral("late")),     friendOf(QStringLiteral("soon")),
                                  friendOf(QStringLiteral("old"), 900), friendOf(QStringLiteral("new"), 300),
                                  friendOf(QStringLiteral("idle"))};
  const QList<PeerSession> sessions{sessionOf(QStringLiteral("late"), 0, 1800), sessionOf(QStringLiteral("soon"), 0, 60)};
  const FriendGroups groups = groupItems(computeItems(friends, sessions, kNow));
  auto ids = [&](PanelStatus s) {
    QStringList out;
    // The groups are indexed by the PanelStatus value.
    for (const FriendItem& i : groups[size_t(s)]) out << i.friendEdge.otherId();
    return out;
  };
  // The studying group orders by soonest end (60 s before 1800 s). The offline group orders by
  // most recent last-seen (300 s before 900 s).
  EXPECT_EQ(ids(PanelStatus::studying), QStringList({"soon", "late"}));
  EXPECT_EQ(ids(PanelStatus::onBreak), QStringList());
  EXPECT_EQ(ids(PanelStatus::idle), QStringList({"idle"}));
  EXPECT_EQ(ids(PanelStatus::offline), QStringList({"new", "old"}));
}

TEST(FriendItems, MenuSessionCountsPausedSessionsWithTimeLeft) {
  // Started 900 s ago with 600 s length, so it ended 300 s ago.
  PeerSession over = sessionOf(QStringLiteral("a"), 900, 600);
  PeerSession paused = sessionOf(QStringLiteral("a"), 900, 1200);
  // Paused 100 s into a 1200 s block, so 1100 s are still left. The menu counts it as live
  // although the row shows idle.
  paused.pausedAt = ago(800);
  const QList<PeerSession> sessions{over, sessionOf(QStringLiteral("b"), 0, 60), paused};
  // b's running session is skipped because it belongs to another user.
  EXPECT_EQ(liveSessionOf(sessions, QStringLiteral("a"), kNow), paused);
  EXPECT_EQ(liveSessionOf({over}, QStringLiteral("a"), kNow), std::nullopt);
}

TEST(FriendItems, CollapsedTooltipsAndLimits) {
  PeerSession s = sessionOf(QStringLiteral("a"), 0, 300);
  s.profileName = QStringLiteral("Bio");
  const auto items =
      computeItems({friendOf(QStringLiteral("a")), friendOf(QStringLiteral("b")), friendOf(QStringLiteral("c"), 7200)},
                   {s}, kNow);
  // The 300 s session started at kNow shows as "5m left". c was seen 7200 s ago, which reads "2h
  // ago" and makes c offline.
  EXPECT_EQ(collapsedTooltip(itemOf(items, "a")), "A · Bio · 5m left");
  EXPECT_EQ(collapsedTooltip(itemOf(items, "b")), "B · online");
  EXPECT_EQ(collapsedTooltip(itemOf(items, "c")), "C · offline · 2h ago");
  // The collapsed panel shows at most 4 studying rows and 2 offline rows.
  EXPECT_EQ(collapsedLimit(PanelStatus::studying), 4);
  EXPECT_EQ(collapsedLimit(PanelStatus::offline), 2);
}

TEST(MeHeaderLine, SignedInOnlineInvisibleAndSignedOut) {
  struct Case {
    std::optional<MyProfile> me;
    QString name, status;
    MeHeader::Pip pip;
    bool showSwitch, on;
  };
  MyProfile online;
  online.displayName = QStringLiteral("Ann");
  MyProfile invisible = online;
  invisible.presence = PresenceMode::invisible;
  // A whitespace-only name falls back to "You".
  invisible.displayName = QStringLiteral("  ");
  MyProfile busy = online;
  busy.statusText = QStringLiteral("Bio 101");
  // A status text replaces the "Online" line. Invisible turns the switch off but still shows it.
  // With no profile there is a sign-in prompt, no pip and no switch.
  const Case cases[] = {
      {online, "Ann", "Online", MeHeader::Pip::online, true, true},
      {invisible, "You", "Invisible", MeHeader::Pip::invisible, true, false},
      {busy, "Ann", "Bio 101", MeHeader::Pip::online, true, true},
      {std::nullopt, "Sign in", "Tap \"Manage friends\" to sign in", MeHeader::Pip::none, false, false},
  };
  for (const Case& c : cases) {
    const MeHeader h = meHeader(c.me);
    EXPECT_EQ(h.name, c.name);
    EXPECT_EQ(h.statusLine, c.status) << c.name.toStdString();
    EXPECT_EQ(h.pip, c.pip) << c.name.toStdString();
    EXPECT_EQ(h.showSwitch, c.showSwitch);
    EXPECT_EQ(h.switchOn, c.on);
  }
}

TEST(Formats, RemainingLastSeenAndWeeklyDuration) {
  struct Case {
    qint64 seconds;
    const char* text;
  };
  // Negative input clamps to "0m". Under a minute shows seconds, and minutes are floored (3599
  // gives "59m"). Zero minutes are left off after hours, and there is no day unit (90000 gives
  // "25h").
  for (const Case& c : std::initializer_list<Case>{{-5, "0m"},   {0, "0m"},       {45, "45s"},     {59, "59s"},
                                                   {60, "1m"},   {3599, "59m"},   {3600, "1h"},    {3660, "1h 1m"},
                                                   {3900, "1h 5m"}, {90000, "25h"}})
    EXPECT_EQ(formatRemaining(c.seconds), c.text) << c.seconds;
  // Anything under 60 s, negative included, is "just now". From 86400 up to 172799 it is
  // "yesterday", and days start at 172800.
  for (const Case& c : std::initializer_list<Case>{{-30, "just now"},    {59, "just now"},  {60, "1m ago"},
                                                   {3599, "59m ago"},    {3600, "1h ago"},  {86399, "23h ago"},
                                                   {86400, "yesterday"}, {172799, "yesterday"}, {172800, "2d ago"}})
    EXPECT_EQ(formatLastSeen(c.seconds), c.text) << c.seconds;
  // Rounds to the nearest minute with halves going up: 3570 s is 59.5 min and gives "1h", 5430 s
  // is 90.5 min and gives "1h 31m", and 7170 s gives "2h".
  for (const Case& c : std::initializer_list<Case>{{0, "0 min"},  {29, "0 min"},     {30, "1 min"},  {3540, "59 min"},
                                                   {3570, "1h"},  {5400, "1h 30m"},  {7170, "2h"},   {5430, "1h 31m"}})
    EXPECT_EQ(formatWeeklyDuration(c.seconds), c.text) << c.seconds;
}

TEST(Formats, FriendRowSubtitleHidesPrivateWeeks) {
  FriendEdge accepted = friendOf(QStringLiteral("a"));
  auto with = [&](qint64 week, bool priv) {
    FriendEdge f = accepted;
    f.weekSeconds = week;
    f.statsPrivate = priv;
    return f;
  };
  FriendEdge incoming = accepted;
  incoming.acceptedAt.reset();
  // A pending request from the other user reads as incoming. The copy below changes requestedBy to
  // "me", so it reads as sent.
  incoming.requestedBy = QStringLiteral("a");
  FriendEdge sent = incoming;
  sent.requestedBy = QStringLiteral("me");
  struct Case {
    FriendEdge edge;
    const char* text;
  };
  // A week of 0 s shows plain "Friend". 20 s still shows, rounded to "0 min". statsPrivate hides
  // 5400 s behind "Friend".
  for (const Case& c : std::initializer_list<Case>{{incoming, "Wants to be friends"},
                                                   {sent, "Pending — waiting for them"},
                                                   {with(0, false), "Friend"},
                                                   {with(20, false), "0 min this week"},
                                                   {with(5400, false), "1h 30m this week"},
                                                   {with(5400, true), "Friend"}})
    EXPECT_EQ(friendRowSubtitle(c.edge), QString::fromUtf8(c.text));
}

TEST(FriendStatsHeat, LevelsAtTheirEdgesAndDayMinutes) {
  struct Case {
    qint64 minutes;
    int level;
  };
  // The level steps up at 1, 15, 45 and 90 minutes. Each pair of cases sits on either side of an
  // edge.
  for (const Case& c : std::initializer_list<Case>{
           {0, 0}, {1, 1}, {14, 1}, {15, 2}, {44, 2}, {45, 3}, {60, 3}, {89, 3}, {90, 4}, {1000, 4}})
    EXPECT_EQ(friendHeatLevel(c.minutes), c.level) << c.minutes;
  EXPECT_EQ(dayMinutes(29), 0);
  EXPECT_EQ(dayMinutes(30), 1);
  EXPECT_EQ(dayMinutes(89), 1);
  EXPECT_EQ(dayMinutes(90), 2);
  // Half minutes round away from zero, so −30 s gives −1.
  EXPECT_EQ(dayMinutes(-30), -1);
}

TEST(Avatars, InitialsOfHardNames) {
  struct Case {
    const char* name;
    const char* initial;
  };
  // The initial is the first whole character after leading blanks, in upper case. A combining
  // accent or a skin-tone modifier stays with its base. ß is expected unchanged. An empty or blank
  // name gives "?".
  for (const Case& c : std::initializer_list<Case>{{"émile", "É"},
                                                   {"e\u0301mile", "E\u0301"},  // combining accent stays with its letter
                                                   {"😀 party", "😀"},
                                                   {"👍🏽 yes", "👍🏽"},
                                                   {"ßara", "ß"},
                                                   {"  bo", "B"},
                                                   {"", "?"},
                                                   {"   ", "?"}})
    EXPECT_EQ(avatarInitial(QString::fromUtf8(c.name)), QString::fromUtf8(c.initial)) << c.name;
}

TEST(Avatars, PicturePathsExistForEveryNumberAndNoOther) {
  EXPECT_EQ(avatarAssetPath(1), "assets/avatars/avatars/01-happy.svg");
  EXPECT_EQ(avatarAssetPath(8), "assets/avatars/avatars/08-brushing-teeth.svg");
  EXPECT_EQ(avatarAssetPath(19), "assets/avatars/avatars/19-excersice.svg");
  EXPECT_EQ(avatarAssetPath(40), "assets/avatars/avatars/40-pirat.svg");
  EXPECT_EQ(avatarAssetPath(50), "assets/avatars/avatars/50-doctor.svg");
  // Only numbers 1 to 50 map to a path. Anything else, and a missing number, gives an empty
  // string.
  for (int n : {0, 51, -1}) EXPECT_EQ(avatarAssetPath(n), "") << n;
  EXPECT_EQ(avatarPicturePath(std::nullopt), "");
  EXPECT_EQ(avatarPicturePath(51), "");

  // Every path names a shipped picture, and the folder holds nothing else.
  const QDir root(qEnvironmentVariable("QB_SOURCE_DIR"));
  std::set<std::string> names;
  for (int n = 1; n <= kAvatarCount; ++n) {
    const QString path = avatarAssetPath(n);
    EXPECT_TRUE(QFileInfo::exists(root.filePath(path))) << path.toStdString();
    names.insert(QFileInfo(path).fileName().toStdString());
  }
  // The set's size matching kAvatarCount shows that no two numbers share a file.
  EXPECT_EQ(names.size(), size_t(kAvatarCount));
  std::set<std::string> shipped;
  for (const QString& name : QDir(root.filePath("assets/avatars/avatars")).entryList({"*.svg"}, QDir::Files))
    shipped.insert(name.toStdString());
  // The folder's .svg files must equal the mapped names, so an extra or unused picture fails too.
  EXPECT_EQ(shipped, names);
}

TEST(Avatars, DotAndGroupIndicatorGeometry) {
  // 32 gives 0.32 × 32 = 10.24. The smaller and larger avatars land on 8 and 14.
  EXPECT_DOUBLE_EQ(avatarDotDiameter(18), 8);
  EXPECT_DOUBLE_EQ(avatarDotDiameter(32), 10.24);
  EXPECT_DOUBLE_EQ(avatarDotDiameter(48), 14);
  struct Case {
    qsizetype entries;
    int width;
  };
  // One entry is 18 px wide and each further entry adds 11 (5 gives 18 + 4 × 11 = 62). Width stops
  // growing at six entries, so 7 gives the same 73.
  for (const Case& c : std::initializer_list<Case>{{0, 0}, {1, 18}, {5, 62}, {6, 73}, {7, 73}})
    EXPECT_EQ(groupSyncStackWidth(c.entries), c.width) << c.entries;
  // The noun is singular only for a count of one.
  EXPECT_EQ(groupSyncLabel(1), "1 friend studying together, timers synced");
  EXPECT_EQ(groupSyncLabel(3), "3 friends studying together, timers synced");
}

TEST(TextLimits, GraphemesAndUtf16CutsKeepCharactersWhole) {
  const QString emoji = QString::fromUtf8("😀");  // one surrogate pair
  struct Case {
    QString text;
    int max;
    QString graphemes;  // limitGraphemes
    QString utf16;      // cutUtf16
  };
  const QString name23 = QString(23, QLatin1Char('a'));
  // 23 letters plus an emoji is 24 graphemes but 25 UTF-16 units, so cutUtf16 drops the whole
  // emoji instead of half a surrogate pair. Thirty emoji cut to 24 units leave 12. "e" plus a
  // combining accent is two units per grapheme, so a limit of 2 keeps one.
  const Case cases[] = {
      {name23 + emoji, 24, name23 + emoji, name23},
      {name23 + emoji + "b", 24, name23 + emoji, name23},
      {QString(30, QLatin1Char('x')), 24, QString(24, QLatin1Char('x')), QString(24, QLatin1Char('x'))},
      {emoji.repeated(30), 24, emoji.repeated(24), emoji.repeated(12)},
      {QString::fromUtf8("e\u0301").repeated(3), 2, QString::fromUtf8("e\u0301").repeated(2),
       QString::fromUtf8("e\u0301")},
      {QStringLiteral("short"), 80, QStringLiteral("short"), QStringLiteral("short")},
      {QString(), 24, QString(), QString()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(limitGraphemes(c.text, c.max), c.graphemes) << c.text.toStdString();
    EXPECT_EQ(cutUtf16(c.text, c.max), c.utf16) << c.text.toStdString();
    // Whatever the input, the cut never exceeds max UTF-16 units.
    EXPECT_LE(cutUtf16(c.text, c.max).size(), c.max);
  }
  // Graphemes are counted, so 80 emoji count 80 and not 160 units.
  EXPECT_EQ(graphemeCount(emoji.repeated(80)), 80);
  EXPECT_EQ(graphemeCount(QString()), 0);
}

TEST(FriendMenu, PlacementStaysInsideTheLayer) {
  struct Case {
    QPoint pointer;
    QSize layer;
    int items;
    std::optional<QPoint> place;
  };
  // A menu that fits opens at the pointer. Near the bottom-right corner it is pulled back inside
  // the layer, and near the top-left it is pushed to 8 px. A layer too small for the menu pins it
  // at (8, 8). A layer of zero width gives no placement at all.
  for (const Case& c : std::initializer_list<Case>{{{100, 100}, {800, 600}, 2, QPoint(100, 100)},
                                                   {{799, 599}, {800, 600}, 2, QPoint(632, 512)},
                                                   {{2, 3}, {800, 600}, 1, QPoint(8, 8)},
                                                   {{100, 50}, {170, 60}, 2, QPoint(8, 8)},
                                                   {{10, 10}, {0, 600}, 1, std::nullopt}})
    EXPECT_EQ(placeMenu(c.pointer, c.layer, c.items), c.place) << c.pointer.x() << "," << c.pointer.y();
}
