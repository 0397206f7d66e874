#pragma once
// Row-change channels of the backend's realtime service: one websocket speaking Phoenix v1
// JSON (phx_join / phx_reply / postgres_changes / phx_leave, a heartbeat on the topic "phoenix"
// every 30 s), rejoining with backoff after a drop, and an access_token message per joined
// channel after a token refresh. The join payload carries a token and is never logged.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>
#include <functional>

#include "core/config/data_file.h"

class RealtimeClient;

class RealtimeChannel : public QObject {
  Q_OBJECT
 public:
  enum class State { Closed, Joining, Joined, Leaving };

  const QString& name() const { return _name; }
  QString topic() const { return QStringLiteral("realtime:") + _name; }
  State state() const { return _state; }

  // Listens to `event` ("*", "INSERT", "UPDATE", "DELETE") on a table; call before subscribe.
  RealtimeChannel& onPostgresChanges(const QString& event, const QString& schema, const QString& table,
                                     const QString& filter = {});
  void subscribe();
  void unsubscribe();

 Q_SIGNALS:
  void subscribed();
  void postgresChange(const Json& payload);
  void channelError(const QString& message);

 private:
  friend class RealtimeClient;
  RealtimeChannel(RealtimeClient* client, QString name);
  Json _joinPayload(const QString& accessToken) const;

  QPointer<RealtimeClient> _client;
  QString _name;
  State _state = State::Closed;
  bool _wanted = false;  // subscribe() called and no unsubscribe() since
  QString _joinRef;
  Json _bindings = Json::array();
  int _rejoinAttempt = 0;
  QTimer _rejoinTimer;
  QTimer _joinTimeout;
};

class RealtimeClient : public QObject {
  Q_OBJECT
 public:
  // `socketUrl` is the websocket address with its apikey and vsn parameters.
  RealtimeClient(QUrl socketUrl, std::function<QString()> accessToken, QObject* parent = nullptr);
  ~RealtimeClient() override;

  RealtimeChannel* channel(const QString& name);
  // Leaves and deletes the channel.
  void removeChannel(RealtimeChannel* channel);
  // Sends the new token to every joined channel.
  void setAccessToken(const QString& token);

  bool isConnected() const { return _socket.state() == QAbstractSocket::ConnectedState; }
  int heartbeatIntervalMs = 30000;
  int joinTimeoutMs = 10000;

 private:
  friend class RealtimeChannel;
  void _ensureConnected();
  void _onConnected();
  void _onDisconnected();
  void _onMessage(const QString& text);
  void _send(const QString& topic, const QString& event, const Json& payload, const QString& ref,
             const QString& joinRef = {});
  void _join(RealtimeChannel* channel);
  void _leave(RealtimeChannel* channel);
  void _scheduleRejoin(RealtimeChannel* channel);
  void _heartbeat();
  QString _nextRef();
  void _maybeClose();

  QUrl _url;
  std::function<QString()> _accessToken;
  QWebSocket _socket;
  QList<RealtimeChannel*> _channels;
  QTimer _heartbeatTimer;
  QTimer _reconnectTimer;
  QTimer _connectTimeout;
  QString _pendingHeartbeat;
  int _reconnectAttempt = 0;
  quint64 _ref = 0;
};
