#include "now_playing_channel_win.h"

NowPlayingChannel::NowPlayingChannel(ChannelMessenger* messenger,
                                     std::function<std::unique_ptr<MediaSessions>()> makeSessions)
    : _messenger(messenger), _poller(std::move(makeSessions)) {
  if (_messenger)
    _messenger->setChannelHandler(kNowPlayingChannelName, [this](const std::string& method, const ChannelValue& args) {
      return HandleNowPlayingCall(method, args);
    });
}

NowPlayingChannel::~NowPlayingChannel() {
  if (_messenger) _messenger->setChannelHandler(kNowPlayingChannelName, nullptr);
}

ChannelReply NowPlayingChannel::HandleNowPlayingCall(const std::string& method, const ChannelValue& arguments) {
  if (method == "start") {
    _poller.start();
    return {ChannelReply::Success, true};
  }
  if (method != "getCurrent") return {ChannelReply::NotImplemented, {}};
  std::string since;
  if (const ChannelMap* map = arguments.get<ChannelMap>()) {
    const auto it = map->find("since");
    if (it != map->end())
      if (const std::string* text = it->second.get<std::string>()) since = *text;
  }
  const NowPlayingPoller::Current current = _poller.current(since);
  switch (current.kind) {
    case NowPlayingPoller::Current::Unchanged:
      return {ChannelReply::Success, {}};
    case NowPlayingPoller::Current::Empty:
      return {ChannelReply::Success, ChannelMap{{"empty", true}, {"signature", std::string()}}};
    case NowPlayingPoller::Current::Snapshot:
      break;
  }
  const NowPlayingSnapshot& s = current.snapshot;
  ChannelMap reply{{"title", s.title},   {"artist", s.artist},       {"album", s.album},
                   {"source", s.source}, {"isPlaying", s.isPlaying}, {"signature", current.signature}};
  if (!s.artwork.empty()) reply.emplace("artwork", s.artwork);
  return {ChannelReply::Success, std::move(reply)};
}
