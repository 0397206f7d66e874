/*
 * Wraps libpq with connections that only ever send values as text parameters, and caches prepared
 * statements per connection by their SQL text. exec runs one statement; when statements were
 * deferred, it sends them together with its own through pipeline mode in one round trip.
 * execAndCommit adds a commit to that batch and rolls back afterwards if the transaction did not
 * end. PgPool gives each thread its own connection, opened at first use with the settings of the
 * first open. takeNotifications drains the LISTEN messages that have reached the socket.
 */
#include "pg.h"

#include <libpq-fe.h>

PgConnection::~PgConnection() {
  if (_conn) PQfinish(_conn);
}

std::optional<QString> PgConnection::open(const PgSettings& settings) {
  const char* keys[] = {"host", "port", "dbname", "user", "options", "application_name", nullptr};
  // Every session runs in UTC with ISO dates, so timestamps read back as text have one shape
  // whatever the server's defaults.
  const char* values[] = {settings.host.constData(), settings.port.constData(),
                          settings.database.constData(), settings.user.constData(),
                          "-c timezone=UTC -c DateStyle=ISO", "quorbi-backend", nullptr};
  if (_conn) PQfinish(_conn);
  // Prepared statement names belong to the old session, so the cache is emptied before any
  // reconnect.
  _prepared.clear();
  _settings = settings;
  _conn = PQconnectdbParams(keys, values, 0);
  if (PQstatus(_conn) != CONNECTION_OK) {
    QString error = QString::fromUtf8(PQerrorMessage(_conn)).trimmed();
    PQfinish(_conn);
    _conn = nullptr;
    return error;
  }
  return std::nullopt;
}

bool PgConnection::isOpen() const { return _conn && PQstatus(_conn) == CONNECTION_OK; }

bool PgConnection::ensureOpen() {
  // Without a connection, reconnect from the saved settings; open returns nullopt on success,
  // hence the negation. With no settings saved yet, this is false.
  if (!_conn) return _settings && !open(*_settings);
  if (PQstatus(_conn) == CONNECTION_OK) return true;
  // A reset starts a new server session, so statements prepared on the old one no longer exist.
  _prepared.clear();
  PQreset(_conn);
  return PQstatus(_conn) == CONNECTION_OK;
}

namespace {

// Text parameters reach libpq as C strings: a NUL would cut the value short, so that
// "bob@example.org\0.evil" became "bob@example.org". PostgreSQL text holds no NUL either.
std::optional<std::vector<const char*>> parameterValues(const PgParams& params, PgResult& out) {
  std::vector<const char*> values;
  values.reserve(params.size());
  for (const auto& p : params) {
    if (p && p->contains('\0')) {
      out.sqlstate = "22021";
      out.message = "invalid byte sequence for encoding \"UTF8\": 0x00";
      return std::nullopt;
    }
    values.push_back(p ? p->constData() : nullptr);
  }
  return values;
}

PgResult resultOf(PGresult* res, pg_conn* conn) {
  PgResult out;
  const ExecStatusType status = PQresultStatus(res);
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
    out.ok = true;
    const int rows = PQntuples(res);
    const int cols = PQnfields(res);
    out.rows.resize(size_t(rows));
    for (int r = 0; r < rows; ++r) {
      auto& row = out.rows[size_t(r)];
      row.reserve(size_t(cols));
      for (int c = 0; c < cols; ++c) {
        if (PQgetisnull(res, r, c))
          row.emplace_back(std::nullopt);
        else
          row.emplace_back(QByteArray(PQgetvalue(res, r, c), PQgetlength(res, r, c)));
      }
    }
    // The command tag's count, such as "3" after an update of three rows; statements that report
    // no count give empty text, which converts to 0.
    out.affected = QByteArray(PQcmdTuples(res)).toLongLong();
  } else {
    auto field = [res](int code) {
      const char* v = PQresultErrorField(res, code);
      return v ? QByteArray(v) : QByteArray();
    };
    out.sqlstate = field(PG_DIAG_SQLSTATE);
    out.message = field(PG_DIAG_MESSAGE_PRIMARY);
    out.detail = field(PG_DIAG_MESSAGE_DETAIL);
    out.hint = field(PG_DIAG_MESSAGE_HINT);
    // Errors that carry no fields, such as a dropped connection, take the connection's message and
    // 08006, so a failed result always has a sqlstate and a message.
    if (out.message.isEmpty()) out.message = QByteArray(PQerrorMessage(conn)).trimmed();
    if (out.sqlstate.isEmpty()) out.sqlstate = "08006";
  }
  return out;
}

