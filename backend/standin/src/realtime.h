#pragma once
// Realtime over one websocket per client: Phoenix JSON messages (protocol 1.0.0 objects or
// 2.0.0 arrays), postgres_changes subscriptions fed by the database's change triggers
// (LISTEN standin_changes), each change sent only to subscribers whose role and claims may
// read the row. The sockets and their messages are served on a thread of their own, never
// the one that serves HTTP; the changes are read and their readers found on another.

#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "auth.h"
#include "http.h"
#include "websocket.h"

class QSocketNotifier;
class QTimer;
struct BackendContext;
struct CatalogueTable;

class Realtime : public QObject {
  Q_OBJECT
 public:
  Realtime(BackendContext& ctx, QObject* parent = nullptr);
  ~Realtime() override;
  // Channels one socket may join, and subscriptions one join may ask for.
  static constexpr size_t kMaxChannels = 100;
  static constexpr size_t kMaxSubscriptions = 100;
  // Longest topic and filter: a client's own names, kept as long as its channel.
  static constexpr qsizetype kMaxNameBytes = 1024;

  // Starts listening for changes; false when the database refuses. Call on the object's thread.
  bool start();
  // Takes over a socket upgraded on `request`'s path. Call on the object's thread.
  void accept(int fd, const HttpRequest& request, QByteArray early, ConnectionTicket ticket);

 private:
  struct Subscription {
    qint64 id = 0;
    QByteArray event;  // "*", "INSERT", "UPDATE", "DELETE"
    quint8 events = 0;  // the same as bits (eventBits)
    QByteArray table;
    QByteArray filter;  // as given
    QByteArray filterColumn;
    QByteArray filterValue;
  };
  // What channels hold, counted per client address, per user and in all.
  struct Use {
    qint64 channels = 0;
    qint64 subscriptions = 0;
    qint64 bytes = 0;  // an estimate of the memory they take, the change feed's copy included
    Use& operator+=(const Use& other);
    Use& operator-=(const Use& other);
  };
  struct Channel {
    QByteArray joinRef;
    Caller caller;
    bool tokenValid = true;
    bool expiryReported = false;
    std::vector<Subscription> subscriptions;
    Use use;
  };
  struct Client {
    WebSocket* socket = nullptr;
    QByteArray peer;
    bool arrays = false;  // protocol 2.0.0: [join_ref, ref, topic, event, payload]
    quint64 serial = 0;   // tells a client from a later one at the same address
    std::map<QByteArray, Channel> channels;  // by topic
    QTimer* grace = nullptr;  // runs while no channel is joined; closes the socket when it ends
  };
  // A channel's subscriptions to one table as the change feed sees them: a copy made when
  // channels change, shared by the changes that come until the next.
  struct Listener {
    WebSocket* socket = nullptr;
    quint64 serial = 0;
    bool arrays = false;
    QByteArray topic;
    QByteArray joinRef;
    Caller caller;
    // Its subscriptions to the table: those without a filter as id and event bits, which is
    // all a change needs of them, and those with one.
    std::vector<std::pair<qint64, quint8>> plain;
    std::vector<Subscription> filtered;
  };
  // By table, so that a change walks only those who asked for its table.
  using Audience = std::map<QByteArray, std::vector<Listener>>;
  // A change's message for one channel, or word that the channel's token has expired.
  struct Delivery {
    WebSocket* socket = nullptr;
    quint64 serial = 0;
    QByteArray topic;
    QByteArray joinRef;
    QByteArray role;
    QByteArray userId;
    bool expired = false;
    QByteArray text;
  };

  void onMessage(WebSocket* socket, const QByteArray& text);
  void join(Client& client, const QByteArray& topic, const JsonValue& payload, const JsonValue& ref,
            const JsonValue& joinRef);
  // What a channel holds, estimated.
  static Use channelUse(const QByteArray& topic, const Channel& channel);
  // Why `add` may not be held by `client` for `userId` in place of `replaced` (if any); empty
  // when it may.
  std::string refusal(const Client& client, const QByteArray& userId, const Use& add, const Channel* replaced) const;
  // The caller of a token whose session is still live, or why not.
  std::expected<Caller, std::string> signedIn(const QByteArray& token);
  void account(const Client& client, const QByteArray& userId, const Use& use, bool taken);
  void removeChannel(Client& client, std::map<QByteArray, Channel>::iterator channel);
  void removeClient(WebSocket* socket);
  // Ends the channels of sessions that have ended, telling their clients.
  void endSessions(const std::set<QByteArray>& sessions);
  void onNotification();
  std::shared_ptr<const Audience> audience();
  // On the feed thread: the messages of these changes (notified as themselves or by id).
  std::vector<Delivery> route(const QList<QByteArray>& notified, const Audience& audience);
  // Which of `items` each of `callers` sees, in one query: (caller, item) positions. `probe`
  // gives the 1-based positions of the items of its $1 that the current role and claims see.
  std::set<std::pair<size_t, size_t>> readers(const QByteArray& probe, const std::vector<JsonValue>& items,
                                              const std::vector<const Caller*>& callers);
  void deliver(std::shared_ptr<const std::vector<Delivery>> deliveries, size_t from);
  void send(const Client& client, const QByteArray& topic, const char* event, const JsonValue& payload,
            const JsonValue& ref, const JsonValue& joinRef = nullptr);
  // A message the server starts on a joined channel (a change, a system notice).
  void push(const Client& client, const QByteArray& topic, const Channel& channel, const char* event,
            const JsonValue& payload);

  BackendContext& _ctx;
  std::map<WebSocket*, Client> _clients;
  std::map<QByteArray, Use> _peerUse;
  std::map<QByteArray, Use> _userUse;
  Use _totalUse;
  std::shared_ptr<MessageBudget> _messageBudget;
  std::set<QByteArray> _liveSessions;  // sessions a join found live, until their end is notified
  std::set<QByteArray> _publishedTables;
  QSocketNotifier* _notifier = nullptr;
  qint64 _nextSubscriptionId = 1;
  quint64 _nextSerial = 1;
  std::shared_ptr<const Audience> _audience;  // null when channels changed since it was made
  // Changes waiting for the feed thread, with the newest audience.
  std::mutex _pendingMutex;
  QList<QByteArray> _pendingIds;
  std::shared_ptr<const Audience> _pendingAudience;
  bool _roundQueued = false;
  QThreadPool _feed;  // one thread, so changes keep their order; last member, so it stops first
};
