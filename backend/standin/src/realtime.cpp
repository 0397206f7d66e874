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
  return validUtf8String(topic.startsWith("realtime:") ? topic.mid(9) : topic);
}

}  // namespace

Realtime::Realtime(BackendContext& ctx, QObject* parent) : QObject(parent), _ctx(ctx) {}

Realtime::~Realtime() = default;

bool Realtime::start() {
  PgResult published = _ctx.admin.exec(
      "select tablename from pg_publication_tables where pubname = 'supabase_realtime' and schemaname = 'public'");
  if (!published.ok) return false;
  for (const auto& row : published.rows) _publishedTables.insert(*row[0]);
  // Changes stay a while so that several stand-ins over one database all see them.
  _ctx.admin.exec("delete from standin.changes where created_at < now() - interval '5 minutes'");
  auto* purge = new QTimer(this);
  connect(purge, &QTimer::timeout, this, [this] {
    _ctx.admin.exec("delete from standin.changes where created_at < now() - interval '5 minutes'");
  });
  purge->start(60 * 1000);
  if (!_ctx.listen.exec("listen standin_changes").ok) return false;
  _notifier = new QSocketNotifier(qintptr(_ctx.listen.socket()), QSocketNotifier::Read, this);
  connect(_notifier, &QSocketNotifier::activated, this, &Realtime::onNotification);
  return true;
}

void Realtime::accept(std::unique_ptr<QWebSocket> socket) {
  const QUrl url = socket->requestUrl();
  const auto query = parseQueryString(url.query(QUrl::FullyEncoded).toUtf8());
  QByteArray apikey;
  QByteArray vsn = "1.0.0";
  for (const auto& [k, v] : query) {
    if (k == "apikey") apikey = v;
    if (k == "vsn") vsn = v;
  }
  if (url.path() != "/realtime/v1/websocket" || apikey != _ctx.publishableKey || (vsn != "1.0.0" && vsn != "2.0.0")) {
    socket->close(QWebSocketProtocol::CloseCodePolicyViolated,
                  apikey != _ctx.publishableKey ? QStringLiteral("invalid apikey") : QStringLiteral("unsupported"));
    socket.release()->deleteLater();
    return;
  }
  QWebSocket* raw = socket.get();
  connect(raw, &QWebSocket::textMessageReceived, this, [this, raw](const QString& text) {
    // A message of a shape no check foresaw is dropped; it must not end the server.
    try {
      onMessage(raw, text);
    } catch (const std::exception& e) {
      qWarning("quorbi-backend: realtime message dropped: %s", e.what());
    }
  });
  connect(raw, &QWebSocket::disconnected, this, [this, raw] {
    auto it = _clients.find(raw);
    if (it == _clients.end()) return;
    it->second.socket.release()->deleteLater();
    _clients.erase(it);
  });
  Client& client = _clients[raw];
  client.socket = std::move(socket);
  client.arrays = vsn == "2.0.0";
}

void Realtime::send(const Client& client, const QByteArray& topic, const char* event, const JsonValue& payload,
                    const JsonValue& ref, const JsonValue& joinRef) {
  JsonValue message;
  if (client.arrays) {
    message = JsonValue::array({joinRef, ref, validUtf8String(topic), event, payload});
  } else {
    message = {{"topic", validUtf8String(topic)}, {"event", event}, {"payload", payload}, {"ref", ref}};
    if (!joinRef.is_null()) message["join_ref"] = joinRef;
  }
  client.socket->sendTextMessage(QString::fromUtf8(jsonText(message)));
}

void Realtime::push(const Client& client, const QByteArray& topic, const Channel& channel, const char* event,
                    const JsonValue& payload) {
  // 2.0.0 names the channel's join in what the server starts, as Phoenix does; 1.0.0 has no
  // join_ref there.
  send(client, topic, event, payload, nullptr,
       client.arrays ? JsonValue(channel.joinRef.toStdString()) : JsonValue(nullptr));
}

