// The Windows host's now-playing channel with the real Windows Runtime media sessions. wine has
// no media-session manager, so this runs the "no session" path for real; the reading of a
// session's fields goes through the same portable poller the Linux tests drive with a player.

#include <gtest/gtest.h>

#include <atomic>

#include "media_sessions_win.h"
#include "now_playing_channel_win.h"
#include "recording_messenger.h"
#include "win_test_support.h"

namespace {

// The real sessions, counting the reads that have finished.
struct CountedSessions : MediaSessions {
  explicit CountedSessions(std::atomic<int>& reads) : reads(reads) {}
  std::optional<MediaSessionInfo> currentSession() override {
    auto session = real.currentSession();
    ++reads;
    return session;
  }
  void visitTopLevelWindows(const std::function<bool(const TopLevelWindow&)>& visit) override {
    real.visitTopLevelWindows(visit);
  }
  WindowsMediaSessions real;
  std::atomic<int>& reads;
};

ChannelValue since(ChannelValue value) { return ChannelMap{{"since", std::move(value)}}; }

TEST(WindowsNowPlaying, NoSessionGivesNullOrTheEmptyMap) {
  RecordingMessenger messenger;
  std::atomic<int> reads{0};
  {
    NowPlayingChannel channel(&messenger, [&] { return std::make_unique<CountedSessions>(reads); });
    ASSERT_EQ(messenger.handlers.count(kNowPlayingChannelName), 1u);
    const ChannelHandler& handler = messenger.handlers[kNowPlayingChannelName];
    EXPECT_EQ(handler("start", {}), (ChannelReply{ChannelReply::Success, true}));
    EXPECT_EQ(handler("start", std::int64_t(3)), (ChannelReply{ChannelReply::Success, true}));
    ASSERT_TRUE(wintest::pumpUntil([&] { return reads >= 2; }, 20000)) << "the poll thread never read";

    const ChannelReply empty{ChannelReply::Success, ChannelMap{{"empty", true}, {"signature", std::string()}}};
    EXPECT_EQ(handler("getCurrent", since("Quiet Orbit|Lena Moss||spotify|1|0")), empty);
    for (const ChannelValue& args : {since(""), since(std::int64_t(42)), ChannelValue(), ChannelValue("since")})
      EXPECT_EQ(handler("getCurrent", args), (ChannelReply{ChannelReply::Success, {}}));
    EXPECT_EQ(handler("pause", {}).kind, ChannelReply::NotImplemented);
  }
  EXPECT_TRUE(messenger.handlers.empty()) << "the handler goes with the channel";
}

TEST(WindowsNowPlaying, SessionsAndThumbnailsFailSoftly) {
  WindowsMediaSessions sessions;
  EXPECT_FALSE(sessions.currentSession());
  EXPECT_TRUE(ReadThumbnailBytes(nullptr).empty());
}

TEST(WindowsNowPlaying, Utf16ToUtf8) {
  struct Case {
    std::wstring text;
    std::string utf8;
  };
  const Case cases[] = {
      {L"", ""},
      {L"Quiet Orbit", "Quiet Orbit"},
      {L"Caf\u00e9 \u2014 \u266a", "Caf\xc3\xa9 \xe2\x80\x94 \xe2\x99\xaa"},
      {std::wstring(L"a") + wchar_t(0xd800) + L"b", "a\xef\xbf\xbd" "b"},  // a lone surrogate
  };
  for (const Case& c : cases) EXPECT_EQ(HStringToUtf8(c.text.data(), UINT32(c.text.size())), c.utf8);
  EXPECT_EQ(HStringToUtf8(nullptr, 4), "");
}

TEST(WindowsNowPlaying, TopLevelWindowsCarryTheirProcessAndImage) {
  wintest::TestWindow window(L"Quiet Orbit - YouTube", 40, 40, 200, 120);
  WindowsMediaSessions sessions;
  std::optional<TopLevelWindow> own;
  sessions.visitTopLevelWindows([&](const TopLevelWindow& w) {
    if (w.pid != GetCurrentProcessId() || !w.visible) return true;
    own = w;
    return false;
  });
  ASSERT_TRUE(own);
  EXPECT_NE(AsciiLower(own->imagePath).find("win_now_playing_test.exe"), std::string::npos) << own->imagePath;
  EXPECT_TRUE(own->title.empty()) << "a window that is no browser's is not asked for its title";
  // So a title naming a service counts only in a browser's window.
  EXPECT_EQ(FindSourceInBrowserTitles("Quiet Orbit", sessions), "browser");
}

}  // namespace
