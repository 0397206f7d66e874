/*
 * Runs Phoenix channels (phx_join, phx_leave, heartbeat, phx_reply) over one WebSocket that the
 * client opens on demand. The client creates each channel as its QObject child and lists it in
 * _channels. A channel's _wanted flag says it should be joined, and its _state moves through
 * Joining, Joined, Leaving and Closed. _onConnected joins every wanted channel, and a phx_reply
 * that matches the join ref makes it Joined. Refusals, errors, closes and join timeouts schedule
 * rejoins with backoff. A socket drop closes every channel and reconnects with the same backoff
 * while any channel is wanted.
 */
#include "core/backend/realtime.h"

#include "core/base/diagnostics.h"

namespace {
// Backoff of rejoins and reconnects: 1 s, 2 s, 5 s, then 10 s.
int backoffMs(int attempt) {
  static const int steps[] = {1000, 2000, 5000, 10000};
  // Attempt 0 waits 1000 ms, 1 waits 2000, 2 waits 5000, and 3 or more stay at 10000.
  return steps[std::min(attempt, 3)];
}
QString messageText(const Json& object, const char* key) {
  const Json* v = jsonField(object, key);
  // A missing or non-string field gives an empty string, so absent topics, refs and statuses
  // compare as empty.
  return v && v->is_string() ? toQString(v->get<std::string>()) : QString();
}
}  // namespace

// ---- channel ----

RealtimeChannel::RealtimeChannel(RealtimeClient* client, QString name)
    : QObject(client), _client(client), _name(std::move(name)) {
  _rejoinTimer.setSingleShot(true);
  connect(&_rejoinTimer, &QTimer::timeout, this, [this] {
    // Skipped if the channel was unsubscribed or the client is gone.
    if (_wanted && _client) _client->_join(this);
  });
  _joinTimeout.setSingleShot(true);
  connect(&_joinTimeout, &QTimer::timeout, this, [this] {
    // Only a join still waiting counts; setting Closed lets _join send a fresh join, since it
    // skips Joining channels.
    if (_state != State::Joining || !_client) return;
    _state = State::Closed;
    _client->_scheduleRejoin(this);
  });
}

RealtimeChannel& RealtimeChannel::onPostgresChanges(const QString& event, const QString& schema,
                                                    const QString& table, const QString& filter) {
  Json binding = Json::object();
  binding["event"] = toStdString(event);
  binding["schema"] = toStdString(schema);
  binding["table"] = toStdString(table);
  if (!filter.isEmpty()) binding["filter"] = toStdString(filter);
  // Bindings are read only when a join payload is built, so ones added after joining take effect
  // on the next join or rejoin.
  _bindings.push_back(std::move(binding));
  return *this;
}

Json RealtimeChannel::_joinPayload(const QString& accessToken) const {
  Json config = Json::object();
  config["broadcast"] = Json{{"ack", false}, {"self", false}};
  config["presence"] = Json{{"key", ""}};
  config["postgres_changes"] = _bindings;
  config["private"] = false;
  Json payload = Json::object();
  payload["config"] = std::move(config);
  payload["access_token"] = toStdString(accessToken);
  return payload;
}

void RealtimeChannel::subscribe() {
  _wanted = true;
  // A fresh subscribe starts the rejoin backoff from 1 s again.
  _rejoinAttempt = 0;
  if (_client) _client->_join(this);
}

void RealtimeChannel::unsubscribe() {
  _wanted = false;
  _rejoinTimer.stop();
  _joinTimeout.stop();
  // _leave sends only while connected; the channel ends Closed either way.
  if (_client && (_state == State::Joined || _state == State::Joining)) _client->_leave(this);
  _state = State::Closed;
}

// ---- client ----

RealtimeClient::RealtimeClient(QUrl socketUrl, std::function<QString()> accessToken, QObject* parent)
    : QObject(parent), _url(std::move(socketUrl)), _accessToken(std::move(accessToken)) {
  connect(&_socket, &QWebSocket::connected, this, &RealtimeClient::_onConnected);
  // Also a failed or timed-out opening ends here, so it is retried like a drop.
  connect(&_socket, &QWebSocket::stateChanged, this, [this](QAbstractSocket::SocketState state) {
    if (state == QAbstractSocket::UnconnectedState) _onDisconnected();
  });
  _connectTimeout.setSingleShot(true);
  connect(&_connectTimeout, &QTimer::timeout, this, [this] {
    // An abort moves the socket to UnconnectedState, so the stateChanged handler treats a slow
    // open as a drop and retries it.
    if (_socket.state() != QAbstractSocket::ConnectedState) _socket.abort();
  });
  connect(&_socket, &QWebSocket::textMessageReceived, this, &RealtimeClient::_onMessage);
  connect(&_heartbeatTimer, &QTimer::timeout, this, &RealtimeClient::_heartbeat);
  _reconnectTimer.setSingleShot(true);
  connect(&_reconnectTimer, &QTimer::timeout, this, &RealtimeClient::_ensureConnected);
}

