#include "now_playing/now_playing_channel.h"

#include <QPointer>
#include <QVariantMap>

namespace {

QString text(const std::string& utf8) { return QString::fromUtf8(utf8.data(), qsizetype(utf8.size())); }

// The text under "since"; anything that is not text counts as empty.
std::string sinceOf(const QVariant& arguments) {
  if (arguments.metaType().id() != QMetaType::QVariantMap) return {};
  const QVariant since = arguments.toMap().value(QStringLiteral("since"));
  return since.metaType().id() == QMetaType::QString ? since.toString().toStdString() : std::string();
}

}  // namespace

NowPlayingChannel::NowPlayingChannel(std::function<std::unique_ptr<MediaSessions>()> makeSessions, int periodMs,
                                     QObject* parent)
    : QObject(parent), _poller(std::move(makeSessions), periodMs) {
  methodchannels::registerChannel(kNowPlayingChannelName, this);
}

NowPlayingChannel::~NowPlayingChannel() { methodchannels::unregisterChannel(kNowPlayingChannelName, this); }

ChannelReply NowPlayingChannel::HandleNowPlayingCall(const QString& method, const QVariant& arguments) {
  if (method == QLatin1String("start")) {
    _poller.start();
    return QVariant(true);
  }
  if (method != QLatin1String("getCurrent")) return std::unexpected(kChannelNotImplemented);
  const NowPlayingPoller::Current current = _poller.current(sinceOf(arguments));
  switch (current.kind) {
    case NowPlayingPoller::Current::Unchanged:
      return QVariant();
    case NowPlayingPoller::Current::Empty:
      return QVariantMap{{"empty", true}, {"signature", QString()}};
    case NowPlayingPoller::Current::Snapshot:
      break;
  }
  const NowPlayingSnapshot& s = current.snapshot;
  QVariantMap reply{{"title", text(s.title)},   {"artist", text(s.artist)},  {"album", text(s.album)},
                    {"source", text(s.source)}, {"isPlaying", s.isPlaying}, {"signature", text(current.signature)}};
  if (!s.artwork.empty())
    reply.insert("artwork", QByteArray(reinterpret_cast<const char*>(s.artwork.data()), qsizetype(s.artwork.size())));
  return reply;
}

void NowPlayingChannel::invokeMethod(const QString& method, const QVariant& arguments, QObject* context,
                                     std::function<void(ChannelReply)> done) {
  QMetaObject::invokeMethod(
      context, [reply = HandleNowPlayingCall(method, arguments), done = std::move(done)] { done(reply); },
      Qt::QueuedConnection);
}
