// The Linux media sessions with a real player: mpv and its MPRIS plugin on a private session
// bus, through play, pause and quit; players that hang or vanish while they are read, and one
// whose texts are huge.

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusVirtualObject>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <future>

#include "now_playing/linux_media_sessions.h"
#include "mpv_player.h"
#include "now_playing/now_playing_channel.h"
#include "scripted_mpris_player.h"

namespace {

const MpvPlayer::Tags kTags{"Quiet Orbit", "Lena Moss", "Night Study"};

class MprisTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const QString missing = MpvPlayer::missing();
    ASSERT_TRUE(missing.isEmpty()) << "missing " << missing.toStdString();
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
  }
  QTemporaryDir dir;
};

// The channel's answer to a caller that last saw `signature`.
QVariantMap next(NowPlayingChannel& channel, const QString& signature) {
  return channel.HandleNowPlayingCall("getCurrent", QVariantMap{{"since", signature}}).value_or(QVariant()).toMap();
}

// Waits for a map reply that `accept` takes, following the signatures on the way.
QVariantMap waitFor(NowPlayingChannel& channel, QString& signature, const std::function<bool(const QVariantMap&)>& accept) {
  QVariantMap found;
  QTest::qWaitFor(
      [&] {
        const QVariantMap reply = next(channel, signature);
        if (reply.isEmpty()) return false;
        signature = reply.value("signature").toString();
        if (!accept(reply)) return false;
        found = reply;
        return true;
      },
      10000);
  return found;
}

TEST_F(MprisTest, TheChannelFollowsPlayPauseAndQuit) {
  const QString track = MpvPlayer::makeTrack(dir.path(), kTags, true);
  ASSERT_FALSE(track.isEmpty());
  QFile cover(dir.filePath("cover.png"));
  ASSERT_TRUE(cover.open(QIODevice::ReadOnly));
  const QByteArray coverBytes = cover.readAll();

  NowPlayingChannel channel([] { return std::make_unique<LinuxMediaSessions>(); }, 100);
  ASSERT_EQ(channel.HandleNowPlayingCall("start", {}), ChannelReply(QVariant(true)));
  MpvPlayer mpv;
  ASSERT_TRUE(mpv.start(track));
  ASSERT_TRUE(mpv.waitForFullMetadata()) << "mpv never published its metadata";

  QString signature;
  const QVariantMap playing = waitFor(channel, signature, [](const QVariantMap& m) { return m["artist"] == "Lena Moss"; });
  EXPECT_EQ(playing["title"], "Quiet Orbit");
  EXPECT_EQ(playing["album"], "Night Study");
  EXPECT_EQ(playing["source"], "unknown");
  EXPECT_EQ(playing["isPlaying"], true);
  EXPECT_EQ(playing["artwork"].toByteArray(), coverBytes);
  EXPECT_EQ(playing["signature"], QString("Quiet Orbit|Lena Moss|Night Study|unknown|1|%1").arg(coverBytes.size()));

  ASSERT_TRUE(mpv.playPause());
  const QVariantMap paused = waitFor(channel, signature, [](const QVariantMap& m) { return m["isPlaying"] == false; });
  EXPECT_EQ(paused["signature"], QString("Quiet Orbit|Lena Moss|Night Study|unknown|0|%1").arg(coverBytes.size()));

  ASSERT_TRUE(mpv.quit());
  ASSERT_TRUE(mpv.waitForExit(5000));
  const QVariantMap gone = waitFor(channel, signature, [](const QVariantMap& m) { return m.contains("empty"); });
  EXPECT_EQ(gone, (QVariantMap{{"empty", true}, {"signature", QString()}}));
  EXPECT_TRUE(next(channel, signature).isEmpty()) << "nothing new after the empty map";
}

