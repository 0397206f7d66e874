#include "pg.h"

#include <libpq-fe.h>

PgConnection::~PgConnection() {
  if (_conn) PQfinish(_conn);
}

std::optional<QString> PgConnection::open(const PgSettings& settings) {
  const char* keys[] = {"host", "port", "dbname", "user", "options", "application_name", nullptr};
  const char* values[] = {settings.host.constData(), settings.port.constData(),
                          settings.database.constData(), settings.user.constData(),
                          "-c timezone=UTC -c DateStyle=ISO", "quorbi-backend", nullptr};
  if (_conn) PQfinish(_conn);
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
  if (!_conn) return false;
  if (PQstatus(_conn) == CONNECTION_OK) return true;
  PQreset(_conn);
  return PQstatus(_conn) == CONNECTION_OK;
}

PgResult PgConnection::exec(const QByteArray& sql, const PgParams& params) {
  PgResult out;
  if (!ensureOpen()) {
    out.sqlstate = "08006";
    out.message = "database connection lost";
    return out;
  }
  // Text parameters reach libpq as C strings: a NUL would cut the value short, so that
  // "bob@example.org\0.evil" became "bob@example.org". PostgreSQL text holds no NUL either.
  std::vector<const char*> values;
  values.reserve(params.size());
  for (const auto& p : params) {
    if (p && p->contains('\0')) {
      out.sqlstate = "22021";
      out.message = "invalid byte sequence for encoding \"UTF8\": 0x00";
      return out;
    }
    values.push_back(p ? p->constData() : nullptr);
  }
  PGresult* res = PQexecParams(_conn, sql.constData(), int(params.size()), nullptr,
                               values.empty() ? nullptr : values.data(), nullptr, nullptr, 0);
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
    if (out.message.isEmpty()) out.message = QByteArray(PQerrorMessage(_conn)).trimmed();
    if (out.sqlstate.isEmpty()) out.sqlstate = "08006";
  }
  PQclear(res);
  return out;
}

int PgConnection::socket() const { return _conn ? PQsocket(_conn) : -1; }

std::vector<std::pair<QByteArray, QByteArray>> PgConnection::takeNotifications() {
  std::vector<std::pair<QByteArray, QByteArray>> out;
  if (!_conn) return out;
  PQconsumeInput(_conn);
  while (PGnotify* n = PQnotifies(_conn)) {
    out.emplace_back(QByteArray(n->relname), QByteArray(n->extra));
    PQfreemem(n);
  }
  return out;
}

QByteArray quoteIdentifier(const QByteArray& name) {
  QByteArray out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}
