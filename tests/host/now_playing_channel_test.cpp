// The host's now-playing channel with the media sessions injected: reply shapes, the signature
// rule, classification of the source and the poll thread's life.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBoundaryFinder>
#include <sys/stat.h>

#include "now_playing/grapheme_break.h"
#include "now_playing/linux_media_sessions.h"
#include "now_playing/now_playing_channel.h"

namespace {

struct ScriptedSessions : MediaSessions {
  std::optional<MediaSessionInfo> session;
  std::vector<TopLevelWindow> windows;
  int windowSearches = 0;

  std::optional<MediaSessionInfo> currentSession() override { return session; }
  void visitTopLevelWindows(const std::function<bool(const TopLevelWindow&)>& visit) override {
    ++windowSearches;
    for (const TopLevelWindow& w : windows)
      if (!visit(w)) return;
  }
};

MediaSessionInfo track(std::string title, std::string artist = "Lena Moss", bool playing = true, Bytes art = {}) {
  return {"Spotify.exe", std::move(title), std::move(artist), "Night Study", playing, std::move(art)};
}

QVariant since(const QVariant& value) { return QVariantMap{{"since", value}}; }

struct Rig {
  NowPlayingChannel channel{nullptr};
  ScriptedSessions sessions;

  void poll() { channel.poller().pollOnce(sessions); }
  QVariant getCurrent(const QVariant& arguments) {
    const ChannelReply reply = channel.HandleNowPlayingCall("getCurrent", arguments);
    EXPECT_TRUE(reply.has_value());
    return reply.value_or(QVariant());
  }
  QString signature() { return getCurrent(since(QString("?"))).toMap().value("signature").toString(); }
};

TEST(NowPlayingChannel, ReplyShapesFollowTheSignature) {
  Rig rig;
  // Before any snapshot: the empty signature is current.
  EXPECT_TRUE(rig.getCurrent(since(QString())).isNull());
  EXPECT_EQ(rig.getCurrent(since(QString("a|b"))).toMap(), (QVariantMap{{"empty", true}, {"signature", QString()}}));
  // Not a map, no "since", a "since" that is no text: all count as the empty text.
  for (const QVariant& odd : {QVariant(), QVariant(QString("since")), QVariant(QVariantMap{}), since(42), since(true)})
    EXPECT_TRUE(rig.getCurrent(odd).isNull()) << odd.typeName();

  rig.sessions.session = track("Quiet Orbit", "Lena Moss", true, Bytes{1, 2, 3});
  rig.poll();
  const QVariantMap first = rig.getCurrent(since(QString())).toMap();
  EXPECT_EQ(first, (QVariantMap{{"title", "Quiet Orbit"},
                                {"artist", "Lena Moss"},
                                {"album", "Night Study"},
                                {"source", "spotify"},
                                {"isPlaying", true},
                                {"artwork", QByteArray("\x01\x02\x03", 3)},
                                {"signature", "Quiet Orbit|Lena Moss|Night Study|spotify|1|3"}}));
  EXPECT_TRUE(rig.getCurrent(since(first["signature"])).isNull());

  // Pausing changes only the fifth field.
  rig.sessions.session->isPlaying = false;
  rig.poll();
  const QVariantMap paused = rig.getCurrent(since(first["signature"])).toMap();
  EXPECT_EQ(paused["signature"], "Quiet Orbit|Lena Moss|Night Study|spotify|0|3");
  EXPECT_EQ(paused["isPlaying"], false);

  // Another cover of the same size is no change; no cover leaves the key out.
  rig.sessions.session->artwork = {7, 8, 9};
  rig.poll();
  EXPECT_TRUE(rig.getCurrent(since(paused["signature"])).isNull());
  rig.sessions.session->artwork.clear();
  rig.poll();
  const QVariantMap bare = rig.getCurrent(since(paused["signature"])).toMap();
  EXPECT_FALSE(bare.contains("artwork"));
  EXPECT_EQ(bare["signature"], "Quiet Orbit|Lena Moss|Night Study|spotify|0|0");

  // The session ends: the empty map once, then null.
  rig.sessions.session.reset();
  rig.poll();
  EXPECT_EQ(rig.getCurrent(since(bare["signature"])).toMap(), (QVariantMap{{"empty", true}, {"signature", QString()}}));
  EXPECT_TRUE(rig.getCurrent(since(QString())).isNull());
}

TEST(NowPlayingChannel, ASessionNeedsATitleOrAnArtist) {
  struct Case {
    const char* title;
    const char* artist;
    bool snapshot;
  };
  for (const Case& c : {Case{"", "Lena Moss", true}, Case{"Quiet Orbit", "", true}, Case{"", "", false}}) {
    Rig rig;
    rig.sessions.session = track(c.title, c.artist);
    rig.poll();
    EXPECT_EQ(rig.signature().isEmpty(), !c.snapshot) << c.title << "/" << c.artist;
  }
}

// Qt's segmentation is the reference: the cut ends where a cluster does, and the next cluster
// end lies past the bound.
TEST(NowPlayingChannel, LongTextsAreCutOnAGraphemeBoundary) {
  const QString tails[] = {
      "e\u0301\u0302",                                       // combining marks
      "\U0001F468\u200D\U0001F469\u200D\U0001F467",         // a family joined by ZWJ
      "\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7",            // two flags
      "\U0001F44D\U0001F3FD\u2764\uFE0F",                   // a skin tone, a variation selector
      "\r\n",                                                 // one break
      "\u1112\u1161\u11AB\uD55C",                           // Hangul jamo, then a syllable
      "\u0915\u094D\u0937\u093F",                           // a Devanagari conjunct, a spacing mark
      "\u0B95\u0BCD\u200D\u0BB7",                           // a Tamil one with a joiner
      "\U0001F600\U0001F600",                                // surrogate pairs
  };
  for (const QString& tail : tails) {
    for (qsizetype shift = 0; shift <= tail.size(); ++shift) {
      const QString text = QString(qsizetype(kMaxMetadataUnits) - shift, 'a') + tail + "zz";
      SCOPED_TRACE(QString("%1 shifted by %2").arg(tail.toHtmlEscaped()).arg(shift).toStdString());
      const QString cut = QString::fromStdString(CutToUtf16Units(text.toStdString(), kMaxMetadataUnits));
      ASSERT_TRUE(text.startsWith(cut));
      EXPECT_LE(size_t(cut.size()), kMaxMetadataUnits);
      QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
      clusters.setPosition(cut.size());
      EXPECT_TRUE(clusters.isAtBoundary());
      EXPECT_GT(size_t(clusters.toNextBoundary()), kMaxMetadataUnits) << "the longest such start";
    }
  }
  EXPECT_EQ(CutToUtf16Units("Quiet Orbit", kMaxMetadataUnits), "Quiet Orbit");
  // One cluster longer than the bound is cut between code points.
  const QString zalgo = "a" + QString(600, QChar(0x0301));
  EXPECT_EQ(QString::fromStdString(CutToUtf16Units(zalgo.toStdString(), kMaxMetadataUnits)), zalgo.left(511));
  EXPECT_EQ(CutToUtf16Units("ab\xFF\xFE" "cd", 4), "ab\xFF\xFE") << "stray bytes count one unit each";
}

TEST(NowPlayingChannel, TitleArtistAndAlbumAreBounded) {
  Rig rig;
  const std::string huge(2 * 1024 * 1024, 'x');
  rig.sessions.session = MediaSessionInfo{"Spotify.exe", huge, huge, huge, true, {}};
  rig.poll();
  const QVariantMap reply = rig.getCurrent(since(QString())).toMap();
  for (const char* key : {"title", "artist", "album"})
    EXPECT_EQ(reply[key].toString(), QString(511, 'x')) << key;
}

TEST(NowPlayingChannel, UnknownMethodIsNotImplemented) {
  Rig rig;
  EXPECT_EQ(rig.channel.HandleNowPlayingCall("stop", {}), ChannelReply(std::unexpected(kChannelNotImplemented)));
}

TEST(NowPlayingChannel, SourceFromTheAppIdAndTheBrowserWindows) {
  const TopLevelWindow youtubeTab{true, 40, "C:\\Program Files\\Google\\Chrome\\chrome.exe",
                                  "Quiet Orbit - YOUTUBE - Google Chrome"};
  const TopLevelWindow otherTab{true, 41, "/usr/lib/chromium/chromium", "Inbox - Chromium"};
  const TopLevelWindow twitchTab{true, 42, "/usr/lib/firefox-esr/firefox-esr", "Some Stream - Twitch — Mozilla Firefox"};
  const TopLevelWindow appleTab{true, 43, "/opt/vivaldi/vivaldi-bin", "Quiet Orbit – Apple Music - Vivaldi"};
  const TopLevelWindow hidden{false, 44, "/usr/bin/chromium", "Quiet Orbit - YouTube"};
  const TopLevelWindow noPid{true, 0, "/usr/bin/chromium", "Quiet Orbit - YouTube"};
  const TopLevelWindow notABrowser{true, 45, "/usr/bin/xterm", "Quiet Orbit - YouTube"};
  struct Case {
    const char* appId;
    std::vector<TopLevelWindow> windows;
    const char* source;
    bool searched;
  };
  const Case cases[] = {
      {"Spotify.exe", {youtubeTab}, "spotify", false},
      {"spotify spotify Spotify", {}, "spotify", false},
      {"Chrome", {otherTab, youtubeTab}, "youtube", true},
      {"chromium.instance123 chromium Chromium", {otherTab}, "browser", true},
      // Pass 2: no window holds the title, but a browser window names a service.
      {"firefox.instance_1_9 firefox Mozilla Firefox", {otherTab, twitchTab}, "twitch", true},
      {"MSEdge", {hidden, noPid, notABrowser}, "browser", true},
      {"AppleInc.AppleMusicWin_nzyj5cx40ttqa!App", {}, "apple", false},
      {"iTunes", {}, "apple", false},
      {"Google.YouTubeMusic", {}, "youtube", false},
      {"TwitchInteractive.Twitch", {}, "twitch", false},
      {"mpv mpv mpv", {}, "unknown", true},
      // Opera's and Vivaldi's sessions are no browser's to the app id; a window may still name a service.
      {"Opera", {otherTab}, "unknown", true},
      {"vivaldi", {appleTab}, "apple", true},
  };
  for (const Case& c : cases) {
    ScriptedSessions sessions;
    sessions.windows = c.windows;
    EXPECT_EQ(ClassifyMediaSource(c.appId, "Quiet Orbit", sessions), c.source) << c.appId;
    EXPECT_EQ(sessions.windowSearches > 0, c.searched) << c.appId;
  }
}

TEST(NowPlayingChannel, StartRunsOnePollThreadThatEndsWithTheChannel) {
  std::atomic<int> made{0}, alive{0};
  struct Counted : ScriptedSessions {
    std::atomic<int>& alive;
    explicit Counted(std::atomic<int>& a) : alive(a) {
      ++alive;
      session = track("Quiet Orbit");
    }
    ~Counted() override { --alive; }
  };
  {
    NowPlayingChannel channel(
        [&] {
          ++made;
          return std::make_unique<Counted>(alive);
        },
        10);
    EXPECT_EQ(channel.HandleNowPlayingCall("getCurrent", since(QString("x"))).value().toMap().value("empty"), true);
    EXPECT_EQ(channel.HandleNowPlayingCall("start", QVariant(5)), ChannelReply(QVariant(true)));
    EXPECT_EQ(channel.HandleNowPlayingCall("start", {}), ChannelReply(QVariant(true)));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return channel.HandleNowPlayingCall("getCurrent", since(QString())).value().toMap().value("title") == "Quiet Orbit"; },
        5000));
    EXPECT_EQ(made, 1);
    EXPECT_EQ(alive, 1);
  }
  EXPECT_EQ(alive, 0) << "the poll thread is joined when the channel goes";
}

