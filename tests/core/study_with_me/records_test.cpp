// Readers of the backend rows, their defaults and derived values.
#include <gtest/gtest.h>

#include "core/study_with_me/study_with_me.h"
#include "core/study_with_me/study_with_me_records.h"

namespace {
// Parses and dereferences without a check. Every text passed to it here is valid JSON.
Json row(const char* text) { return *parseJson(QByteArray(text)); }
// Reference "now" for every time-dependent check in this file.
const QDateTime kT0 = QDateTime::fromString(QStringLiteral("2026-03-01T12:00:00.000Z"), Qt::ISODateWithMs);
}  // namespace

TEST(MyProfileReader, PresenceWordsAvatarsAndDefaults) {
  struct Case {
    const char* json;
    PresenceMode presence;
    std::optional<int> avatar;
  };
  // "offline" and "invisible" read as invisible, and any other word or null reads as online.
  // avatar_id is truncated toward zero (3.9 gives 3) and kept only within 1..50. Strings, 0, 51,
  // negatives and 1e300 give no avatar.
  const Case cases[] = {
      {R"({"id":"u","presence":"offline"})", PresenceMode::invisible, {}},
      {R"({"id":"u","presence":"invisible"})", PresenceMode::invisible, {}},
      {R"({"id":"u","presence":"away"})", PresenceMode::online, {}},
      {R"({"id":"u","presence":null})", PresenceMode::online, {}},
      {R"({"id":"u","avatar_id":3.9})", PresenceMode::online, 3},
      {R"({"id":"u","avatar_id":"7"})", PresenceMode::online, {}},
      {R"({"id":"u","avatar_id":50})", PresenceMode::online, 50},
      {R"({"id":"u","avatar_id":0})", PresenceMode::online, {}},
      {R"({"id":"u","avatar_id":51})", PresenceMode::online, {}},
      {R"({"id":"u","avatar_id":-4})", PresenceMode::online, {}},
      {R"({"id":"u","avatar_id":1e300})", PresenceMode::online, {}},
  };
  for (const Case& c : cases) {
    auto p = MyProfile::fromJson(row(c.json));
    ASSERT_TRUE(p) << c.json;
    EXPECT_EQ(p->presence, c.presence) << c.json;
    EXPECT_EQ(p->avatarId, c.avatar) << c.json;
  }
  // A null display name falls back to "Friend". A missing share code and status read as empty. The
  // string "true" is not a boolean.
  auto bare = MyProfile::fromJson(row(R"({"id":"u","display_name":null,"stats_private":"true"})"));
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->displayName, "Friend");
  EXPECT_EQ(bare->shareCode, "");
  EXPECT_EQ(bare->statusText, "");
  EXPECT_FALSE(bare->statsPrivate);  // true only for JSON true
  // A missing id, or a display_name of the wrong type, rejects the whole row. A null display name
  // only falls back to the default.
  EXPECT_FALSE(MyProfile::fromJson(row(R"({"display_name":"x"})")));
  EXPECT_FALSE(MyProfile::fromJson(row(R"({"id":"u","display_name":5})")));
}

TEST(MyProfileReader, CopyWithKeepsIdentityAndClearsAvatarOnlyWhenAsked) {
  auto p = *MyProfile::fromJson(row(R"({"id":"u","share_code":"c","avatar_id":4,"status_text":" hi "})"));
  // Status text " hi " counts as present, because it is not blank.
  EXPECT_TRUE(p.hasStatusText());
  MyProfile::Changes name;
  name.displayName = QStringLiteral("Ann");
  // copyWith changes only the fields set in Changes. id, share code and avatar stay as they were.
  const MyProfile renamed = p.copyWith(name);
  EXPECT_EQ(renamed.displayName, "Ann");
  EXPECT_EQ(renamed.avatarId, 4);
  EXPECT_EQ(renamed.id, "u");
  EXPECT_EQ(renamed.shareCode, "c");
  MyProfile::Changes clear;
  clear.clearAvatarId = true;
  // A whitespace-only status counts as no status text.
  clear.statusText = QStringLiteral("   ");
  const MyProfile cleared = p.copyWith(clear);
  EXPECT_FALSE(cleared.avatarId);
  EXPECT_FALSE(cleared.hasStatusText());
}

