#pragma once
// A thin libpq wrapper: synchronous connections, parameterised statements only.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QThreadStorage>
#include <optional>
#include <vector>

struct pg_conn;

using PgValue = std::optional<QByteArray>;  // nullopt is SQL NULL
using PgParams = std::vector<PgValue>;

struct PgResult {
  bool ok = false;
  QByteArray sqlstate;
  QByteArray message;
  QByteArray detail;
  QByteArray hint;
  std::vector<std::vector<PgValue>> rows;
  qint64 affected = 0;

  PgValue value(size_t row, size_t column) const {
    if (row >= rows.size() || column >= rows[row].size()) return std::nullopt;
    return rows[row][column];
  }
  QByteArray text(size_t row, size_t column) const { return value(row, column).value_or(QByteArray()); }
};

struct PgSettings {
  QByteArray host;  // a socket folder or a host name
  QByteArray port;
  QByteArray database;
  QByteArray user;
};

class PgConnection {
 public:
  PgConnection() = default;
  ~PgConnection();
  PgConnection(const PgConnection&) = delete;
  PgConnection& operator=(const PgConnection&) = delete;

  // Connects with the session in UTC; the error text on failure.
  std::optional<QString> open(const PgSettings& settings);
  bool isOpen() const;

  // One statement; values travel as text parameters ($1, $2, ...), never inside the SQL. A
  // value holding a NUL byte is refused (22021) rather than cut short.
  PgResult exec(const QByteArray& sql, const PgParams& params = {});
  // Queues a statement to be sent with the next exec() in one round trip; exec() then gives
  // the first failure among them, or its own result.
  void defer(const QByteArray& sql, const PgParams& params = {});
  // exec() and the commit of its transaction in the same round trip: the statement's result
  // or the first failure, after which the transaction is rolled back.
  PgResult execAndCommit(const QByteArray& sql, const PgParams& params = {});

  // The socket to watch for notifications, and the notifications received so far.
  int socket() const;
  std::vector<std::pair<QByteArray, QByteArray>> takeNotifications();  // channel, payload

 private:
  struct Statement {
    QByteArray sql;
    PgParams params;
  };
  bool ensureOpen();
  PgResult pipeline(size_t answer);  // the result of statement `answer`, or the first failure
  // The name under which `sql` is prepared on this connection, preparing it the first time;
  // empty past the cache's bound or when the server refuses it (it then runs unprepared).
  QByteArray prepared(const QByteArray& sql, int parameterCount);
  pg_conn* _conn = nullptr;
  std::vector<Statement> _deferred;
  QHash<QByteArray, QByteArray> _prepared;  // text -> name
  std::optional<PgSettings> _settings;  // to connect again after a failed start
};

// One connection per thread and settings: each thread that runs statements gets its own,
// opened at its first statement, so requests on several threads never share one.
class PgPool {
 public:
  // Connects the calling thread; the error text on failure. Later threads use the same settings.
  std::optional<QString> open(const PgSettings& settings);
  // The calling thread's connection.
  PgConnection& local();
  PgResult exec(const QByteArray& sql, const PgParams& params = {}) { return local().exec(sql, params); }
  PgResult execAndCommit(const QByteArray& sql, const PgParams& params = {}) { return local().execAndCommit(sql, params); }
  // Code that runs several statements on one connection (a transaction) takes it like this.
  operator PgConnection&() { return local(); }

 private:
  PgSettings _settings;
  QThreadStorage<PgConnection*> _connections;
};

// A double-quoted SQL identifier (only used for names checked against the catalogue).
QByteArray quoteIdentifier(const QByteArray& name);