TEST(NowPlayingChannel, IsFoundByNameWhileItLivesAndAnswersOnTheEventLoop) {
  QObject context;
  std::optional<ChannelReply> reply;
  {
    NowPlayingChannel channel(nullptr);
    methodchannels::invoke(kNowPlayingChannelName, "start", {}, &context, [&](ChannelReply r) { reply = r; });
    EXPECT_FALSE(reply) << "answers later, not inside the call";
    EXPECT_TRUE(QTest::qWaitFor([&] { return reply.has_value(); }, 2000));
    EXPECT_EQ(*reply, ChannelReply(QVariant(true)));
  }
  reply.reset();
  methodchannels::invoke(kNowPlayingChannelName, "start", {}, &context, [&](ChannelReply r) { reply = r; });
  EXPECT_TRUE(QTest::qWaitFor([&] { return reply.has_value(); }, 2000));
  EXPECT_FALSE(reply->has_value()) << "no channel once it went";
}

TEST(NowPlayingChannel, CoverFilesThatGiveNoCover) {
  QTemporaryDir dir;
  const QString png = dir.filePath("cover.png");
  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(Qt::red);
  ASSERT_TRUE(image.save(png));
  const qint64 pngSize = QFileInfo(png).size();
  QFile text(dir.filePath("cover.txt"));
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("not a picture at all");
  text.close();
  const QString fifo = dir.filePath("cover.fifo");
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  QFile locked(dir.filePath("locked.png"));
  ASSERT_TRUE(QFile::copy(png, locked.fileName()));
  locked.setPermissions(QFileDevice::Permissions());

  struct Case {
    QString path;
    std::size_t cap;
    bool cover;
  };
  const Case cases[] = {
      {png, kMaxArtworkBytes, true},
      {png, std::size_t(pngSize), true},
      {png, std::size_t(pngSize - 1), false},  // over the cap
      {text.fileName(), kMaxArtworkBytes, false},
      {fifo, kMaxArtworkBytes, false},  // would block a plain read for ever
      {dir.path(), kMaxArtworkBytes, false},
      {dir.filePath("missing.png"), kMaxArtworkBytes, false},
  };
  for (const Case& c : cases) EXPECT_EQ(!LinuxMediaSessions::readCoverFile(c.path, c.cap).empty(), c.cover) << c.path.toStdString();
  if (::geteuid() != 0) EXPECT_TRUE(LinuxMediaSessions::readCoverFile(locked.fileName()).empty());
}

}  // namespace