TEST(FriendEdgeReader, DirectionAndOnlineWindow) {
  // The reader is b1 and a9 sent the request, so the edge is incoming. An unparsable accepted_at
  // leaves acceptedAt empty instead of rejecting the row. No last-seen field gives epoch 0.
  auto e = FriendEdge::fromJson(row(R"({"user_a":"a9","user_b":"b1","requested_by":"a9",
      "requested_at":"2026-03-01T10:00:00+00:00","accepted_at":"nonsense"})"), QStringLiteral("b1"), kT0);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->otherId(), "a9");
  EXPECT_TRUE(e->isIncoming());
  EXPECT_FALSE(e->isOutgoing());
  EXPECT_FALSE(e->acceptedAt);
  EXPECT_EQ(e->lastSeen.toMSecsSinceEpoch(), 0);
  EXPECT_FALSE(e->effectiveOnlineAt(kT0));  // never seen

  // A missing requested_at falls back to the "now" passed in (kT0).
  auto missingTime = FriendEdge::fromJson(row(R"({"user_a":"a","user_b":"b","requested_by":"a"})"), "a", kT0);
  ASSERT_TRUE(missingTime);
  EXPECT_EQ(missingTime->requestedAt, kT0);
  EXPECT_TRUE(missingTime->isOutgoing());
  // Without user_b the row is rejected.
  EXPECT_FALSE(FriendEdge::fromJson(row(R"({"user_a":"a","requested_by":"a"})"), "a", kT0));

  FriendEdge f = *e;
  struct Case {
    qint64 ageSeconds;
    PresenceMode presence;
    bool online;
  };
  // Seen 119 s ago is online and 120 s ago is not, so the window is strictly under 120 s. A
  // last-seen 30 s in the future still counts as online. Invisible hides even a 5 s-old sighting.
  for (const Case c : {Case{119, PresenceMode::online, true}, Case{120, PresenceMode::online, false},
                       Case{-30, PresenceMode::online, true}, Case{5, PresenceMode::invisible, false}}) {
    f.presence = c.presence;
    f.lastSeen = kT0.addSecs(-c.ageSeconds);
    EXPECT_EQ(f.effectiveOnlineAt(kT0), c.online) << c.ageSeconds;
  }
}

TEST(PeerSessionReader, DefaultsAndRemainingTime) {
  // The microsecond fraction is accepted. Missing allow_join_requests defaults to true and missing
  // guest_count to 0.
  auto s = PeerSession::fromJson(row(R"({"user_id":"u","started_at":"2026-03-01T11:58:20.123456+00:00",
      "duration_seconds":60,"mode":"study"})"));
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->allowJoinRequests);
  EXPECT_EQ(s->guestCount, 0);
  EXPECT_TRUE(s->isStudy());
  EXPECT_EQ(s->remainingAt(kT0), 0);  // started 100 s ago

  PeerSession paused = *s;
  // Paused 10 s into a 60 s session leaves 50 s. That stays frozen however late the question is
  // asked, even three days on.
  paused.startedAt = kT0.addSecs(-1000);
  paused.pausedAt = paused.startedAt.addSecs(10);
  EXPECT_EQ(paused.remainingAt(kT0), 50);
  EXPECT_EQ(paused.remainingAt(kT0.addDays(3)), 50);

  PeerSession future = *s;
  future.startedAt = kT0.addSecs(5);
  // A start in the future returns the whole 60 s duration.
  EXPECT_EQ(future.remainingAt(kT0), 60);

  auto noJoin = PeerSession::fromJson(row(R"({"user_id":"u","started_at":"2026-03-01T11:00:00Z",
      "duration_seconds":60,"mode":"break","allow_join_requests":false,"guest_count":2.7})"));
  ASSERT_TRUE(noJoin);
  EXPECT_FALSE(noJoin->allowJoinRequests);
  EXPECT_EQ(noJoin->guestCount, 2);
  EXPECT_FALSE(noJoin->isStudy());
}

TEST(PeerSessionReader, HostileDurationsReadSafely) {
  struct Case {
    const char* duration;
    qint64 expected;
  };
  // Durations are clamped: negative gives 0, huge values give kMaxDurationSeconds, and fractions
  // are truncated (1500.9 gives 1500). Remaining time then stays within 0..durationSeconds.
  for (const Case c : {Case{"-500", 0}, Case{"1e300", swmread::kMaxDurationSeconds},
                       Case{"9223372036854775807", swmread::kMaxDurationSeconds}, Case{"1500.9", 1500}}) {
    const QByteArray text = QByteArray(R"({"user_id":"u","started_at":"2026-03-01T11:59:00Z","mode":"study","duration_seconds":)") +
                            c.duration + "}";
    auto s = PeerSession::fromJson(*parseJson(text));
    ASSERT_TRUE(s) << c.duration;
    EXPECT_EQ(s->durationSeconds, c.expected) << c.duration;
    const qint64 remaining = s->remainingAt(kT0);
    EXPECT_GE(remaining, 0);
    EXPECT_LE(remaining, s->durationSeconds);
  }
  // An unparsable started_at, or a duration given as a string, rejects the row.
  EXPECT_FALSE(PeerSession::fromJson(row(R"({"user_id":"u","started_at":"garbage","duration_seconds":1,"mode":"study"})")));
  EXPECT_FALSE(PeerSession::fromJson(row(R"({"user_id":"u","started_at":"2026-03-01T11:59:00Z","duration_seconds":"1","mode":"study"})")));
}