PgResult connectionLost() {
  PgResult out;
  out.sqlstate = "08006";
  out.message = "database connection lost";
  return out;
}

}  // namespace

void PgConnection::defer(const QByteArray& sql, const PgParams& params) { _deferred.push_back({sql, params}); }

PgResult PgConnection::exec(const QByteArray& sql, const PgParams& params) {
  if (!_deferred.empty()) {
    _deferred.push_back({sql, params});
    // The statement joins the deferred ones; it is last in the batch, so its index is the one
    // answered.
    return pipeline(_deferred.size() - 1);
  }
  if (!ensureOpen()) return connectionLost();
  PgResult out;
  const auto values = parameterValues(params, out);
  if (!values) return out;
  const QByteArray name = prepared(sql, int(params.size()));
  // With no parameters, libpq gets a null array rather than a pointer into an empty vector.
  const char* const* raw = values->empty() ? nullptr : values->data();
  PGresult* res = !name.isEmpty() ? PQexecPrepared(_conn, name.constData(), int(params.size()), raw, nullptr, nullptr, 0)
                       : PQexecParams(_conn, sql.constData(), int(params.size()), nullptr, raw, nullptr, nullptr, 0);
  out = resultOf(res, _conn);
  PQclear(res);
  return out;
}

PgResult PgConnection::execAndCommit(const QByteArray& sql, const PgParams& params) {
  _deferred.push_back({sql, params});
  _deferred.push_back({"commit", {}});
  PgResult out = pipeline(_deferred.size() - 2);
  // If the batch failed before its commit ran, the transaction stays open and aborted; the
  // rollback returns the connection to idle for its next statement.
  if (_conn && PQtransactionStatus(_conn) != PQTRANS_IDLE) exec("rollback");
  return out;
}

