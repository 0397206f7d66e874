#pragma once
// Named method channels between the app and the executable that runs it. The host registers
// each channel object under its name; the app looks it up by name for every call, so a channel
// that went with its window is simply not found. Values are null, bool, text, bytes and maps
// with text keys. All of it runs on the UI thread.

#include <QObject>
#include <QString>
#include <QVariant>
#include <expected>
#include <functional>

// Success with a value, or an error text ("not implemented" for an unknown method).
using ChannelReply = std::expected<QVariant, QString>;

inline const QString kChannelNotImplemented = QStringLiteral("not implemented");

class MethodChannel {
 public:
  virtual ~MethodChannel() = default;
  // Answers later on the event loop, once; never after `context` is destroyed.
  virtual void invokeMethod(const QString& method, const QVariant& arguments, QObject* context,
                            std::function<void(ChannelReply)> done) = 0;
};

namespace methodchannels {
// Registers `channel` under `name`, replacing any earlier one.
void registerChannel(const QString& name, MethodChannel* channel);
// Removes `channel` if it is the one registered under `name`.
void unregisterChannel(const QString& name, MethodChannel* channel);
MethodChannel* find(const QString& name);
// Calls `method`; a missing channel answers with an error, also on the event loop.
void invoke(const QString& name, const QString& method, const QVariant& arguments, QObject* context,
            std::function<void(ChannelReply)> done);
}  // namespace methodchannels
