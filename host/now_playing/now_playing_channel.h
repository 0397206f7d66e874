#pragma once
// The channel "com.quorbifocus.now_playing" of the Linux host: "start" starts the poll thread
// once, "getCurrent" answers from its snapshot (null when nothing changed since the caller's
// signature). Made with the host window and registered while it lives; its destructor stops
// and joins the poll thread.

#include <QObject>
#include <memory>

#include "core/now_playing/method_channel.h"
#include "now_playing/now_playing_poller.h"

inline const QString kNowPlayingChannelName = QStringLiteral("com.quorbifocus.now_playing");

class NowPlayingChannel : public QObject, public MethodChannel {
  Q_OBJECT
 public:
  explicit NowPlayingChannel(std::function<std::unique_ptr<MediaSessions>()> makeSessions, int periodMs = 1000,
                             QObject* parent = nullptr);
  ~NowPlayingChannel() override;

  void invokeMethod(const QString& method, const QVariant& arguments, QObject* context,
                    std::function<void(ChannelReply)> done) override;

  // The reply to a call, as it is sent back.
  ChannelReply HandleNowPlayingCall(const QString& method, const QVariant& arguments);

  NowPlayingPoller& poller() { return _poller; }

 private:
  NowPlayingPoller _poller;
};