TEST(SessionInviteReader, StatusModeAndFreshness) {
  // base has no closing brace, so make appends the extra fields and then "}".
  const char* base = R"({"id":"i","host_id":"h","guest_id":"g","duration_seconds":600,
      "created_at":"2026-03-01T11:00:00Z","expires_at":"2026-03-01T12:00:00Z")";
  auto make = [&](const char* extra) { return SessionInvite::fromJson(*parseJson(QByteArray(base) + extra + "}")); };
  // An unknown status word reads as pending. A missing mode reads as study, and a missing
  // is_request as false.
  auto odd = make(R"(,"status":"maybe")");
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->status, InviteStatus::pending);
  EXPECT_TRUE(odd->isStudy);
  EXPECT_FALSE(odd->isRequest);
  EXPECT_FALSE(odd->isStillFresh(kT0));  // asked exactly at expires_at
  // Freshness ends strictly before expires_at: one millisecond earlier the invite is still fresh.
  EXPECT_TRUE(odd->isStillFresh(kT0.addMSecs(-1)));
  auto declined = make(R"(,"status":"declined","mode":"break","is_request":true)");
  ASSERT_TRUE(declined);
  EXPECT_EQ(declined->status, InviteStatus::declined);
  EXPECT_FALSE(declined->isStudy);
  EXPECT_TRUE(declined->isRequest);
  // A declined invite is not fresh even 600 s before it expires, so the status matters as well as
  // the time.
  EXPECT_FALSE(declined->isStillFresh(kT0.addSecs(-600)));
  // A bad responded_at or a non-string profile_name rejects the invite, and so does a row without
  // expires_at.
  EXPECT_FALSE(make(R"(,"responded_at":"later")"));
  EXPECT_FALSE(make(R"(,"profile_name":7)"));
  EXPECT_FALSE(SessionInvite::fromJson(row(R"({"id":"i","host_id":"h","guest_id":"g","duration_seconds":1,
      "created_at":"2026-03-01T11:00:00Z"})")));
}

TEST(SharedProfilePreviewReader, TermsAndLocalProfileLimits) {
  // A null name gives "Profile" and a missing author name gives "Friend". 30.7 minutes truncates
  // to 30. allowed_terms keeps only non-blank strings, without trimming them.
  auto p = SharedProfilePreview::fromJson(row(R"({"id":"x","share_code":"prof-abcdef","author_id":"a",
      "name":null,"study_minutes":30.7,"break_minutes":5,"allowed_terms":[" word ","",5,"  "]})"));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->authorDisplayName, "Friend");
  EXPECT_EQ(p->name, "Profile");
  EXPECT_EQ(p->studyMinutes, 30);
  EXPECT_EQ(p->allowedTerms, QStringList{" word "});
  // A row without break_minutes and allowed_terms is rejected.
  EXPECT_FALSE(SharedProfilePreview::fromJson(row(R"({"id":"x","share_code":"c","author_id":"a","study_minutes":1})")));

  SharedProfilePreview hostile;
  hostile.name = QStringLiteral("   A very long profile name indeed   ");
  hostile.studyMinutes = -5;
  hostile.breakMinutes = 99999999999;
  for (int i = 0; i < 500; ++i) hostile.allowedTerms.append(QString(300, QLatin1Char('w')));
  // The integer passed in becomes the local profile's id as decimal text.
  const FocusProfile local = hostile.toLocalProfile(1700000000000123);
  EXPECT_EQ(local.id, "1700000000000123");
  EXPECT_EQ(local.name, QStringLiteral("A very long profile "));  // trimmed, then cut to 20
  // Negative minutes rise to 1 and huge ones fall to kMaxMinutes. Terms are capped in both count
  // and length, and the share code is dropped.
  EXPECT_EQ(local.studyMinutes, 1);
  EXPECT_EQ(local.breakMinutes, SharedProfilePreview::kMaxMinutes);
  EXPECT_EQ(local.allowedTerms.size(), SharedProfilePreview::kMaxTerms);
  EXPECT_EQ(local.allowedTerms.front().size(), SharedProfilePreview::kMaxTermLength);
  EXPECT_FALSE(local.shareCode);
}