TEST_F(MprisTest, APlayerWithoutCoverAndOneKilledMidPlay) {
  const QString track = MpvPlayer::makeTrack(dir.path(), kTags, false);
  ASSERT_FALSE(track.isEmpty());
  MpvPlayer mpv;
  ASSERT_TRUE(mpv.start(track));
  ASSERT_TRUE(mpv.waitForFullMetadata());
  LinuxMediaSessions sessions;
  const std::optional<MediaSessionInfo> session = sessions.currentSession();
  ASSERT_TRUE(session);
  EXPECT_EQ(session->title, "Quiet Orbit");
  EXPECT_TRUE(session->artwork.empty());
  EXPECT_NE(session->appId.find("mpv"), std::string::npos);

  mpv.kill();
  EXPECT_FALSE(sessions.currentSession()) << "the next read after the player went finds nothing";
}

// A player on the bus that answers nothing, or leaves the bus while it is asked.
class FaultyPlayer : public QDBusVirtualObject {
 public:
  enum Fault { Hangs, Vanishes };
  FaultyPlayer(const QString& name, Fault fault)
      : _name(name), _fault(fault), _bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, name)) {
    _bus.registerVirtualObject("/org/mpris/MediaPlayer2", this);
    _bus.registerService(name);
  }
  ~FaultyPlayer() override { QDBusConnection::disconnectFromBus(_name); }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
    if (message.member() != "GetAll") return false;
    ++asked;
    if (_fault == Vanishes) QTimer::singleShot(0, [name = _name] { QDBusConnection::disconnectFromBus(name); });
    return true;  // no reply, ever
  }
  QString introspect(const QString&) const override { return {}; }
  std::atomic<int> asked{0};

 private:
  QString _name;
  Fault _fault;
  QDBusConnection _bus;
};

// Reads on another thread, as the poll thread does, while this one serves the faulty player.
std::optional<MediaSessionInfo> readAside(LinuxMediaSessions& sessions) {
  auto result = std::async(std::launch::async, [&] { return sessions.currentSession(); });
  QTest::qWaitFor([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10000);
  return result.get();
}

TEST_F(MprisTest, AHangingPlayerDoesNotHideTheOneThatPlays) {
  const QString track = MpvPlayer::makeTrack(dir.path(), kTags, false);
  ASSERT_FALSE(track.isEmpty());
  FaultyPlayer hung("org.mpris.MediaPlayer2.aaa", FaultyPlayer::Hangs);
  MpvPlayer mpv;
  ASSERT_TRUE(mpv.start(track));
  ASSERT_TRUE(mpv.waitForFullMetadata());
  LinuxMediaSessions sessions;
  const std::optional<MediaSessionInfo> session = readAside(sessions);
  EXPECT_GE(hung.asked, 1);
  ASSERT_TRUE(session);
  EXPECT_EQ(session->title, "Quiet Orbit");
}

TEST_F(MprisTest, APlayerThatLeavesWhileAskedGivesNothingPlaying) {
  FaultyPlayer leaving("org.mpris.MediaPlayer2.leaving", FaultyPlayer::Vanishes);
  LinuxMediaSessions sessions;
  EXPECT_FALSE(readAside(sessions));
  EXPECT_EQ(leaving.asked, 1);
}

TEST_F(MprisTest, AHugeTitleReachesTheAppBounded) {
  ScriptedMprisPlayer player;
  player.title = QString(2 * 1024 * 1024, 'T');
  player.artist = {QString(700, 'A'), "Band"};
  player.album = QString(100000, 'L');
  NowPlayingChannel channel([] { return std::make_unique<LinuxMediaSessions>(); }, 100);
  channel.HandleNowPlayingCall("start", {});
  QString signature;
  const QVariantMap reply = waitFor(channel, signature, [](const QVariantMap& m) { return m.contains("title"); });
  EXPECT_EQ(reply["title"].toString(), QString(511, 'T'));
  EXPECT_EQ(reply["artist"].toString(), QString(511, 'A'));
  EXPECT_EQ(reply["album"].toString(), QString(511, 'L'));
  EXPECT_EQ(reply["isPlaying"], true);
}

}  // namespace