RealtimeClient::~RealtimeClient() {
  // Disconnecting first keeps the abort from running _onDisconnected and starting timers during
  // destruction.
  _socket.disconnect(this);
  _socket.abort();
}

// Refs start at 1 and increase across joins, leaves, heartbeats and token pushes alike.
QString RealtimeClient::_nextRef() { return QString::number(++_ref); }

RealtimeChannel* RealtimeClient::channel(const QString& name) {
  // The channel stays idle until subscribe is called.
  auto* c = new RealtimeChannel(this, name);
  _channels.append(c);
  return c;
}

void RealtimeClient::removeChannel(RealtimeChannel* channel) {
  // Null or foreign channels are ignored; deleteLater defers deletion to the event loop.
  if (!channel || !_channels.contains(channel)) return;
  channel->unsubscribe();
  _channels.removeAll(channel);
  channel->deleteLater();
  _maybeClose();
}

void RealtimeClient::_maybeClose() {
  // A wanted channel that is Closed while waiting for a rejoin still keeps the socket open.
  for (RealtimeChannel* c : _channels)
    if (c->_wanted) return;
  _reconnectTimer.stop();
  _heartbeatTimer.stop();
  if (_socket.state() != QAbstractSocket::UnconnectedState) _socket.close();
}

void RealtimeClient::setAccessToken(const QString& token) {
  // Only Joined channels get the new token; a later join reads the current token from the
  // _accessToken callback.
  if (!isConnected()) return;
  for (RealtimeChannel* c : _channels)
    if (c->_state == RealtimeChannel::State::Joined)
      _send(c->topic(), QStringLiteral("access_token"), Json{{"access_token", toStdString(token)}}, _nextRef(),
            c->_joinRef);
}

void RealtimeClient::_ensureConnected() {
  // While connecting or connected this does nothing, so several joins during an open start only
  // one socket.
  if (_socket.state() != QAbstractSocket::UnconnectedState) return;
  _connectTimeout.start(joinTimeoutMs);
  _socket.open(_url);
}

void RealtimeClient::_onConnected() {
  _connectTimeout.stop();
  _reconnectAttempt = 0;
  // Clearing the pending ref stops the first heartbeat on the new socket from being taken as
  // unanswered.
  _pendingHeartbeat.clear();
  _heartbeatTimer.start(heartbeatIntervalMs);
  for (RealtimeChannel* c : _channels)
    if (c->_wanted && c->_state != RealtimeChannel::State::Joined) _join(c);
}

void RealtimeClient::_onDisconnected() {
  _connectTimeout.stop();
  _heartbeatTimer.stop();
  // A reconnect is already scheduled, so the backoff step is not advanced a second time.
  if (_reconnectTimer.isActive()) return;
  bool wanted = false;
  for (RealtimeChannel* c : _channels) {
    c->_state = RealtimeChannel::State::Closed;
    c->_joinTimeout.stop();
    wanted = wanted || c->_wanted;
  }
  if (!wanted) return;
  // For example, the third drop in a row with no successful connect waits 5 s.
  _reconnectTimer.start(backoffMs(_reconnectAttempt++));
}

void RealtimeClient::_send(const QString& topic, const QString& event, const Json& payload, const QString& ref,
                           const QString& joinRef) {
  Json message = Json::object();
  message["topic"] = toStdString(topic);
  message["event"] = toStdString(event);
  message["payload"] = payload;
  message["ref"] = toStdString(ref);
  // Heartbeats carry no join ref, so the field is left out for them.
  if (!joinRef.isEmpty()) message["join_ref"] = toStdString(joinRef);
  _socket.sendTextMessage(QString::fromUtf8(jsonCompact(message)));
}

