#pragma once
// Realtime over one websocket per client: Phoenix JSON messages (protocol 1.0.0 objects or
// 2.0.0 arrays), postgres_changes
// subscriptions fed by the database's change triggers (LISTEN standin_changes), each change
// sent only to subscribers whose role and claims may read the row.

#include <QObject>
#include <QPointer>
#include <QWebSocket>
#include <map>
#include <memory>
#include <set>

#include "auth.h"

class QSocketNotifier;
struct BackendContext;
struct CatalogueTable;

class Realtime : public QObject {
  Q_OBJECT
 public:
  Realtime(BackendContext& ctx, QObject* parent = nullptr);
  ~Realtime() override;
  // Starts listening for changes; false when the database refuses.
  bool start();
  void accept(std::unique_ptr<QWebSocket> socket);

 private:
  struct Subscription {
    qint64 id = 0;
    QByteArray event;  // "*", "INSERT", "UPDATE", "DELETE"
    QByteArray table;
    QByteArray filter;  // as given
    QByteArray filterColumn;
    QByteArray filterValue;
  };
  struct Channel {
    QByteArray joinRef;
    Caller caller;
    bool tokenValid = true;
    bool expiryReported = false;
    std::vector<Subscription> subscriptions;
  };
  struct Client {
    std::unique_ptr<QWebSocket> socket;
    bool arrays = false;  // protocol 2.0.0: [join_ref, ref, topic, event, payload]
    std::map<QByteArray, Channel> channels;  // by topic
  };

  void onMessage(QWebSocket* socket, const QString& text);
  void join(Client& client, const QByteArray& topic, const JsonValue& payload, const JsonValue& ref,
            const JsonValue& joinRef);
  void onNotification();
  void deliver(const JsonValue& change);
  bool canRead(const Caller& caller, const CatalogueTable& table, const JsonValue& record);
  bool couldRead(const Caller& caller, const CatalogueTable& table, const JsonValue& oldRecord);
  void send(const Client& client, const QByteArray& topic, const char* event, const JsonValue& payload,
            const JsonValue& ref, const JsonValue& joinRef = nullptr);
  // A message the server starts on a joined channel (a change, a system notice).
  void push(const Client& client, const QByteArray& topic, const Channel& channel, const char* event,
            const JsonValue& payload);

  BackendContext& _ctx;
  std::map<QWebSocket*, Client> _clients;
  std::set<QByteArray> _publishedTables;
  QSocketNotifier* _notifier = nullptr;
  qint64 _nextSubscriptionId = 1;
};