TEST(FriendStatsFromDailyMap, BucketsStreakAndCalendarDates) {
  const QDate today(2026, 3, 31);
  QMap<QString, FocusCounts> map;
  // The first FocusCounts field is seconds and the second is study blocks, as the assertions below
  // read them.
  map.insert(dayKey(today.addDays(-10)), {100, 1, 0, 0, 0});
  map.insert(dayKey(today.addDays(-40)), {1000, 2, 0, 0, 0});
  // Entries 10 and 40 days back: week leaves out the one 10 days back, while month includes it.
  // allTime sums both to 1100 s and 3 blocks. Nothing today gives streak 0.
  FriendStats old = FriendStats::fromDailyMap(map, today);
  EXPECT_EQ(old.streak, 0);
  EXPECT_EQ(old.week.seconds, 0);
  EXPECT_EQ(old.month.seconds, 100);
  EXPECT_EQ(old.allTime.seconds, 1100);
  EXPECT_EQ(old.allTime.studyBlocks, 3);
  // last7 holds the seconds of seven days, oldest first, ending today.
  EXPECT_EQ(old.last7, QList<qint64>(7, 0));

  map.insert(dayKey(today), {60, 0, 1, 2, 3});
  map.insert(dayKey(today.addDays(-1)), {30, 0, 0, 0, 0});
  // Today and yesterday both present give streak 2. last7 ends with yesterday's 30 and then
  // today's 60.
  FriendStats two = FriendStats::fromDailyMap(map, today);
  EXPECT_EQ(two.streak, 2);
  EXPECT_EQ(two.today, (FocusCounts{60, 0, 1, 2, 3}));
  EXPECT_EQ(two.last7, (QList<qint64>{0, 0, 0, 0, 0, 30, 60}));

  map.remove(dayKey(today));
  // With today removed the streak is 0 even though yesterday remains, so the streak counts back
  // from today.
  EXPECT_EQ(FriendStats::fromDailyMap(map, today).streak, 0);

  // Thirty consecutive dates across the spring clock change.
  QMap<QString, FocusCounts> daily;
  const QDate end(2026, 4, 10);
  // Thirty-one daily entries of 1 s ending at end: month sums only 30 of them, while the streak
  // counts all 31. The dates step by calendar day, so a 23-hour day must not break the run.
  for (int i = 0; i < 31; ++i) daily.insert(dayKey(end.addDays(-i)), {1, 0, 0, 0, 0});
  const FriendStats spring = FriendStats::fromDailyMap(daily, end);
  EXPECT_EQ(spring.month.seconds, 30);
  EXPECT_EQ(spring.streak, 31);
}

TEST(RandomProfileCode, ReproducesTheKnownSequences) {
  // The code is a pure function of its integer seed, and these expected strings pin that sequence.
  EXPECT_EQ(StudyWithMeService::randomProfileCode(1700000000000000), "prof-x58fwf");
  EXPECT_EQ(StudyWithMeService::randomProfileCode(0), "prof-aaaaaa");
  const QString code = StudyWithMeService::randomProfileCode(1765800000123456);
  // Five-character prefix plus six characters drawn from an alphabet without l, o, 0 and 1.
  EXPECT_EQ(code.size(), 11);
  for (const QChar c : code.mid(5)) EXPECT_TRUE(QStringLiteral("abcdefghijkmnpqrstuvwxyz23456789").contains(c));
}

TEST(InstantParsing, DatabaseAndClientForms) {
  const qint64 expected = QDateTime::fromString("2026-03-01T12:00:00.123Z", Qt::ISODateWithMs).toMSecsSinceEpoch();
  // The T or space separator, microseconds, a short "+00" offset, a non-zero offset and Z must all
  // land on the same instant. Microseconds are cut to milliseconds.
  for (const char* text : {"2026-03-01T12:00:00.123456+00:00", "2026-03-01 12:00:00.123+00", "2026-03-01T13:00:00.123+01:00",
                           "2026-03-01T12:00:00.123Z"}) {
    auto t = swmread::parseInstant(QString::fromLatin1(text));
    ASSERT_TRUE(t) << text;
    EXPECT_EQ(t->toMSecsSinceEpoch(), expected) << text;
  }
  // With no offset the text reads as local time, not UTC.
  auto local = swmread::parseInstant(QStringLiteral("2026-03-01T12:00:00"));
  ASSERT_TRUE(local);
  EXPECT_EQ(local->timeSpec(), Qt::LocalTime);
  EXPECT_FALSE(swmread::parseInstant(QStringLiteral("yesterday")));
  // isoUtc converts to UTC and always writes three millisecond digits and a Z.
  EXPECT_EQ(swmread::isoUtc(*swmread::parseInstant("2026-03-01T13:00:00.5+01:00")), "2026-03-01T12:00:00.500Z");
}