void Realtime::onMessage(QWebSocket* socket, const QString& text) {
  auto it = _clients.find(socket);
  if (it == _clients.end()) return;
  Client& client = it->second;
  // Too deep, not JSON or not a message: dropped, like any frame the protocol has no reply for.
  auto parsed = parseJson(text.toUtf8());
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
    if (event == "heartbeat") send(client, topic, "phx_reply", {{"status", "ok"}, {"response", JsonValue::object()}}, ref);
    return;
  }
  if (event == "phx_join") {
    join(client, topic, payload, ref, joinRef);
    return;
  }
  auto channel = client.channels.find(topic);
  if (channel == client.channels.end()) {
    send(client, topic, "phx_reply", errorReply("unmatched topic"), ref, joinRef);
    return;
  }
  if (event == "phx_leave") {
    const QByteArray channelJoinRef = channel->second.joinRef;
    client.channels.erase(channel);
    send(client, topic, "phx_reply", {{"status", "ok"}, {"response", JsonValue::object()}}, ref, joinRef);
    send(client, topic, "phx_close", JsonValue::object(), channelJoinRef.toStdString(), channelJoinRef.toStdString());
    return;
  }
  if (event == "access_token") {
    const auto token = payload.find("access_token");
    if (token == payload.end() || !token->is_string()) return;
    auto caller = callerFromToken(_ctx, QByteArray::fromStdString(token->get<std::string>()));
    if (caller) {
      channel->second.caller = *caller;
      channel->second.tokenValid = true;
      channel->second.expiryReported = false;
    } else {
      channel->second.tokenValid = false;
      push(client, topic, channel->second, "system",
           {{"channel", channelName(topic)}, {"extension", "system"}, {"status", "error"},
            {"message", "Invalid JWT: " + caller.error().toStdString()}});
    }
  }
}

void Realtime::join(Client& client, const QByteArray& topic, const JsonValue& payload, const JsonValue& ref,
                    const JsonValue& joinRef) {
  QByteArray token;
  if (payload.contains("access_token") && payload["access_token"].is_string())
    token = QByteArray::fromStdString(payload["access_token"].get<std::string>());
  auto caller = callerFromToken(_ctx, token);
  if (!caller) {
    send(client, topic, "phx_reply", errorReply("Invalid JWT: " + caller.error().toStdString()), ref, joinRef);
    return;
  }
  Channel channel;
  channel.joinRef = joinRef.is_string() ? QByteArray::fromStdString(joinRef.get<std::string>()) : textOf(ref);
  channel.caller = *caller;
  JsonValue ids = JsonValue::array();
  const JsonValue config = payload.value("config", JsonValue::object());
  const JsonValue changes = config.is_object() ? config.value("postgres_changes", JsonValue::array()) : JsonValue::array();
  if (!changes.is_array()) {
    send(client, topic, "phx_reply", errorReply("postgres_changes must be a list"), ref, joinRef);
    return;
  }
  for (const auto& change : changes) {
    if (!change.is_object()) {
      send(client, topic, "phx_reply", errorReply("invalid postgres_changes entry"), ref, joinRef);
      return;
    }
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
    if (schema != "public" || !table || !_publishedTables.count(sub.table)) {
      send(client, topic, "phx_reply",
           errorReply("Unable to subscribe to changes with given parameters: table public." + sub.table.toStdString() +
                      " is not in the realtime publication"),
           ref, joinRef);
      return;
    }
    if (sub.event != "*" && sub.event != "INSERT" && sub.event != "UPDATE" && sub.event != "DELETE") {
      send(client, topic, "phx_reply", errorReply("invalid event " + sub.event.toStdString()), ref, joinRef);
      return;
    }
    if (!sub.filter.isEmpty()) {
      const qsizetype eq = sub.filter.indexOf("=eq.");
      if (eq <= 0 || !table->column(sub.filter.left(eq))) {
        send(client, topic, "phx_reply", errorReply("invalid filter " + sub.filter.toStdString()), ref, joinRef);
        return;
      }
      sub.filterColumn = sub.filter.left(eq);
      sub.filterValue = sub.filter.mid(eq + 4);
    }
    sub.id = _nextSubscriptionId++;
    JsonValue echoed = {{"id", sub.id}, {"event", sub.event.toStdString()}, {"schema", schema}, {"table", sub.table.toStdString()}};
    // The filter is echoed only when given: clients match the reply against what they sent.
    if (change.contains("filter")) echoed["filter"] = change["filter"];
    ids.push_back(echoed);
    channel.subscriptions.push_back(sub);
  }
  const Channel& joined = client.channels[topic] = std::move(channel);
  send(client, topic, "phx_reply", {{"status", "ok"}, {"response", {{"postgres_changes", ids}}}}, ref, joinRef);
  if (!ids.empty())
    push(client, topic, joined, "system",
         {{"channel", topic.startsWith("realtime:") ? channelName(topic) : topic.toStdString()},
          {"extension", "postgres_changes"},
          {"message", "Subscribed to PostgreSQL"},
          {"status", "ok"}});
}

void Realtime::onNotification() {
  for (const auto& [channel, payload] : _ctx.listen.takeNotifications()) {
    if (channel != "standin_changes") continue;
    PgResult row = _ctx.admin.exec("select payload::text from standin.changes where id = $1::bigint", {payload});
    if (!row.ok || row.rows.empty()) continue;
    const auto change = parseJson(row.text(0, 0));
    if (change && change->is_object()) deliver(*change);
  }
  if (!_ctx.listen.isOpen()) {
    qWarning("quorbi-backend: the change feed connection closed; realtime stops");
    _notifier->setEnabled(false);
  }
}

