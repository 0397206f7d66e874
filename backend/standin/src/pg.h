#pragma once
// A thin libpq wrapper: one synchronous connection, parameterised statements only.

#include <QByteArray>
#include <QList>
#include <QString>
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

  // The socket to watch for notifications, and the notifications received so far.
  int socket() const;
  std::vector<std::pair<QByteArray, QByteArray>> takeNotifications();  // channel, payload

 private:
  bool ensureOpen();
  pg_conn* _conn = nullptr;
};

// A double-quoted SQL identifier (only used for names checked against the catalogue).
QByteArray quoteIdentifier(const QByteArray& name);
