/*
 * Serves realtime websockets: clients join channels carrying postgres_changes subscriptions, and
 * database row changes are sent to the channels whose callers may read the changed row. Joins,
 * leaves, token updates and heartbeats run on the main thread, which keeps per-address, per-user
 * and total use within the configured limits. onNotification gathers the notified changes; a
 * single feed thread routes each round against a shared snapshot of listeners, the Audience, which
 * is rebuilt after any channel change. It then asks the database in batches which callers may read
 * which rows. deliver sends the results back on the main thread and checks each channel again
 * first.
 */
#include "realtime.h"

#include <QDateTime>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>

#include "catalogue.h"
#include "http.h"
#include "rest.h"
#include "server.h"

namespace {

// Strings give their raw text and any other value its JSON text, so the number 5 and the string
// "5" both give 5; filters and key values compare on this.
QByteArray textOf(const JsonValue& value) {
  if (value.is_string()) return QByteArray::fromStdString(value.get<std::string>());
  return QByteArray::fromStdString(value.dump());
}

JsonValue errorReply(const std::string& reason) {
  return {{"status", "error"}, {"response", {{"reason", reason}}}};
}

// A text member of `object`: `fallback` when missing, nothing when it is not text.
std::optional<std::string> textMember(const JsonValue& object, const char* key, const char* fallback) {
  const auto it = object.find(key);
  if (it == object.end()) return fallback;
  if (!it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The channel name of a topic: what follows "realtime:", or the whole topic.
std::string channelName(const QByteArray& topic) {
  // "realtime:" is 9 bytes long, so "realtime:room1" gives "room1".
  return validUtf8String(topic.startsWith("realtime:") ? topic.mid(9) : topic);
}

// A message in the client's protocol: 2.0.0 arrays or 1.0.0 objects.
QByteArray messageText(bool arrays, const QByteArray& topic, const char* event, const JsonValue& payload,
                    const JsonValue& ref, const JsonValue& joinRef) {
  JsonValue message;
  if (arrays) {
    // The 2.0.0 array order is join_ref, ref, topic, event, payload.
    message = JsonValue::array({joinRef, ref, validUtf8String(topic), event, payload});
  } else {
    message = {{"topic", validUtf8String(topic)}, {"event", event}, {"payload", payload}, {"ref", ref}};
    if (!joinRef.is_null()) message["join_ref"] = joinRef;
  }
  return jsonText(message);
}

// A subscription's event ("*" or one type) or a change's type as bits, so that matching one
// against the other is one AND.
quint8 eventBits(const QByteArray& event) {
  // A subscription to UPDATE (2) matches an UPDATE change (2 & 2) but not an INSERT (1 & 2 = 0).
  // "*" is 7 and matches all three. Any other text gives 0, which join refuses.
  if (event == "*") return 7;
  if (event == "INSERT") return 1;
  if (event == "UPDATE") return 2;
  if (event == "DELETE") return 4;
  return 0;
}

// The join_ref of a message the server starts on a channel: 2.0.0 names the channel's join,
// as Phoenix does; 1.0.0 has none there.
JsonValue pushedJoinRef(bool arrays, const QByteArray& joinRef) {
  return arrays ? JsonValue(joinRef.toStdString()) : JsonValue(nullptr);
}

}  // namespace

// By the sizes of what a channel keeps, twice: once in the channel and once in the change
// feed's copy of it.
Realtime::Use Realtime::channelUse(const QByteArray& topic, const Channel& channel) {
  const Caller& caller = channel.caller;
  const std::vector<Subscription>& subscriptions = channel.subscriptions;
  Use use;
  use.channels = 1;
  use.subscriptions = qint64(subscriptions.size());
  // Fixed allowances of 512 bytes per channel and 192 per subscription cover the bookkeeping
  // around the texts. A channel with empty texts and one subscription with empty texts counts 704
  // bytes, reported as 1408.
  qint64 bytes = 512 + topic.size() + channel.joinRef.size() + caller.role.size() + caller.userId.size() +
                 2 * qint64(caller.claims.dump().size());
  for (const auto& sub : subscriptions)
    bytes += 192 + sub.event.size() + sub.table.size() + sub.filter.size() + sub.filterColumn.size() + sub.filterValue.size();
  use.bytes = 2 * bytes;
  return use;
}

Realtime::Use& Realtime::Use::operator+=(const Use& other) {
  channels += other.channels;
  subscriptions += other.subscriptions;
  bytes += other.bytes;
  return *this;
}

Realtime::Use& Realtime::Use::operator-=(const Use& other) {
  channels -= other.channels;
  subscriptions -= other.subscriptions;
  bytes -= other.bytes;
  return *this;
}

Realtime::Realtime(BackendContext& ctx, QObject* parent)
    : QObject(parent), _ctx(ctx), _messageBudget(std::make_shared<MessageBudget>()) {
  // The message budget is shared by every socket; one address may use a quarter of it, but never
  // less than one whole message.
  _messageBudget->total = ctx.realtime.messageBytes;
  _messageBudget->perPeer = std::max<qint64>(ctx.websocketMessageLimit, ctx.realtime.messageBytes / 4);
  // One thread, so rounds of changes are routed one after another and never in parallel.
  _feed.setMaxThreadCount(1);
  _feed.setExpiryTimeout(-1);  // its database connections stay open
}

Realtime::~Realtime() { _feed.waitForDone(); }

bool Realtime::start() {
  // Only tables in this publication may be subscribed to; the list is read once, at start.
  PgResult published = _ctx.admin.exec(
      "select tablename from pg_publication_tables where pubname = 'supabase_realtime' and schemaname = 'public'");
  if (!published.ok) return false;
  for (const auto& row : published.rows) _publishedTables.insert(*row[0]);
  // Changes stay a while so that several stand-ins over one database all see them.
  _ctx.admin.exec("delete from standin.changes where created_at < now() - interval '5 minutes'");
  auto* purge = new QTimer(this);
  // The periodic purge runs on the feed thread, so its delete never holds up the main thread.
  connect(purge, &QTimer::timeout, this, [this] {
    _feed.start([this] { _ctx.admin.exec("delete from standin.changes where created_at < now() - interval '5 minutes'"); });
  });
  purge->start(60 * 1000);
  if (!_ctx.listen.exec("listen standin_changes").ok || !_ctx.listen.exec("listen standin_sessions_ended").ok)
    return false;
  // The listen connection's socket becoming readable means notifications may be waiting.
  _notifier = new QSocketNotifier(qintptr(_ctx.listen.socket()), QSocketNotifier::Read, this);
  connect(_notifier, &QSocketNotifier::activated, this, &Realtime::onNotification);
  return true;
}

void Realtime::accept(int fd, const HttpRequest& request, QByteArray early, ConnectionTicket ticket) {
  QByteArray apikey = request.queryValue("apikey");
  QByteArray vsn = request.hasQuery("vsn") ? request.queryValue("vsn") : QByteArray("1.0.0");
  WebSocket::Limits limits;
  limits.message = _ctx.websocketMessageLimit;
  limits.budget = _messageBudget;
  auto* socket = new WebSocket(fd, request.header("sec-websocket-key"), std::move(early), std::move(ticket), limits, this);
  // The socket is built before the checks so that a refusal goes out as a close frame with code
  // 1008 and its reason.
  if (apikey != _ctx.publishableKey || (vsn != "1.0.0" && vsn != "2.0.0")) {
    socket->close(1008, apikey != _ctx.publishableKey ? "invalid apikey" : "unsupported");
    return;
  }
  socket->onText = [this, socket](const QByteArray& text) {
    // A message of a shape no check foresaw is dropped; it must not end the server.
    try {
      onMessage(socket, text);
    } catch (const std::exception& e) {
      qWarning("quorbi-backend: realtime message dropped: %s", e.what());
    }
  };
  socket->onClosed = [this, socket] { removeClient(socket); };
  Client& client = _clients[socket];
  client.socket = socket;
  client.peer = request.peer;
  client.arrays = vsn == "2.0.0";
  // Deliveries carry this serial, so a message routed for a closed client is not sent to a new
  // client that got the same socket pointer.
  client.serial = _nextSerial++;
  // Heartbeats keep a socket from its idle limit; only a channel keeps it past the grace.
  client.grace = new QTimer(socket);
  client.grace->setSingleShot(true);
  // A socket with no channel is closed when the grace ends; join stops this timer, and
  // removeChannel starts it again when the last channel goes.
  connect(client.grace, &QTimer::timeout, socket, [socket] { socket->close(1008, "no channel joined"); });
  client.grace->start(_ctx.realtime.joinGraceMs);
}

void Realtime::removeClient(WebSocket* socket) {
  const auto it = _clients.find(socket);
  if (it == _clients.end()) return;
  // Each channel's use is released; the audience is reset only when there were channels, since
  // only channels put a client in it.
  for (const auto& [topic, channel] : it->second.channels) account(it->second, channel.caller.userId, channel.use, false);
  if (!it->second.channels.empty()) _audience.reset();
  _clients.erase(it);
}

std::string Realtime::refusal(const Client& client, const QByteArray& userId, const Use& add,
                              const Channel* replaced) const {
  const RealtimeLimits& limits = _ctx.realtime;
  // The use a key would have: its current use, minus the replaced channel's when that counted on
  // the same key, plus the new one. An address with 10 channels that replaces one of them stays at
  // 10 - 1 + 1 = 10.
  const auto after = [&](const std::map<QByteArray, Use>& uses, const QByteArray& key, bool sameAsReplaced) {
    Use use;
    if (const auto it = uses.find(key); it != uses.end()) use = it->second;
    if (replaced && sameAsReplaced) use -= replaced->use;
    use += add;
    return use;
  };
  const Use peer = after(_peerUse, client.peer, true);
  if (peer.channels > limits.channelsPerPeer) return "Too many channels from this address";
  if (peer.subscriptions > limits.subscriptionsPerPeer) return "Too many subscriptions from this address";
  if (!userId.isEmpty()) {
    // The replaced channel is subtracted only for the same user; when a token moves a channel from
    // one user to another, the new user gains it without the old user's count mattering here.
    const Use user = after(_userUse, userId, replaced && replaced->caller.userId == userId);
    if (user.channels > limits.channelsPerUser) return "Too many channels for this user";
    if (user.subscriptions > limits.subscriptionsPerUser) return "Too many subscriptions for this user";
  }
  Use total = _totalUse;
  if (replaced) total -= replaced->use;
  total += add;
  // Memory is checked only in total; channel and subscription counts are checked per address and
  // per user.
  if (total.bytes > limits.memoryBytes) return "The server holds too many channels; try again later";
  return {};
}

void Realtime::account(const Client& client, const QByteArray& userId, const Use& use, bool taken) {
  const auto apply = [&](Use& into) {
    if (taken)
      into += use;
    else
      into -= use;
  };
  apply(_totalUse);
  const auto applyTo = [&](std::map<QByteArray, Use>& uses, const QByteArray& key) {
    Use& into = uses[key];
    apply(into);
    // Entries with no channels left are erased, so the maps hold only addresses and users that
    // still have channels.
    if (into.channels <= 0) uses.erase(key);
  };
  applyTo(_peerUse, client.peer);
  if (!userId.isEmpty()) applyTo(_userUse, userId);
}

void Realtime::removeChannel(Client& client, std::map<QByteArray, Channel>::iterator channel) {
  account(client, channel->second.caller.userId, channel->second.use, false);
  client.channels.erase(channel);
  _audience.reset();
  // When the last channel goes, the grace starts again and the socket closes unless it joins
  // another channel in time.
  if (client.channels.empty()) client.grace->start(_ctx.realtime.joinGraceMs);
}

std::expected<Caller, std::string> Realtime::signedIn(const QByteArray& token) {
  auto caller = callerFromToken(_ctx, token);
  if (!caller) return std::unexpected("Invalid JWT: " + caller.error().toStdString());
  // A session found live stays so until its end is notified, which comes on this thread.
  const QByteArray session = sessionOf(*caller);
  // A session already known to be live skips the database round trip.
  if (!session.isEmpty() && _liveSessions.count(session)) return *caller;
  switch (sessionState(_ctx.admin, *caller)) {
    case SessionState::Live:
      // The set is emptied whole at 10000 entries to bound it; sessions are then checked in the
      // database again as they come.
      if (_liveSessions.size() >= 10000) _liveSessions.clear();
      if (!session.isEmpty()) _liveSessions.insert(session);
      return *caller;
    case SessionState::Ended:
      return std::unexpected("Invalid JWT: the session has ended");
    case SessionState::NoUser:
      return std::unexpected("Invalid JWT: the user does not exist");
    case SessionState::Failed:
      break;
  }
  return std::unexpected("Database error");
}

void Realtime::endSessions(const std::set<QByteArray>& sessions) {
  for (const QByteArray& session : sessions) _liveSessions.erase(session);
  for (auto& [socket, client] : _clients)
    for (auto channel = client.channels.begin(); channel != client.channels.end();) {
      const auto next = std::next(channel);
      const QByteArray session = sessionOf(channel->second.caller);
      if (!session.isEmpty() && sessions.count(session)) {
        const QByteArray topic = channel->first;
        const std::string joinRef = channel->second.joinRef.toStdString();
        // The channel is told why, closed with its own join reference, and only then removed,
        // since the messages read its joinRef.
        push(client, topic, channel->second, "system",
             {{"channel", channelName(topic)}, {"extension", "system"}, {"status", "error"},
              {"message", "Signed out: the session has ended"}});
        send(client, topic, "phx_close", JsonValue::object(), joinRef, joinRef);
        removeChannel(client, channel);
      }
      channel = next;
    }
}

void Realtime::send(const Client& client, const QByteArray& topic, const char* event, const JsonValue& payload,
                    const JsonValue& ref, const JsonValue& joinRef) {
  client.socket->sendText(messageText(client.arrays, topic, event, payload, ref, joinRef));
}

void Realtime::push(const Client& client, const QByteArray& topic, const Channel& channel, const char* event,
                    const JsonValue& payload) {
  send(client, topic, event, payload, nullptr, pushedJoinRef(client.arrays, channel.joinRef));
}

void Realtime::onMessage(WebSocket* socket, const QByteArray& text) {
  auto it = _clients.find(socket);
  if (it == _clients.end()) return;
  Client& client = it->second;
  // Too deep, not JSON or not a message: dropped, like any frame the protocol has no reply for.
  auto parsed = parseJson(text);
  if (!parsed) return;
  JsonValue message = std::move(*parsed);
  if (client.arrays) {
    if (!message.is_array() || message.size() != 5) return;
    message = {{"join_ref", message[0]}, {"ref", message[1]}, {"topic", message[2]}, {"event", message[3]},
               {"payload", message[4]}};
  }
  if (!message.is_object() || !message.contains("topic") || !message["topic"].is_string() ||
      !message.contains("event") || !message["event"].is_string())
    return;
  const QByteArray topic = QByteArray::fromStdString(message["topic"].get<std::string>());
  const std::string event = message["event"].get<std::string>();
  const JsonValue payload = message.value("payload", JsonValue::object());
  const JsonValue ref = message.value("ref", JsonValue(nullptr));
  const JsonValue joinRef = message.value("join_ref", JsonValue(nullptr));

  if (topic == "phoenix") {
    // Heartbeats are answered on their own topic and need no joined channel.
    if (event == "heartbeat") send(client, topic, "phx_reply", {{"status", "ok"}, {"response", JsonValue::object()}}, ref);
    return;
  }
  if (event == "phx_join") {
    join(client, topic, payload, ref, joinRef);
    return;
  }
  auto channel = client.channels.find(topic);
  if (channel == client.channels.end()) {
    // Every other event needs a channel that was joined on this socket.
    send(client, topic, "phx_reply", errorReply("unmatched topic"), ref, joinRef);
    return;
  }
  if (event == "phx_leave") {
    // The join reference is copied because removeChannel erases the channel that holds it.
    const QByteArray channelJoinRef = channel->second.joinRef;
    removeChannel(client, channel);
    send(client, topic, "phx_reply", {{"status", "ok"}, {"response", JsonValue::object()}}, ref, joinRef);
    send(client, topic, "phx_close", JsonValue::object(), channelJoinRef.toStdString(), channelJoinRef.toStdString());
    return;
  }
  if (event == "access_token") {
    const auto token = payload.find("access_token");
    if (token == payload.end() || !token->is_string()) return;
    Channel& current = channel->second;
    // Reset before the outcome is known: success changes the channel's caller and refusal stops
    // its delivery, and either changes who listens.
    _audience.reset();  // the channel's caller changes, or its delivery stops
    auto caller = signedIn(QByteArray::fromStdString(token->get<std::string>()));
    std::string refused = caller ? std::string() : caller.error();
    if (caller) {
      // The channel now counts for the token's user.
      Channel changed;
      changed.joinRef = current.joinRef;
      changed.caller = *caller;
      changed.subscriptions = current.subscriptions;
      const Use use = channelUse(topic, changed);
      // The current channel is passed as the one replaced, so its own use is not counted twice.
      refused = refusal(client, caller->userId, use, &current);
      if (refused.empty()) {
        // The use is released under the old user and taken again under the new one.
        account(client, current.caller.userId, current.use, false);
        current.caller = *caller;
        current.use = use;
        current.tokenValid = true;
        current.expiryReported = false;
        account(client, current.caller.userId, current.use, true);
      }
    }
    if (!refused.empty()) {
      // A refused token keeps the channel joined but marks it invalid: audience() leaves it out
      // and deliver drops what was routed to it, until a valid token comes.
      current.tokenValid = false;
      push(client, topic, current, "system",
           {{"channel", channelName(topic)}, {"extension", "system"}, {"status", "error"}, {"message", refused}});
    }
  }
}

void Realtime::join(Client& client, const QByteArray& topic, const JsonValue& payload, const JsonValue& ref,
                    const JsonValue& joinRef) {
  QByteArray token;
  if (payload.contains("access_token") && payload["access_token"].is_string())
    token = QByteArray::fromStdString(payload["access_token"].get<std::string>());
  // The reply's topic is cut to the limit as well, so the error message itself stays bounded.
  if (topic.size() > kMaxNameBytes) {
    send(client, topic.left(kMaxNameBytes), "phx_reply", errorReply("Topic too long"), ref, joinRef);
    return;
  }
  Channel channel;
  // Without a string join_ref, the ref's text serves as the join reference, so ref 3 gives "3".
  channel.joinRef = joinRef.is_string() ? QByteArray::fromStdString(joinRef.get<std::string>()) : textOf(ref);
  if (channel.joinRef.size() > kMaxNameBytes) {
    send(client, topic, "phx_reply", errorReply("Reference too long"), nullptr);
    return;
  }
  // A missing token is passed on empty; signedIn decides what that means.
  auto caller = signedIn(token);
  if (!caller) {
    send(client, topic, "phx_reply", errorReply(caller.error()), ref, joinRef);
    return;
  }
  // Joining a topic again replaces that channel, so it does not count against kMaxChannels.
  if (!client.channels.count(topic) && client.channels.size() >= kMaxChannels) {
    send(client, topic, "phx_reply", errorReply("Too many channels"), ref, joinRef);
    return;
  }
  channel.caller = *caller;
  JsonValue ids = JsonValue::array();
  const JsonValue config = payload.value("config", JsonValue::object());
  // With no config, or no postgres_changes in it, the list is empty and the join succeeds with no
  // subscriptions.
  const JsonValue changes = config.is_object() ? config.value("postgres_changes", JsonValue::array()) : JsonValue::array();
  if (!changes.is_array()) {
    send(client, topic, "phx_reply", errorReply("postgres_changes must be a list"), ref, joinRef);
    return;
  }
  if (changes.size() > kMaxSubscriptions) {
    send(client, topic, "phx_reply", errorReply("Too many subscriptions in one join"), ref, joinRef);
    return;
  }
  for (const auto& change : changes) {
    if (!change.is_object()) {
      send(client, topic, "phx_reply", errorReply("invalid postgres_changes entry"), ref, joinRef);
      return;
    }
    // Missing members take the defaults "*", "public" and ""; a member that is present but is not
    // text refuses the join.
    const auto event = textMember(change, "event", "*");
    const auto schemaName = textMember(change, "schema", "public");
    const auto tableName = textMember(change, "table", "");
    if (!event || !schemaName || !tableName) {
      send(client, topic, "phx_reply", errorReply("invalid postgres_changes entry"), ref, joinRef);
      return;
    }
    Subscription sub;
    sub.event = QByteArray::fromStdString(*event);
    const std::string& schema = *schemaName;
    sub.table = QByteArray::fromStdString(*tableName);
    sub.filter = change.contains("filter") && change["filter"].is_string()
                     ? QByteArray::fromStdString(change["filter"].get<std::string>())
                     : QByteArray();
    const CatalogueTable* table = _ctx.catalogue.table(sub.table);
    // The table must be in public, known to the catalogue and in the publication; an empty table
    // name never passes.
    if (schema != "public" || !table || !_publishedTables.count(sub.table)) {
      send(client, topic, "phx_reply",
           errorReply("Unable to subscribe to changes with given parameters: table public." + sub.table.toStdString() +
                      " is not in the realtime publication"),
           ref, joinRef);
      return;
    }
    sub.events = eventBits(sub.event);
    if (!sub.events) {
      send(client, topic, "phx_reply", errorReply("invalid event " + sub.event.toStdString()), ref, joinRef);
      return;
    }
    if (!sub.filter.isEmpty()) {
      // For "user_id=eq.42", eq is 7, the column is "user_id" and the value "42". eq <= 0 refuses
      // a filter without "=eq." or with an empty column, and the column must exist in the table.
      const qsizetype eq = sub.filter.indexOf("=eq.");
      if (eq <= 0 || sub.filter.size() > kMaxNameBytes || !table->column(sub.filter.left(eq))) {
        send(client, topic, "phx_reply", errorReply("invalid filter " + sub.filter.toStdString()), ref, joinRef);
        return;
      }
      sub.filterColumn = sub.filter.left(eq);
      sub.filterValue = sub.filter.mid(eq + 4);
    }
    // Subscription ids increase across all clients, so routing can sort them in the order they
    // were given.
    sub.id = _nextSubscriptionId++;
    JsonValue echoed = {{"id", sub.id}, {"event", sub.event.toStdString()}, {"schema", schema}, {"table", sub.table.toStdString()}};
    // The filter is echoed only when given: clients match the reply against what they sent.
    if (change.contains("filter")) echoed["filter"] = change["filter"];
    ids.push_back(echoed);
    channel.subscriptions.push_back(sub);
  }
  channel.use = channelUse(topic, channel);
  const auto existing = client.channels.find(topic);
  const Channel* replaced = existing == client.channels.end() ? nullptr : &existing->second;
  // Any refused entry or limit ends the join before anything is counted, so a failed join changes
  // no state.
  if (const std::string refused = refusal(client, channel.caller.userId, channel.use, replaced); !refused.empty()) {
    send(client, topic, "phx_reply", errorReply(refused), ref, joinRef);
    return;
  }
  // A rejoin releases the old channel's use before taking the new one's, matching what refusal
  // assumed.
  if (replaced) account(client, replaced->caller.userId, replaced->use, false);
  account(client, channel.caller.userId, channel.use, true);
  client.grace->stop();
  _audience.reset();
  // Assigning by topic replaces an existing channel of the same topic.
  const Channel& joined = client.channels[topic] = std::move(channel);
  send(client, topic, "phx_reply", {{"status", "ok"}, {"response", {{"postgres_changes", ids}}}}, ref, joinRef);
  // The subscription confirmation goes out only when at least one subscription was made.
  if (!ids.empty())
    push(client, topic, joined, "system",
         {{"channel", topic.startsWith("realtime:") ? channelName(topic) : topic.toStdString()},
          {"extension", "postgres_changes"},
          {"message", "Subscribed to PostgreSQL"},
          {"status", "ok"}});
}

void Realtime::onNotification() {
  QList<QByteArray> ids;
  std::set<QByteArray> ended;
  for (const auto& [channel, payload] : _ctx.listen.takeNotifications()) {
    if (channel == "standin_changes") ids.append(payload);
    if (channel == "standin_sessions_ended") ended.insert(payload);
  }
  // Before the changes: none that comes after a sign-out reaches its session's channels.
  if (!ended.empty()) endSessions(ended);
  // Once the listen connection has closed, the notifier is turned off; nothing here reconnects it.
  if (!_ctx.listen.isOpen()) {
    qWarning("quorbi-backend: the change feed connection closed; realtime stops");
    _notifier->setEnabled(false);
  }
  if (ids.isEmpty()) return;
  // The audience is built on this thread and shared, so the feed thread reads a fixed snapshot
  // while this thread may build the next.
  std::shared_ptr<const Audience> listeners = audience();
  if (listeners->empty()) return;
  // Changes that come while the feed thread is busy wait for its next round and go with
  // one another: a longer queue makes larger rounds, not more of them.
  std::lock_guard lock(_pendingMutex);
  _pendingIds.append(ids);
  // Only the newest snapshot is kept: a round routes all its gathered changes against the audience
  // of its latest notification.
  _pendingAudience = listeners;
  // One queued task drains the queue in a loop; a second is started only when none is running.
  if (_roundQueued) return;
  _roundQueued = true;
  _feed.start([this] {
    while (true) {
      QList<QByteArray> round;
      std::shared_ptr<const Audience> audience;
      {
        std::lock_guard lock(_pendingMutex);
        // The flag is cleared under the lock, so a notification that appends after this point sees
        // it false and starts a new task.
        if (_pendingIds.isEmpty()) {
          _roundQueued = false;
          return;
        }
        round.swap(_pendingIds);
        audience = std::move(_pendingAudience);
      }
      auto out = std::make_shared<const std::vector<Delivery>>(route(round, *audience));
      // Deliveries go back to the main thread, where the sockets live.
      if (!out->empty()) QMetaObject::invokeMethod(this, [this, out] { deliver(out, 0); }, Qt::QueuedConnection);
    }
  });
}

std::shared_ptr<const Realtime::Audience> Realtime::audience() {
  // The cached audience stands until a join, leave, token change or client removal resets it.
  if (_audience) return _audience;
  auto made = std::make_shared<Audience>();
  for (const auto& [socket, client] : _clients)
    for (const auto& [topic, channel] : client.channels) {
      // Channels whose token was refused are left out until a valid one arrives.
      if (!channel.tokenValid) continue;
      std::map<QByteArray, Listener> byTable;
      for (const auto& sub : channel.subscriptions) {
        // One listener per table per channel: plain subscriptions match on event bits alone,
        // filtered ones also need a row value compared.
        Listener& listener = byTable[sub.table];
        if (sub.filterColumn.isEmpty())
          listener.plain.emplace_back(sub.id, sub.events);
        else
          listener.filtered.push_back(sub);
      }
      for (auto& [table, listener] : byTable) {
        listener.socket = socket;
        listener.serial = client.serial;
        listener.arrays = client.arrays;
        listener.topic = topic;
        listener.joinRef = channel.joinRef;
        listener.caller = channel.caller;
        (*made)[table].push_back(std::move(listener));
      }
    }
  _audience = std::move(made);
  return _audience;
}

namespace {

// A change on its way to the channels that asked for it.
struct Routed {
  JsonValue change;
  QByteArray type;
  const CatalogueTable* table = nullptr;
  // A listener that asked for the change, and the change's row in that listener's batch:
  // each role has a batch of its own, so the row's place differs from one to another.
  struct Match {
    size_t listener;
    std::vector<qint64> ids;
    size_t item;
  };
  std::vector<Match> matches;
};

// What one query decides for a run of changes: the rows of one table (by key; for deleted
// rows the old rows themselves) and which of the callers of one role see them.
struct Batch {
  std::vector<JsonValue> items;
  std::map<std::string, size_t> itemIndex;
  std::vector<const Caller*> callers;
  std::map<QByteArray, size_t> callerIndex;  // by user
  std::set<std::pair<size_t, size_t>> visible;  // caller, item
};
// Table, deleted rows or not, role.
using BatchKey = std::tuple<const CatalogueTable*, bool, QByteArray>;

}  // namespace

std::vector<Realtime::Delivery> Realtime::route(const QList<QByteArray>& notified, const Audience& audience) {
  std::vector<Delivery> out;
  // A notification is the change itself, or the id of one too long to go in it.
  QByteArray list;
  for (const QByteArray& id : notified) {
    bool isNumber = false;
    id.toLongLong(&isNumber);
    // Numeric notifications are ids of stored changes: "12" and "15" give the list "12,15", sent
    // as the array literal {12,15}.
    if (isNumber) list += (list.isEmpty() ? "" : ",") + id;
  }
  std::map<QByteArray, QByteArray> fetched;  // id -> change
  if (!list.isEmpty()) {
    PgResult rows = _ctx.admin.exec("select id::text, payload::text from standin.changes where id = any($1::bigint[])",
                                    {"{" + list + "}"});
    // If the read fails, it is logged and the id-only changes are dropped, while changes sent
    // whole are still routed.
    if (!rows.ok) qWarning("quorbi-backend: changes not read: %s", rows.message.constData());
    for (size_t i = 0; i < rows.rows.size(); ++i) fetched[rows.text(i, 0)] = rows.text(i, 1);
  }
  std::vector<QByteArray> changes;
  // Changes keep the order in which they were notified, whether sent whole or fetched by id.
  for (const QByteArray& n : notified) {
    if (n.startsWith('{'))
      changes.push_back(n);
    else if (const auto it = fetched.find(n); it != fetched.end())
      changes.push_back(it->second);
  }

  // Which channels asked for each change, and what must be asked of the database.
  std::vector<Routed> routed;
  std::map<BatchKey, Batch> batches;
  const qint64 now = QDateTime::currentSecsSinceEpoch();
  for (const QByteArray& text : changes) {
    auto change = parseJson(text);
    if (!change || !change->is_object()) continue;
    Routed r;
    r.type = QByteArray::fromStdString(change->value("type", std::string()));
    r.table = _ctx.catalogue.table(QByteArray::fromStdString(change->value("table", std::string())));
    const bool isDelete = r.type == "DELETE";
    const JsonValue& subject = (*change)[isDelete ? "old_record" : "record"];
    if (!r.table || !subject.is_object()) continue;
    // A deleted row goes to those who could read it just before: their policies are tried
    // on the old row itself. Any other row is looked up by its key as each caller.
    JsonValue item = JsonValue::array();
    if (isDelete) {
      item = subject;
    } else {
      for (const auto& name : r.table->primaryKey) {
        const auto v = subject.find(name.toStdString());
        // Key values go as text in key order: a row with key id = 7 gives ["7"], and a missing or
        // null key column gives null.
        item.push_back(v == subject.end() || v->is_null() ? JsonValue(nullptr) : JsonValue(textOf(*v).toStdString()));
      }
    }
    // The dumped item identifies the row, so two changes to the same row share one item in a
    // batch.
    const std::string itemText = item.dump();
    const auto listeners = audience.find(r.table->name);
    if (listeners == audience.end()) continue;
    const quint8 type = eventBits(r.type);
    for (size_t i = 0; i < listeners->second.size(); ++i) {
      const Listener& listener = listeners->second[i];
      std::vector<qint64> ids;
      for (const auto& [id, events] : listener.plain)
        if (events & type) ids.push_back(id);
      for (const auto& sub : listener.filtered) {
        if (!(sub.events & type)) continue;
        const auto v = subject.find(sub.filterColumn.toStdString());
        if (v == subject.end() || v->is_null() || textOf(*v) != sub.filterValue) continue;
        ids.push_back(sub.id);
      }
      if (ids.empty()) continue;
      // Plain ids come before filtered ones; sorting restores the ascending order the
      // subscriptions were made in.
      if (!listener.filtered.empty()) std::sort(ids.begin(), ids.end());  // in the order they were asked for
      const Caller& caller = listener.caller;
      // An expired token is not checked in the database; a delivery marked expired lets deliver
      // report the expiry instead.
      if (caller.expiresAt != 0 && caller.expiresAt <= now) {
        out.push_back({listener.socket, listener.serial, listener.topic, listener.joinRef, caller.role, caller.userId,
                       true, {}});
        continue;
      }
      // One batch per table, deleted-or-not and role; callers are counted once per user id, and
      // items once per text.
      Batch& batch = batches[{r.table, isDelete, caller.role}];
      if (batch.callerIndex.emplace(caller.userId, batch.callers.size()).second) batch.callers.push_back(&caller);
      const auto known = batch.itemIndex.emplace(itemText, batch.items.size());
      if (known.second) batch.items.push_back(item);
      r.matches.push_back({i, std::move(ids), known.first->second});
    }
    if (r.matches.empty()) continue;
    r.change = std::move(*change);
    routed.push_back(std::move(r));
  }

  for (auto& [key, batch] : batches) {
    const auto& [table, isDelete, role] = key;
    const QByteArray name = quoteIdentifier(table->name);
    QByteArray probe;
    // For deleted rows, a row of the table is built from each old row, then tested against the
    // select privilege and the catalogue's read condition for the role.
    if (isDelete) {
      probe = "select array_agg(k.ord::int) from jsonb_array_elements($1) with ordinality as k(item, ord) "
              "where exists (select 1 from jsonb_populate_record(null::public." + name + ", k.item) as " + name +
              " where has_any_column_privilege('public." + name + "', 'select') and (" + table->readCondition(role) + "))";
    } else {
      // The rows by their keys, typed as the catalogue says.
      QList<QByteArray> conditions;
      // Each key column is compared to the item's value at the same position, cast to the
      // catalogue's SQL type.
      for (qsizetype i = 0; i < table->primaryKey.size(); ++i) {
        const CatalogueColumn* column = table->column(table->primaryKey[i]);
        if (column)
          conditions.append("pgrst_row." + quoteIdentifier(column->name) + " = (k.item ->> " + QByteArray::number(i) +
                            ")::" + column->sqlType);
      }
      // With no known key columns the batch is skipped; its visible set stays empty, so none of
      // its changes are sent.
      if (conditions.isEmpty()) continue;
      probe = "select array_agg(k.ord::int) from jsonb_array_elements($1) with ordinality as k(item, ord) "
              "where exists (select 1 from public." + name + " pgrst_row where " + conditions.join(" and ") + ")";
    }
    // The probe yields the 1-based ordinals of the items that exist for a caller; readers() runs
    // it for every caller in one statement.
    batch.visible = readers(probe, batch.items, batch.callers);
  }

  for (Routed& r : routed) {
    const CatalogueTable& table = *r.table;
    const bool isDelete = r.type == "DELETE";
    const JsonValue& record = r.change["record"];
    const JsonValue& oldRecord = r.change["old_record"];
    JsonValue columns = JsonValue::array();
    for (const auto& c : table.columns) columns.push_back({{"name", c.name.toStdString()}, {"type", c.typeName.toStdString()}});
    // Old rows go out with their key only, as the hosted service does for tables under
    // row-level security.
    JsonValue oldKey = JsonValue::object();
    if (oldRecord.is_object())
      for (const auto& key : table.primaryKey)
        if (oldRecord.contains(key.toStdString())) oldKey[key.toStdString()] = oldRecord[key.toStdString()];
    const JsonValue data = {{"columns", columns},
                            {"commit_timestamp", r.change.value("commit_timestamp", std::string())},
                            {"errors", nullptr},
                            {"old_record", r.type == "INSERT" ? JsonValue::object() : oldKey},
                            {"record", isDelete ? JsonValue::object() : record},
                            {"schema", "public"},
                            {"table", table.name.toStdString()},
                            {"type", r.type.toStdString()}};
    for (Routed::Match& m : r.matches) {
      const Listener& listener = audience.at(table.name)[m.listener];
      const Caller& caller = listener.caller;
      const Batch& batch = batches[{r.table, isDelete, caller.role}];
      // Sent only if this caller's batch found this item readable.
      if (!batch.visible.count({batch.callerIndex.at(caller.userId), m.item})) continue;
      out.push_back({listener.socket, listener.serial, listener.topic, listener.joinRef, caller.role, caller.userId, false,
                     messageText(listener.arrays, listener.topic, "postgres_changes",
                                 {{"data", data}, {"ids", m.ids}}, nullptr,
                                 pushedJoinRef(listener.arrays, listener.joinRef))});
    }
  }
  return out;
}

std::set<std::pair<size_t, size_t>> Realtime::readers(const QByteArray& probe, const std::vector<JsonValue>& items,
                                                      const std::vector<const Caller*>& callers) {
  std::set<std::pair<size_t, size_t>> out;
  // With no caller or no item there is nothing to ask, and no round trip is made.
  if (callers.empty() || items.empty()) return out;
  JsonValue itemList = JsonValue::array();
  for (const auto& item : items) itemList.push_back(item);
  JsonValue callerList = JsonValue::array();
  for (const Caller* c : callers)
    callerList.push_back({{"role", c->role.toStdString()}, {"sub", c->userId.toStdString()}, {"claims", jsonText(c->claims)}});
  PgConnection& db = _ctx.rest;
  // The begin is deferred, so begin, query and commit travel in one round trip; if any of them
  // fails, execAndCommit rolls back.
  db.defer("begin");
  // The commit also ends the role and claims set for the callers.
  PgResult r = db.execAndCommit("select reader, item from standin.readers($1, $2::jsonb, $3::jsonb)",
                                {probe, jsonText(itemList), jsonText(callerList)});
  if (!r.ok) {
    qWarning("quorbi-backend: readers of changes not found: %s", r.message.constData());
    return out;
  }
  for (const auto& row : r.rows) {
    // The function returns 1-based positions: reader 1 with item 2 becomes (0, 1). A null reads as
    // 0, gives -1 and is dropped by the range check.
    const qint64 reader = row[0].value_or("0").toLongLong() - 1;
    const qint64 item = row[1].value_or("0").toLongLong() - 1;
    if (reader >= 0 && size_t(reader) < callers.size() && item >= 0 && size_t(item) < items.size())
      out.emplace(size_t(reader), size_t(item));
  }
  return out;
}

void Realtime::deliver(std::shared_ptr<const std::vector<Delivery>> deliveries, size_t from) {
  // A few hundred at a time, so that answers to requests go out between them.
  const size_t end = std::min(deliveries->size(), from + 256);
  if (end < deliveries->size())
    QMetaObject::invokeMethod(this, [this, deliveries, end] { deliver(deliveries, end); }, Qt::QueuedConnection);
  const qint64 now = QDateTime::currentSecsSinceEpoch();
  for (size_t i = from; i < end; ++i) {
    const Delivery& d = (*deliveries)[i];
    const auto client = _clients.find(d.socket);
    // A closed client, or a new client with the same socket pointer but another serial, gets
    // nothing.
    if (client == _clients.end() || client->second.serial != d.serial) continue;
    const auto found = client->second.channels.find(d.topic);
    if (found == client->second.channels.end()) continue;
    Channel& channel = found->second;
    // The verdict was made for the channel's caller then; it holds while role and user are
    // the same and the token still verifies.
    if (channel.joinRef != d.joinRef || !channel.tokenValid || channel.caller.role != d.role ||
        channel.caller.userId != d.userId)
      continue;
    if (d.expired) {
      // The expiry is reported once per token, and only if the channel's token is still expired
      // now; a token renewed since routing gets no report.
      if (channel.expiryReported || channel.caller.expiresAt == 0 || channel.caller.expiresAt > now) continue;
      channel.expiryReported = true;
      push(client->second, d.topic, channel, "system",
           {{"channel", channelName(d.topic)}, {"extension", "system"}, {"status", "error"},
            {"message", "Token has expired"}});
      continue;
    }
    d.socket->sendText(d.text);
  }
}
