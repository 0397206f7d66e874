#pragma once
// The channel "com.quorbifocus.now_playing" of the Windows host: "start" starts the poll thread
// once, "getCurrent" answers from its snapshot. Made with the host window on the engine's
// messenger; its destructor removes the handler, then stops and joins the poll thread.

#include <memory>

#include "method_channel.h"
#include "now_playing/now_playing_poller.h"

inline constexpr const char* kNowPlayingChannelName = "com.quorbifocus.now_playing";

class NowPlayingChannel {
 public:
  NowPlayingChannel(ChannelMessenger* messenger, std::function<std::unique_ptr<MediaSessions>()> makeSessions);
  ~NowPlayingChannel();
  NowPlayingChannel(const NowPlayingChannel&) = delete;
  NowPlayingChannel& operator=(const NowPlayingChannel&) = delete;

  ChannelReply HandleNowPlayingCall(const std::string& method, const ChannelValue& arguments);

 private:
  ChannelMessenger* _messenger;
  NowPlayingPoller _poller;
};