bool Realtime::canRead(const Caller& caller, const CatalogueTable& table, const JsonValue& record) {
  if (table.primaryKey.isEmpty()) return false;
  PgParams params;
  QList<QByteArray> conditions;
  for (const auto& key : table.primaryKey) {
    const auto it = record.find(key.toStdString());
    if (it == record.end() || it->is_null()) return false;
    params.emplace_back(textOf(*it));
    conditions.append(quoteIdentifier(key) + " = $" + QByteArray::number(qsizetype(params.size())));
  }
  if (!beginAs(_ctx.rest, caller)) return false;
  PgResult r = _ctx.rest.exec("select 1 from public." + quoteIdentifier(table.name) + " where " +
                                  conditions.join(" and "),
                              params);
  _ctx.rest.exec("rollback");
  return r.ok && !r.rows.empty();
}

// The row is gone: the caller's read policies are tried on the old row itself.
bool Realtime::couldRead(const Caller& caller, const CatalogueTable& table, const JsonValue& oldRecord) {
  const QByteArray name = quoteIdentifier(table.name);
  if (!beginAs(_ctx.rest, caller)) return false;
  PgResult r = _ctx.rest.exec("select 1 from json_populate_record(null::public." + name + ", $1::json) as " + name +
                                  " where has_any_column_privilege('public." + name + "', 'select') and (" +
                                  table.readCondition(caller.role) + ")",
                              {QByteArray::fromStdString(oldRecord.dump())});
  _ctx.rest.exec("rollback");
  return r.ok && !r.rows.empty();
}

void Realtime::deliver(const JsonValue& change) {
  const QByteArray type = QByteArray::fromStdString(change.value("type", std::string()));
  const QByteArray tableName = QByteArray::fromStdString(change.value("table", std::string()));
  const CatalogueTable* table = _ctx.catalogue.table(tableName);
  if (!table) return;
  const bool isDelete = type == "DELETE";
  const JsonValue record = change.value("record", JsonValue(nullptr));
  const JsonValue oldRecord = change.value("old_record", JsonValue(nullptr));
  const JsonValue& subject = isDelete ? oldRecord : record;
  if (!subject.is_object()) return;

  JsonValue columns = JsonValue::array();
  for (const auto& c : table->columns) columns.push_back({{"name", c.name.toStdString()}, {"type", c.typeName.toStdString()}});
  // Old rows go out with their key only, as the hosted service does for tables under
  // row-level security.
  JsonValue oldKey = JsonValue::object();
  if (oldRecord.is_object())
    for (const auto& key : table->primaryKey)
      if (oldRecord.contains(key.toStdString())) oldKey[key.toStdString()] = oldRecord[key.toStdString()];

  std::map<std::pair<QByteArray, QByteArray>, bool> verdicts;  // (role, user) -> may read
  const qint64 now = QDateTime::currentSecsSinceEpoch();
  for (auto& [socket, client] : _clients) {
    for (auto& [topic, channel] : client.channels) {
      JsonValue ids = JsonValue::array();
      for (const auto& sub : channel.subscriptions) {
        if (sub.table != tableName || (sub.event != "*" && sub.event != type)) continue;
        if (!sub.filterColumn.isEmpty()) {
          const auto v = subject.find(sub.filterColumn.toStdString());
          if (v == subject.end() || v->is_null() || textOf(*v) != sub.filterValue) continue;
        }
        ids.push_back(sub.id);
      }
      if (ids.empty() || !channel.tokenValid) continue;
      if (channel.caller.expiresAt != 0 && channel.caller.expiresAt <= now) {
        if (!channel.expiryReported) {
          channel.expiryReported = true;
          push(client, topic, channel, "system",
               {{"channel", channelName(topic)}, {"extension", "system"}, {"status", "error"},
                {"message", "Token has expired"}});
        }
        continue;
      }
      // A deleted row goes to those who could read it just before; its key only.
      const auto key = std::make_pair(channel.caller.role, channel.caller.userId);
      auto verdict = verdicts.find(key);
      if (verdict == verdicts.end())
        verdict = verdicts.emplace(key, isDelete ? couldRead(channel.caller, *table, oldRecord)
                                                 : canRead(channel.caller, *table, record)).first;
      if (!verdict->second) continue;
      JsonValue data = {{"columns", columns},
                        {"commit_timestamp", change.value("commit_timestamp", std::string())},
                        {"errors", nullptr},
                        {"old_record", type == "INSERT" ? JsonValue::object() : oldKey},
                        {"record", isDelete ? JsonValue::object() : record},
                        {"schema", "public"},
                        {"table", tableName.toStdString()},
                        {"type", type.toStdString()}};
      push(client, topic, channel, "postgres_changes", {{"data", data}, {"ids", ids}});
    }
  }
}
