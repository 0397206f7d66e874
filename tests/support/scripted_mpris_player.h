#pragma once
// An MPRIS player on the session bus whose metadata and playing state the test sets; it
// answers from the thread that made it, so that thread must run its event loop.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QVariantMap>
#include <atomic>

class ScriptedMprisPlayer : public QDBusVirtualObject {
 public:
  explicit ScriptedMprisPlayer(const QString& name = "org.mpris.MediaPlayer2.scripted")
      : _name(name), _bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, name)) {
    _bus.registerVirtualObject("/org/mpris/MediaPlayer2", this);
    _bus.registerService(name);
  }
  ~ScriptedMprisPlayer() override {
    _bus.unregisterService(_name);
    QDBusConnection::disconnectFromBus(_name);
  }

  QString title = "Quiet Orbit";
  QStringList artist{"Lena Moss"};
  QString album = "Night Study";
  bool playing = true;
  std::atomic<int> asked{0};

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.member() != "GetAll") return false;
    ++asked;
    QVariantMap properties;
    if (message.arguments().value(0).toString() == "org.mpris.MediaPlayer2.Player") {
      properties["PlaybackStatus"] = playing ? "Playing" : "Paused";
      properties["Metadata"] = QVariantMap{{"xesam:title", title}, {"xesam:artist", artist}, {"xesam:album", album}};
    } else {
      properties["Identity"] = "Scripted";
    }
    return connection.send(message.createReply(QVariant::fromValue(properties)));
  }
  QString introspect(const QString&) const override { return {}; }

 private:
  QString _name;
  QDBusConnection _bus;
};
