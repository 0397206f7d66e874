#pragma once
// A now-playing channel the test scripts: each "getCurrent" takes the next reply (null once the
// script is done), answered on the event loop as the host's channel does.

#include <QMetaObject>
#include <QVariantMap>
#include <deque>

#include "core/now_playing/method_channel.h"
#include "fake_clock.h"

inline const QString kScriptedChannel = QStringLiteral("test.now_playing");

struct ScriptedChannel : MethodChannel {
  FakeClock& clock;
  std::deque<ChannelReply> replies;
  std::vector<std::pair<QString, qint64>> calls;
  QStringList sinces;

  explicit ScriptedChannel(FakeClock& c) : clock(c) { methodchannels::registerChannel(kScriptedChannel, this); }
  ~ScriptedChannel() override { methodchannels::unregisterChannel(kScriptedChannel, this); }

  void invokeMethod(const QString& method, const QVariant& arguments, QObject* context,
                    std::function<void(ChannelReply)> done) override {
    calls.emplace_back(method, clock.nowMs());
    ChannelReply reply = QVariant(true);
    if (method == "getCurrent") {
      sinces << arguments.toMap().value("since").toString();
      reply = QVariant();
      if (!replies.empty()) {
        reply = replies.front();
        replies.pop_front();
      }
    }
    QMetaObject::invokeMethod(context, [done, reply] { done(reply); }, Qt::QueuedConnection);
  }
};

// A reply of the host for one track.
inline QVariantMap trackReply(const QString& title, const QString& source = "spotify", bool playing = true,
                              QVariant artwork = {}, const QString& artist = "Lena Moss",
                              const QString& album = "Night Study") {
  QVariantMap m{{"signature", title + "|" + source + (playing ? "|1|" : "|0|") + artwork.toByteArray().toHex()},
                {"title", title},
                {"artist", artist},
                {"album", album},
                {"source", source},
                {"isPlaying", playing}};
  if (artwork.isValid()) m.insert("artwork", artwork);
  return m;
}
