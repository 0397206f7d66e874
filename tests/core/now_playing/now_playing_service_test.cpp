// The now-playing service against a scripted channel: its schedule, the signature it sends back,
// what it makes of each reply and what it reports.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "core/now_playing/now_playing.h"
#include "scripted_channel.h"

namespace {

// kEmpty is the reply for nothing playing: an empty flag and a blank signature.
const QVariantMap kEmpty{{"empty", true}, {"signature", QString()}};

// What a report says, in one line: "none" or title/source/playing/cover size.
QString describe(const std::optional<NowPlayingTrack>& t) {
  // describe reduces a report to one string to compare. The cover shows only as its byte count, so
  // two covers of the same size look alike.
  if (!t) return "none";
  return QString("%1/%2/%3/%4")
      .arg(t->title, nowPlayingSourceName(t->source), t->isPlaying ? "playing" : "paused")
      .arg(t->artwork ? QString::number(t->artwork->size()) : "-");
}

// Rig wires a fake clock, a scripted channel and the service under test, and appends each changed
// signal to reports as its describe() text.
struct Rig {
  FakeClock clock;
  ScriptedChannel channel{clock};
  NowPlayingService service{clock, kScriptedChannel};
  QStringList reports;

  Rig() {
    QObject::connect(&service, &NowPlayingService::changed,
                     [this](const std::optional<NowPlayingTrack>& t) { reports << describe(t); });
  }
  void settle() {
    // Three passes of the event loop let queued replies and signals arrive before the next check.
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }
  void advance(qint64 ms) {
    // Time moves in 50 ms steps with events settled after each, so timers fire at their own times;
    // a total not divisible by 50 rounds up, so 70 runs two steps, 100 ms.
    for (qint64 done = 0; done < ms; done += 50) {
      clock.advance(50);
      settle();
    }
  }
  // Starts and lets each scripted reply arrive.
  QStringList play(std::vector<ChannelReply> script) {
    // The whole script is queued before start, then time runs 2.2 seconds plus one second for each
    // reply.
    for (auto& r : script) channel.replies.push_back(r);
    service.start();
    settle();
    advance(2200 + 1000 * qint64(script.size()));
    return reports;
  }
};

TEST(NowPlayingService, StartsOnceThenPollsOnItsSchedule) {
  Rig rig;
  rig.service.start();
  rig.service.start();
  rig.settle();
  rig.advance(3000);
  std::vector<qint64> polls;
  int starts = 0;
  // calls records each channel method with its clock time; start calls are counted and poll times
  // collected.
  for (const auto& [method, at] : rig.channel.calls) method == "start" ? void(++starts) : polls.push_back(at);
  EXPECT_EQ(starts, 1);
  // Two start() calls open the channel once and leave the poll times exactly as with one call.
  EXPECT_EQ(polls, (std::vector<qint64>{250, 900, 1000, 2000, 2200, 3000}));
}

TEST(NowPlayingService, PollsWithoutAChannelAndReportsNothing) {
  FakeClock clock;
  NowPlayingService service(clock, "no.such.channel");
  int reports = 0;
  QObject::connect(&service, &NowPlayingService::changed, [&] { ++reports; });
  service.start();
  for (int i = 0; i < 60; ++i) {
    clock.advance(50);
    QCoreApplication::processEvents();
  }
  EXPECT_EQ(reports, 0);
  EXPECT_FALSE(service.current());
  EXPECT_EQ(clock.activeTimers(), 1) << "the periodic poll goes on";
}

TEST(NowPlayingService, SendsBackTheSignatureOfTheLastReplyItCouldRead) {
  Rig rig;
  QVariantMap broken = trackReply("Other");
  broken["signature"] = "broken";
  broken["isPlaying"] = "yes";
  // A null reply, a string isPlaying, a failure and a plain string are each unreadable, so since
  // keeps the last readable signature; the empty reply then resets it to an empty string.
  rig.play({trackReply("Quiet Orbit"), QVariant(), broken, std::unexpected(QString("failed")), QVariant("odd"),
            kEmpty});
  // "since" for the six polls: first empty, then the first reply's; a reply that could not be read
  // leaves it, so the host sends the track again.
  ASSERT_GE(rig.channel.sinces.size(), 7);
  EXPECT_EQ(rig.channel.sinces.mid(0, 7),
            (QStringList{"", "Quiet Orbit|spotify|1|", "Quiet Orbit|spotify|1|", "Quiet Orbit|spotify|1|",
                         "Quiet Orbit|spotify|1|", "Quiet Orbit|spotify|1|", ""}));
  EXPECT_EQ(rig.reports, (QStringList{"Quiet Orbit/spotify/playing/-", "none"}));
}

TEST(NowPlayingService, ReportsChangesAndKeepsTheMostSpecificSource) {
  // otherCover has the same size as cover but other bytes and brings no report; biggerCover does,
  // and so does a reply without a cover.
  const QByteArray cover(300, 'c'), otherCover(300, 'd'), biggerCover(301, 'c');
  QVariantMap blank = trackReply("  ", "spotify", true, {}, " \t");
  QVariantMap noArtworkBytes = trackReply("Quiet Orbit");
  noArtworkBytes["artwork"] = "not bytes";
  // Every field but the title is null: a null source reads as unknown and a null isPlaying as
  // paused.
  QVariantMap nulls{{"signature", QVariant()}, {"title", "Quiet Orbit"}, {"artist", QVariant()},
                    {"album", QVariant()},     {"source", QVariant()},   {"isPlaying", QVariant()}};
  struct Case {
    const char* name;
    std::vector<ChannelReply> script;
    QStringList reports;
  };
  // Once a specific source is known for a title, later replies for that title leave it, whether
  // they name a generic source or another specific one. A generic name reads as browser until the
  // first specific one arrives, and a new title drops the memory.
  const Case cases[] = {
      {"empty while nothing plays", {kEmpty, kEmpty}, {}},
      {"empty after a track", {trackReply("A"), kEmpty, kEmpty}, {"A/spotify/playing/-", "none"}},
      {"blank title and artist are nothing", {blank, trackReply("A"), blank}, {"A/spotify/playing/-", "none"}},
      {"a repeat is dropped", {trackReply("A"), trackReply("A")}, {"A/spotify/playing/-"}},
      {"pausing is a change", {trackReply("A"), trackReply("A", "spotify", false)},
       {"A/spotify/playing/-", "A/spotify/paused/-"}},
      {"specific source sticks", {trackReply("A"), trackReply("A", "browser"), trackReply("A", "youtube")},
       {"A/spotify/playing/-"}},
      {"a new title forgets it", {trackReply("A"), trackReply("B", "browser")},
       {"A/spotify/playing/-", "B/browser/playing/-"}},
      {"generic first, then the first specific stays",
       {trackReply("A", "chrome"), trackReply("A", "spotify"), trackReply("A", "chrome"), trackReply("A", "twitch")},
       {"A/browser/playing/-", "A/spotify/playing/-"}},
      {"nothing playing keeps the memory", {trackReply("A"), kEmpty, trackReply("A", "unknown")},
       {"A/spotify/playing/-", "none", "A/spotify/playing/-"}},
      {"covers are measured by size",
       {trackReply("A", "spotify", true, cover), trackReply("A", "spotify", true, otherCover),
        trackReply("A", "spotify", true, biggerCover), trackReply("A")},
       {"A/spotify/playing/300", "A/spotify/playing/301", "A/spotify/playing/-"}},
      {"artwork of another kind is no cover", {noArtworkBytes}, {"Quiet Orbit/spotify/playing/-"}},
      {"nulls count as empty", {nulls}, {"Quiet Orbit/unknown/paused/-"}},
  };
  for (const Case& c : cases) {
    Rig rig;
    EXPECT_EQ(rig.play(c.script), c.reports) << c.name;
    // current() always matches the last report, or none when nothing was reported.
    EXPECT_EQ(describe(rig.service.current()), c.reports.isEmpty() ? "none" : c.reports.last()) << c.name;
  }
}

TEST(NowPlayingService, SourceTexts) {
  struct Case {
    QVariant text;
    NowPlayingSource source;
  };
  // Names match regardless of letter case but not with surrounding blanks, and several names map
  // to one source; unknown names and null give unknown.
  const Case cases[] = {
      {"spotify", NowPlayingSource::spotify},      {"SPOTIFY", NowPlayingSource::spotify},
      {" spotify", NowPlayingSource::unknown},     {"YouTube Music", NowPlayingSource::youtube},
      {"youtube", NowPlayingSource::youtube},      {"Music", NowPlayingSource::apple},
      {"Apple Music", NowPlayingSource::apple},    {"apple", NowPlayingSource::apple},
      {"Twitch", NowPlayingSource::twitch},        {"Edge", NowPlayingSource::browser},
      {"chrome", NowPlayingSource::browser},       {"Firefox", NowPlayingSource::browser},
      {"safari", NowPlayingSource::browser},       {"browser", NowPlayingSource::browser},
      {"vlc", NowPlayingSource::unknown},          {QVariant(), NowPlayingSource::unknown},
  };
  for (const Case& c : cases) {
    Rig rig;
    QVariantMap reply = trackReply("A");
    reply["source"] = c.text;
    rig.play({reply});
    ASSERT_TRUE(rig.service.current()) << c.text.toString().toStdString();
    EXPECT_EQ(rig.service.current()->source, c.source) << c.text.toString().toStdString();
  }
}

TEST(NowPlayingService, TrackComparison) {
  NowPlayingTrack a{"A", "Lena", "Night", QByteArray("xy"), NowPlayingSource::spotify, true};
  NowPlayingTrack coverless = a;
  coverless.artwork.reset();
  // sameTrackAs ignores the cover but compares source and playing state, and it is false against
  // no track.
  EXPECT_TRUE(a.sameTrackAs(coverless)) << "the cover is not compared";
  EXPECT_FALSE(a.sameTrackAs(std::nullopt));
  EXPECT_FALSE(a.sameTrackAs(a.withSource(NowPlayingSource::browser)));
  // withSource copies the track with only the source replaced, so the cover comes along.
  EXPECT_EQ(a.withSource(NowPlayingSource::twitch).artwork, a.artwork);
  NowPlayingTrack paused = a;
  paused.isPlaying = false;
  EXPECT_FALSE(a.sameTrackAs(paused));
}

}  // namespace
