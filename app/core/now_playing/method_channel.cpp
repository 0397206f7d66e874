/*
 * Keeps a process-wide table from channel names to channel objects, which the host fills and the
 * app reads on every call.
 */
#include "core/now_playing/method_channel.h"

#include <QHash>
#include <QMetaObject>

namespace {
QHash<QString, MethodChannel*>& channels() {
  static QHash<QString, MethodChannel*> registered;
  return registered;
}
}  // namespace

namespace methodchannels {

void registerChannel(const QString& name, MethodChannel* channel) { channels().insert(name, channel); }

void unregisterChannel(const QString& name, MethodChannel* channel) {
  auto it = channels().find(name);
  // Removing only on a matching object keeps a later registration under the same name from being
  // dropped by an older channel's cleanup.
  if (it != channels().end() && it.value() == channel) channels().erase(it);
}

MethodChannel* find(const QString& name) { return channels().value(name, nullptr); }

void invoke(const QString& name, const QString& method, const QVariant& arguments, QObject* context,
            std::function<void(ChannelReply)> done) {
  if (MethodChannel* channel = find(name)) return channel->invokeMethod(method, arguments, context, std::move(done));
  // Queuing the error on the event loop of `context` keeps the answer asynchronous whether or not
  // the channel exists.
  QMetaObject::invokeMethod(
      context, [done = std::move(done), name] { done(std::unexpected(QStringLiteral("no channel ") + name)); },
      Qt::QueuedConnection);
}

}  // namespace methodchannels