void RealtimeClient::_join(RealtimeChannel* channel) {
  if (!channel->_wanted) return;
  // _onConnected joins every wanted channel once the socket is open.
  if (!isConnected()) return _ensureConnected();  // joined once connected
  if (channel->_state == RealtimeChannel::State::Joining || channel->_state == RealtimeChannel::State::Joined) return;
  channel->_state = RealtimeChannel::State::Joining;
  // Each attempt gets a new join ref, so replies and closes about earlier joins can be told apart.
  channel->_joinRef = _nextRef();
  channel->_joinTimeout.start(joinTimeoutMs);
  _send(channel->topic(), QStringLiteral("phx_join"), channel->_joinPayload(_accessToken ? _accessToken() : QString()),
        channel->_joinRef, channel->_joinRef);
}

void RealtimeClient::_leave(RealtimeChannel* channel) {
  if (!isConnected()) return;
  channel->_state = RealtimeChannel::State::Leaving;
  _send(channel->topic(), QStringLiteral("phx_leave"), Json::object(), _nextRef(), channel->_joinRef);
}

void RealtimeClient::_scheduleRejoin(RealtimeChannel* channel) {
  if (!channel->_wanted) return;
  // The attempt count is reset only by a successful join or by subscribe.
  channel->_rejoinTimer.start(backoffMs(channel->_rejoinAttempt++));
}

void RealtimeClient::_heartbeat() {
  if (!isConnected()) return;
  // Each heartbeat must get a phx_reply with its ref before the next tick; otherwise the socket is
  // aborted, which leads to a reconnect.
  if (!_pendingHeartbeat.isEmpty()) {
    // The last heartbeat was never answered: the connection is dead; reconnect.
    _pendingHeartbeat.clear();
    _socket.abort();
    return;
  }
  _pendingHeartbeat = _nextRef();
  _send(QStringLiteral("phoenix"), QStringLiteral("heartbeat"), Json::object(), _pendingHeartbeat);
}

void RealtimeClient::_onMessage(const QString& text) {
  auto parsed = parseJson(text.toUtf8());
  if (!parsed || !parsed->is_object()) return;
  const QString topic = messageText(*parsed, "topic");
  const QString event = messageText(*parsed, "event");
  const QString ref = messageText(*parsed, "ref");
  const Json* payloadField = jsonField(*parsed, "payload");
  const Json payload = payloadField ? *payloadField : Json::object();

  if (topic == QLatin1String("phoenix")) {
    // A reply with another ref leaves the pending heartbeat in place.
    if (event == QLatin1String("phx_reply") && ref == _pendingHeartbeat) _pendingHeartbeat.clear();
    return;
  }
  for (RealtimeChannel* c : _channels) {
    // Every channel with a matching topic handles the message; the loop does not stop at the first
    // match.
    if (c->topic() != topic) continue;
    const QString joinRef = messageText(*parsed, "join_ref");
    if (event == QLatin1String("phx_reply")) {
      // Replies to leaves or to superseded joins are skipped.
      if (c->_state != RealtimeChannel::State::Joining || ref != c->_joinRef) continue;
      c->_joinTimeout.stop();
      if (messageText(payload, "status") == QLatin1String("ok")) {
        c->_state = RealtimeChannel::State::Joined;
        c->_rejoinAttempt = 0;
        Q_EMIT c->subscribed();
      } else {
        c->_state = RealtimeChannel::State::Closed;
        const Json* response = jsonField(payload, "response");
        const QString reason = response ? messageText(*response, "reason") : QString();
        // "join refused" is used when the server gives no reason.
        Q_EMIT c->channelError(reason.isEmpty() ? QStringLiteral("join refused") : reason);
        _scheduleRejoin(c);
      }
    } else if (event == QLatin1String("postgres_changes")) {
      // Changes that arrive before the join is confirmed are dropped.
      if (c->_state == RealtimeChannel::State::Joined) Q_EMIT c->postgresChange(payload);
    } else if (event == QLatin1String("phx_error") || event == QLatin1String("phx_close")) {
      if (!joinRef.isEmpty() && joinRef != c->_joinRef) continue;  // about an earlier join
      // An expected close after a leave: no error and no rejoin.
      if (c->_state == RealtimeChannel::State::Leaving) {
        c->_state = RealtimeChannel::State::Closed;
        continue;
      }
      c->_state = RealtimeChannel::State::Closed;
      if (event == QLatin1String("phx_error")) Q_EMIT c->channelError(QStringLiteral("channel error"));
      // A plain phx_close also rejoins while the channel is wanted.
      _scheduleRejoin(c);
    } else if (event == QLatin1String("system")) {
      // A system error is reported but leaves the channel's state as it was.
      if (messageText(payload, "status") == QLatin1String("error"))
        Q_EMIT c->channelError(messageText(payload, "message"));
    }
  }
}