// Sends the deferred statements in one go and reads their results. After a failure the
// server skips the rest.
PgResult PgConnection::pipeline(size_t answer) {
  // The queue is taken first, so an early return below leaves no stale statements to ride along
  // with the next exec.
  const std::vector<Statement> statements = std::move(_deferred);
  _deferred.clear();
  if (!ensureOpen()) return connectionLost();
  for (const auto& statement : statements) {
    // Every statement's parameters are checked before anything is sent: one NUL byte refuses the
    // whole batch, including a deferred begin, and nothing reaches the server.
    PgResult refused;
    if (!parameterValues(statement.params, refused)) return refused;
  }
  std::vector<QByteArray> names;
  // Preparing happens before pipeline mode is entered, since PQprepare waits for its own answer.
  for (const auto& statement : statements) names.push_back(prepared(statement.sql, int(statement.params.size())));
  if (PQenterPipelineMode(_conn) != 1) return connectionLost();
  bool sent = true;
  for (size_t i = 0; i < statements.size(); ++i) {
    const Statement& statement = statements[i];
    PgResult unused;
    const auto values = parameterValues(statement.params, unused);
    // values is present here, because every statement passed the same check above.
    const char* const* raw = values->empty() ? nullptr : values->data();
    const int count = int(statement.params.size());
    sent = sent && (!names[i].isEmpty() ? PQsendQueryPrepared(_conn, names[i].constData(), count, raw, nullptr, nullptr, 0)
                             : PQsendQueryParams(_conn, statement.sql.constData(), count, nullptr, raw, nullptr, nullptr, 0)) == 1;
  }
  sent = sent && PQpipelineSync(_conn) == 1;
  // The answer starts as a lost connection, so a failed send, or a connection that drops while
  // reading, reports that.
  PgResult out = connectionLost();
  bool failed = false;  // the first failure is the answer
  size_t index = 0;  // the statement whose results come now; a null result ends each
  // Each statement's results end with a null result, which moves index on. After the last
  // statement index equals the count, and one more read finds the sync result that ends the loop.
  while (sent && index <= statements.size()) {
    PGresult* res = PQgetResult(_conn);
    if (!res) {
      ++index;
      if (PQstatus(_conn) != CONNECTION_OK) break;
      continue;
    }
    const ExecStatusType status = PQresultStatus(res);
    if (status == PGRES_PIPELINE_SYNC) {
      PQclear(res);
      break;
    }
    // After one failure the server answers the rest of the batch as aborted, and those results are
    // skipped. For begin, a failing insert and commit, the insert's error is the answer.
    if (!failed && status != PGRES_PIPELINE_ABORTED && index < statements.size()) {
      PgResult result = resultOf(res, _conn);
      failed = !result.ok;
      if (failed || index == answer) out = std::move(result);
    }
    PQclear(res);
  }
  // Leaving pipeline mode fails while results remain unread; the connection is then reset rather
  // than left in pipeline mode.
  if (PQexitPipelineMode(_conn) != 1) PQreset(_conn);
  return out;
}

QByteArray PgConnection::prepared(const QByteArray& sql, int parameterCount) {
  // Requests come in few shapes; a client that sends endless new ones finds the cache full.
  constexpr qsizetype kBound = 256;
  if (const auto it = _prepared.constFind(sql); it != _prepared.constEnd()) return *it;
  // Past the bound the empty name makes the caller use PQexecParams, which runs the SQL unprepared
  // every time.
  if (_prepared.size() >= kBound) return {};
  // Names count up with the cache size (qb_0, qb_1, …). Only prepares that succeeded are inserted,
  // so a name is never handed out twice on one session.
  const QByteArray name = "qb_" + QByteArray::number(_prepared.size());
  PGresult* res = PQprepare(_conn, name.constData(), sql.constData(), parameterCount, nullptr);
  const bool ok = PQresultStatus(res) == PGRES_COMMAND_OK;
  PQclear(res);
  if (!ok) return {};
  _prepared.insert(sql, name);
  return name;
}

int PgConnection::socket() const { return _conn ? PQsocket(_conn) : -1; }

std::vector<std::pair<QByteArray, QByteArray>> PgConnection::takeNotifications() {
  std::vector<std::pair<QByteArray, QByteArray>> out;
  if (!_conn) return out;
  PQconsumeInput(_conn);
  // PQconsumeInput first reads whatever has reached the socket, so notifications that arrived
  // since the last call are included.
  while (PGnotify* n = PQnotifies(_conn)) {
    out.emplace_back(QByteArray(n->relname), QByteArray(n->extra));
    PQfreemem(n);
  }
  return out;
}

QByteArray quoteIdentifier(const QByteArray& name) {
  QByteArray out = "\"";
  for (char c : name) {
    // Embedded quotes are doubled, so a"b becomes "a""b", and the name cannot end the identifier
    // early.
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::optional<QString> PgPool::open(const PgSettings& settings) {
  _settings = settings;
  // Only the calling thread connects now; other threads connect at their first local() with the
  // settings saved above.
  return local().open(settings);
}

PgConnection& PgPool::local() {
  // The first call on a thread creates that thread's connection; later calls on it return the same
  // one.
  if (!_connections.hasLocalData()) {
    auto* connection = new PgConnection;
    _connections.setLocalData(connection);
    (void)connection->open(_settings);  // a failure shows in the first statement's result
  }
  return *_connections.localData();
}
