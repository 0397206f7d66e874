/*
 * Turns REST requests on the tables of "public" and its functions into one SQL statement each and
 * runs it as the caller. handle sends "rpc/" paths to rpc and bare table names to table. table
 * builds the statement from the select list, the filters, the ordering, the paging and the Prefer
 * header. Each statement is wrapped so the database answers with the rows as one JSON text and a
 * row count, inside a transaction that beginAs opens with the caller's role, claims and statement
 * timeout. Database errors become restError bodies, with statuses chosen by statusFor.
 */
#include "rest.h"

#include "filters.h"
#include "server.h"

namespace {

struct Preferences {
  // return=representation: the rows written come back in the answer, read through a "with
  // pgrst_rows as (... returning ...)" wrapper.
  bool representation = false;
  // count=exact; count=planned and count=estimated are answered exactly too: the planner's
  // estimate comes from statistics of the whole table, rows the caller may not read included.
  bool count = false;
  // Holds whatever follows "resolution=". table() refuses any value other than these two with
  // PGRST122.
  QByteArray resolution;  // "", "merge-duplicates", "ignore-duplicates"
};

// Each Prefer value is compared whole, so unknown values are ignored. A later resolution= replaces
// an earlier one.
Preferences preferences(const HttpRequest& request) {
  Preferences p;
  for (const QByteArray& v : request.headerValues("prefer")) {
    if (v == "return=representation") p.representation = true;
    if (v == "count=exact" || v == "count=planned" || v == "count=estimated") p.count = true;
    // 11 is the length of "resolution=", so "resolution=merge-duplicates" keeps
    // "merge-duplicates".
    if (v.startsWith("resolution=")) p.resolution = v.mid(11);
  }
  return p;
}

// A substring match, so an Accept header that lists other types as well still asks for one object.
bool wantsObject(const HttpRequest& request) {
  return request.header("accept").contains("application/vnd.pgrst.object+json");
}

// The status the hosted REST service gives for a database error.
int statusFor(const QByteArray& state, const Caller& caller) {
  // 42501 is insufficient_privilege. Anonymous callers get 401, so they know that signing in may
  // help. Signed-in callers get 403.
  if (state == "42501") return caller.role == "anon" ? 401 : 403;
  if (state == "23503" || state == "23505") return 409;
  if (state == "42883" || state == "42P01") return 404;
  if (state == "P0001") return 400;
  if (state == "25006") return 405;
  if (state == "42P17") return 500;
  static const QList<QByteArray> serverClasses = {"09", "25", "2D", "38", "39", "3B", "40", "55",
                                                  "57", "58", "F0", "HV", "P0", "XX"};
  // Unlisted codes are judged by their two-character class. For example, "53300" falls in class
  // "53" and gets 503, while "22P02" falls in class "22", which is not listed, and gets 400.
  const QByteArray cls = state.left(2);
  if (cls == "08" || cls == "53") return 503;
  if (cls == "0L" || cls == "0P" || cls == "28") return 403;
  if (cls == "54") return 413;
  if (serverClasses.contains(cls)) return 500;
  return 400;
}

// The database's code, message, detail and hint pass through unchanged, with the status mapped
// from the code.
HttpResponse fromDatabase(const PgResult& r, const Caller& caller) {
  return restError(statusFor(r.sqlstate, caller), r.sqlstate, r.message, r.detail, r.hint);
}

// A request body as JSON, or the 400 that refuses it.
std::expected<JsonValue, HttpResponse> bodyJson(const QByteArray& body) {
  // Nesting too deep gets its own details naming the limit. Every other parse failure gets the
  // generic message.
  auto parsed = parseJson(body);
  if (parsed) return std::move(*parsed);
  if (parsed.error() == JsonError::TooDeep)
    return std::unexpected(restError(400, "PGRST102", "JSON nested too deeply",
                                     "at most " + QByteArray::number(kMaxJsonDepth) + " levels of arrays and objects"));
  return std::unexpected(restError(400, "PGRST102", "Empty or invalid json"));
}

HttpResponse filterError(const FilterError& e) {
  // Filter messages that start with "column " report an unknown column and get the same code,
  // 42703, as unknownColumn.
  if (e.message.startsWith("column ")) return restError(400, "42703", e.message);
  return restError(400, "PGRST100", e.message, e.details);
}

HttpResponse unknownColumn(const CatalogueTable& table, const QByteArray& name) {
  return restError(400, "42703", "column " + table.name + "." + name + " does not exist");
}

HttpResponse missingColumn(const CatalogueTable& table, const QByteArray& name) {
  return restError(400, "PGRST204", "Could not find the '" + name + "' column of '" + table.name + "' in the schema cache");
}

// The column lists of columns= and on_conflict=; names may come in double quotes.
std::expected<QList<QByteArray>, HttpResponse> columnsOf(const QByteArray& list, const CatalogueTable& table) {
  QList<QByteArray> out;
  const QByteArray trimmed = list.trimmed();
  // An empty list or "*" means every catalogue column, in catalogue order.
  if (trimmed.isEmpty() || trimmed == "*") {
    for (const auto& c : table.columns) out.append(c.name);
    return out;
  }
  for (const QByteArray& raw : splitTopLevel(trimmed)) {
    // Every name is checked against the catalogue, so only columns the table has reach the SQL.
    // Duplicates are kept.
    const QByteArray name = unquote(raw.trimmed());
    if (!table.column(name)) return std::unexpected(unknownColumn(table, name));
    out.append(name);
  }
  return out;
}

// Types a selected column may be cast to (select=col::type).
const QList<QByteArray> kCasts = {"text", "varchar", "int", "integer", "int2", "int4", "int8", "smallint", "bigint",
                                  "numeric", "real", "float4", "float8", "boolean", "bool", "date", "time",
                                  "timestamp", "timestamptz", "uuid", "json", "jsonb"};

// The select= list as SQL: `col`, `alias:col`, `col::type` and `alias:col::type`, or `*`.
std::expected<QList<QByteArray>, HttpResponse> selectList(const QByteArray& list, const CatalogueTable& table,
                                                          int maxItems) {
  QList<QByteArray> out;
  const QByteArray trimmed = list.trimmed();
  // A NUL would end the statement text early; a long list multiplies every row's size.
  if (trimmed.contains('\0'))
    return std::unexpected(restError(400, "PGRST100", "\"failed to parse select parameter\"", "NUL byte in select"));
  // At most maxItems items are allowed. With maxItems 3, "a,b,c" has two commas and passes, while
  // "a,b,c,d" has three and is refused.
  if (trimmed.count(',') >= maxItems)
    return std::unexpected(restError(400, "PGRST100", "\"failed to parse select parameter\"",
                                     "more than " + QByteArray::number(maxItems) + " items in select"));
  if (trimmed.isEmpty() || trimmed == "*") {
    for (const auto& c : table.columns) out.append(quoteIdentifier(c.name));
    return out;
  }
  // Items are split at every comma.
  for (const QByteArray& raw : trimmed.split(',')) {
    QByteArray item = raw.trimmed();
    QByteArray cast;
    // The cast is split off before the alias. For "n:name::text", the cast is "text" and the item
    // is "n:name", which then yields alias "n" and column "name". The result is name::text as n,
    // with both names quoted.
    if (const qsizetype at = item.indexOf("::"); at >= 0) {
      cast = item.mid(at + 2).trimmed().toLower();
      item = item.left(at);
      if (!kCasts.contains(cast)) return std::unexpected(restError(400, "PGRST100", "\"failed to parse select parameter\"",
                                                                   "unsupported cast to " + cast));
    }
    QByteArray alias;
    if (const qsizetype colon = item.indexOf(':'); colon >= 0) {
      alias = item.left(colon).trimmed();
      item = item.mid(colon + 1).trimmed();
      // ":col" has a colon but an empty alias and is refused.
      if (alias.isEmpty()) return std::unexpected(restError(400, "PGRST100", "\"failed to parse select parameter\""));
    }
    // A bare "*" among other items expands to every column. "a:*" and "*::text" fall through to
    // the column check and are refused.
    if (item == "*" && alias.isEmpty() && cast.isEmpty()) {
      for (const auto& c : table.columns) out.append(quoteIdentifier(c.name));
      continue;
    }
    if (!table.column(item)) return std::unexpected(unknownColumn(table, item));
    QByteArray sql = quoteIdentifier(item);
    if (!cast.isEmpty()) sql += "::" + cast;
    // A cast without an alias is named after its column, so the JSON key stays the column name.
    if (!alias.isEmpty() || !cast.isEmpty()) sql += " as " + quoteIdentifier(alias.isEmpty() ? item : alias);
    out.append(sql);
  }
  return out;
}

QByteArray joinQuoted(const QList<QByteArray>& names) {
  QList<QByteArray> quoted;
  for (const auto& n : names) quoted.append(quoteIdentifier(n));
  return quoted.join(", ");
}

// Only 1 to 12 decimal digits are accepted, with no sign. The largest value, 999999999999, fits in
// qint64, so toLongLong cannot overflow here.
bool isNumber(const QByteArray& text) {
  if (text.isEmpty() || text.size() > 12) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// Query keys that are not filters. whereClause skips them, and rpc does not pass them as
// arguments.
const QList<QByteArray> kReserved = {"select", "order", "limit", "offset", "on_conflict", "columns", "apikey"};

// The where clause of every filter parameter, combined with "and".
std::expected<QByteArray, HttpResponse> whereClause(const HttpRequest& request, const CatalogueTable& table,
                                                    PgParams& params) {
  QList<QByteArray> parts;
  // Each query key is one filter. The four logic keys take a tree: "not.or" gives an Or node that
  // is negated, and "and" gives an And node that is not. Any other key is a column filter.
  for (const auto& [key, value] : request.query) {
    if (kReserved.contains(key)) continue;
    std::expected<FilterNode, FilterError> node;
    if (key == "or" || key == "and" || key == "not.or" || key == "not.and")
      node = parseLogicTree(key.endsWith("and") ? FilterNode::And : FilterNode::Or, key.startsWith("not."), value);
    else
      node = parseColumnFilter(key, value);
    if (!node) return std::unexpected(filterError(node.error()));
    // Every filter compiles into the same params, which the caller keeps extending with limit,
    // offset or the body.
    auto sql = compileFilter(*node, table, params);
    if (!sql) return std::unexpected(filterError(sql.error()));
    parts.append(*sql);
  }
  // No filters give an empty clause, which PATCH and DELETE refuse.
  return parts.isEmpty() ? QByteArray() : " where " + parts.join(" and ");
}

// Runs one statement that answers (json text, row count) as the caller, in a transaction.
HttpResponse runJsonStatement(BackendContext& ctx, const Caller& caller, const QByteArray& sql,
                              const PgParams& params, int okStatus, bool representation, bool object,
                              const QList<QPair<QByteArray, QByteArray>>& extraHeaders = {}) {
  // The begin and the settings that beginAs defers go before this statement on the same
  // connection.
  beginAs(ctx.rest, caller, ctx.statementTimeoutMs);
  // Unless one object is asked for, whose row count decides between commit and rollback, the
  // commit goes with the statement.
  PgResult r = object ? ctx.rest.exec(sql, params) : ctx.rest.execAndCommit(sql, params);
  if (!r.ok) {
    // Only in object mode is the transaction still open after a failure, so only then is it rolled
    // back here.
    if (object) ctx.rest.exec("rollback");
    return fromDatabase(r, caller);
  }
  QByteArray body = r.text(0, 0);
  // With representation, the second column is the number of rows returned. Without it, the count
  // is the number of rows the statement affected.
  const qint64 count = representation ? r.text(0, 1).toLongLong() : r.affected;
  // For example, two rows inserted with the object Accept type are rolled back and answered with
  // 406, so nothing is written.
  if (object && count != 1) {
    ctx.rest.exec("rollback");
    return restError(406, "PGRST116", "JSON object requested, multiple (or no) rows returned",
                     "The result contains " + QByteArray::number(count) + " rows");
  }
  if (object) {
    PgResult committed = ctx.rest.exec("commit");
    if (!committed.ok) return fromDatabase(committed, caller);
  }
  if (!representation) {
    // Without representation, 200 (PATCH, DELETE, rpc) becomes 204 and 201 (POST) stays 201.
    HttpResponse response = HttpResponse::empty(okStatus == 200 ? 204 : okStatus);
    response.headers.append(extraHeaders);
    return response;
  }
  if (object) {
    const auto array = parseJson(body);
    // A one-element array is unwrapped to its element for the object type.
    if (array && array->is_array() && array->size() == 1) body = jsonText((*array)[0]);
  }
  HttpResponse response = HttpResponse::json(okStatus, body);
  // The first header, which HttpResponse::json supplies, has its value replaced with the object
  // media type.
  if (object) response.headers[0].second = "application/vnd.pgrst.object+json; charset=utf-8";
  response.headers.append(extraHeaders);
  return response;
}

}  // namespace

HttpResponse restError(int status, const QByteArray& code, const QByteArray& message, const QByteArray& details,
                       const QByteArray& hint) {
  // The texts may quote the request, which need not be UTF-8.
  auto textOrNull = [](const QByteArray& v) { return v.isEmpty() ? JsonValue(nullptr) : JsonValue(validUtf8String(v)); };
  // Empty details and hint become JSON null. Every text is made valid UTF-8 first.
  JsonValue body = {{"code", validUtf8String(code)},
                    {"details", textOrNull(details)},
                    {"hint", textOrNull(hint)},
                    {"message", validUtf8String(message)}};
  return HttpResponse::json(status, jsonText(body));
}

// Each set_config is local to the transaction, so the role and claims end with its commit or
// rollback. $1, the role, is used twice.
void beginAs(PgConnection& db, const Caller& caller, int statementTimeoutMs) {
  db.defer("begin");
  db.defer("select set_config('role', $1, true), set_config('request.jwt.claims', $2, true), "
           "set_config('request.jwt.claim.sub', $3, true), set_config('request.jwt.claim.role', $1, true), "
           "set_config('statement_timeout', $4, true)",
           {caller.role, QByteArray::fromStdString(caller.claims.dump()), caller.userId,
            QByteArray::number(statementTimeoutMs)});
}

HttpResponse Rest::handle(const HttpRequest& request, const QByteArray& subPath, const Caller& caller) {
  // The four characters of "rpc/" are stripped before the function name is looked up.
  if (subPath.startsWith("rpc/")) return rpc(request, subPath.mid(4), caller);
  // An empty name or one with a further '/' names no table.
  if (subPath.isEmpty() || subPath.contains('/')) return restError(404, "PGRST125", "Invalid path specified in request URL");
  return table(request, subPath, caller);
}

HttpResponse Rest::table(const HttpRequest& request, const QByteArray& name, const Caller& caller) {
  // Only names found in the catalogue reach the SQL, quoted and qualified with "public".
  const CatalogueTable* t = _ctx.catalogue.table(name);
  if (!t)
    return restError(404, "PGRST205", "Could not find the table 'public." + name + "' in the schema cache");
  const QByteArray target = "public." + quoteIdentifier(t->name);
  const Preferences prefer = preferences(request);
  const bool object = wantsObject(request);
  // The select list is checked for every method, so a bad select= refuses a write even when no
  // representation is asked for.
  auto selected = selectList(request.queryValue("select"), *t, _ctx.maxSelectItems);
  if (!selected) return selected.error();

  if (request.method == "GET" || request.method == "HEAD") {
    PgParams params;
    auto where = whereClause(request, *t, params);
    if (!where) return where.error();
    // With count=exact the total of matching rows, before paging, comes with the page.
    const QByteArray total = prefer.count ? "(select count(*) from " + target + *where + ")" : QByteArray("null");
    QByteArray sql = "select " + selected->join(", ") + " from " + target + *where;
    if (request.hasQuery("order")) {
      auto order = parseOrder(request.queryValue("order"));
      if (!order) return filterError(order.error());
      QList<QByteArray> terms;
      // Every order column is checked against the table. A nulls value of 1 means first, 2 means
      // last, and anything else keeps the database default.
      for (const auto& term : *order) {
        if (!t->column(term.column)) return unknownColumn(*t, term.column);
        terms.append(quoteIdentifier(term.column) + (term.descending ? " desc" : " asc") +
                     (term.nulls == 1 ? " nulls first" : term.nulls == 2 ? " nulls last" : ""));
      }
      sql += " order by " + terms.join(", ");
    }
    // -1 means no limit.
    qint64 limit = -1;
    qint64 offset = 0;
    if (request.hasQuery("limit")) {
      if (!isNumber(request.queryValue("limit"))) return restError(400, "PGRST100", "\"failed to parse limit\"");
      limit = request.queryValue("limit").toLongLong();
    }
    if (request.hasQuery("offset")) {
      if (!isNumber(request.queryValue("offset"))) return restError(400, "PGRST100", "\"failed to parse offset\"");
      offset = request.queryValue("offset").toLongLong();
    }
    // "items=0-9" gives from 0 and a span of 10. This adds to any offset=, so offset=10 with 0-4
    // reads rows 10 to 14. An open end such as "5-" leaves the limit as it is, and "9-3" gets 416.
    QByteArray range = request.header("range").trimmed();
    if (range.startsWith("items=")) range = range.mid(6);
    if (!range.isEmpty()) {
      const QList<QByteArray> ends = range.split('-');
      if (ends.size() != 2 || !isNumber(ends[0]) || (!ends[1].isEmpty() && !isNumber(ends[1])) ||
          (!ends[1].isEmpty() && ends[1].toLongLong() < ends[0].toLongLong()))
        return restError(416, "PGRST103", "Requested range not satisfiable");
      const qint64 from = ends[0].toLongLong();
      offset += from;
      if (!ends[1].isEmpty()) {
        const qint64 span = ends[1].toLongLong() - from + 1;
        limit = limit < 0 ? span : std::min(limit, span);
      }
    }
    // maxRows caps every read. With maxRows 1000, a limit of 5000 becomes 1000, and no limit
    // becomes 1000.
    if (_ctx.maxRows > 0) limit = limit < 0 ? _ctx.maxRows : std::min(limit, _ctx.maxRows);
    if (limit >= 0) {
      params.emplace_back(QByteArray::number(limit));
      // Placeholders continue after those of the filters. With two filter parameters, the limit is
      // $3 and the offset is $4.
      sql += " limit $" + QByteArray::number(qsizetype(params.size())) + "::bigint";
    }
    if (offset > 0) {
      params.emplace_back(QByteArray::number(offset));
      sql += " offset $" + QByteArray::number(qsizetype(params.size())) + "::bigint";
    }
    // Column 0 holds the page as a JSON array ('[]' when empty), column 1 the rows on the page,
    // and column 2 the total before paging, or null.
    const QByteArray wrapped = "select coalesce(json_agg(pgrst_t), '[]'::json)::text, count(*), " + total + " from (" +
                               sql + ") pgrst_t";
    beginAs(_ctx.rest, caller, _ctx.statementTimeoutMs);
    PgResult r = _ctx.rest.execAndCommit(wrapped, params);
    if (!r.ok) return fromDatabase(r, caller);
    const qint64 count = r.text(0, 1).toLongLong();
    // The read has already been committed, so refusing here undoes nothing.
    if (object && count != 1)
      return restError(406, "PGRST116", "JSON object requested, multiple (or no) rows returned",
                       "The result contains " + QByteArray::number(count) + " rows");
    QByteArray body = r.text(0, 0);
    if (object) {
      const auto array = parseJson(body);
      if (array && array->is_array() && array->size() == 1) body = jsonText((*array)[0]);
    }
    // A page short of the counted total is partial content.
    const QByteArray counted = r.value(0, 2).value_or("*");
    // Only counted reads can be partial. For example, offset 0, 10 rows and a total of 25 give
    // 206.
    const bool partial = prefer.count && (offset > 0 || offset + count < counted.toLongLong());
    // HEAD gets the same status and headers with an empty body.
    HttpResponse response = HttpResponse::json(partial ? 206 : 200, request.method == "HEAD" ? QByteArray() : body);
    if (object) response.headers[0].second = "application/vnd.pgrst.object+json; charset=utf-8";
    response.headers.append(qMakePair(QByteArray("Content-Range"),
                                      (count == 0 ? QByteArray("*") : QByteArray::number(offset) + "-" +
                                                                          QByteArray::number(offset + count - 1)) +
                                          "/" + counted));
    return response;
  }

  if (request.method == "POST") {
    auto parsed = bodyJson(request.body);
    if (!parsed) return parsed.error();
    JsonValue body = std::move(*parsed);
    // One object becomes an array of one, so a single statement inserts any number of rows.
    if (body.is_object()) body = JsonValue::array({body});
    if (!body.is_array()) return restError(400, "PGRST102", "Empty or invalid json");
    for (const auto& item : body)
      if (!item.is_object()) return restError(400, "PGRST102", "All object keys must match");
    // An empty array inserts nothing and runs no statement.
    if (body.empty())
      return prefer.representation ? HttpResponse::json(201, "[]") : HttpResponse::empty(201);
    QList<QByteArray> columns;
    // With columns=, objects may lack keys. json_populate_recordset gives missing keys null and
    // ignores extra ones.
    if (request.hasQuery("columns")) {
      auto listed = columnsOf(request.queryValue("columns"), *t);
      if (!listed) return listed.error();
      columns = *listed;
    } else {
      // Without columns=, the first object's keys set the columns and every other object must have
      // exactly those keys. For example, [{"a":1},{"b":2}] gets PGRST102.
      for (auto it = body[0].begin(); it != body[0].end(); ++it) columns.append(QByteArray::fromStdString(it.key()));
      for (const auto& item : body) {
        if (item.size() != size_t(columns.size())) return restError(400, "PGRST102", "All object keys must match");
        for (const auto& c : columns)
          if (!item.contains(c.toStdString())) return restError(400, "PGRST102", "All object keys must match");
      }
      for (const auto& c : columns)
        if (!t->column(c)) return missingColumn(*t, c);
    }
    if (columns.isEmpty()) return restError(400, "PGRST102", "Empty or invalid json");
    // The whole body is one parameter. json_populate_recordset reads it as rows of the table's own
    // type, so each value takes its column's type.
    PgParams params = {jsonText(body)};
    QByteArray sql = "insert into " + target + " (" + joinQuoted(columns) + ") select " + joinQuoted(columns) +
                     " from json_populate_recordset(null::" + target + ", $1::json)";
    if (!prefer.resolution.isEmpty()) {
      if (prefer.resolution != "merge-duplicates" && prefer.resolution != "ignore-duplicates")
        return restError(400, "PGRST122", "Invalid preferences given with resolution");
      // Conflicts are judged on the primary key unless on_conflict= names other columns.
      QList<QByteArray> keys = t->primaryKey;
      if (request.hasQuery("on_conflict")) {
        auto listed = columnsOf(request.queryValue("on_conflict"), *t);
        if (!listed) return listed.error();
        keys = *listed;
      }
      // A table without a primary key needs on_conflict= to resolve duplicates.
      if (keys.isEmpty()) return restError(400, "PGRST100", "on_conflict needs columns");
      QList<QByteArray> updates;
      // merge-duplicates overwrites every inserted column with the incoming value, and
      // ignore-duplicates keeps the existing row.
      for (const auto& c : columns) updates.append(quoteIdentifier(c) + " = excluded." + quoteIdentifier(c));
      sql += " on conflict (" + joinQuoted(keys) + ")";
      sql += prefer.resolution == "merge-duplicates" && !updates.isEmpty() ? " do update set " + updates.join(", ")
                                                                           : QByteArray(" do nothing");
    }
    if (prefer.representation)
      sql = "with pgrst_rows as (" + sql + " returning " + selected->join(", ") +
            ") select coalesce(json_agg(pgrst_rows), '[]'::json)::text, count(*) from pgrst_rows";
    // Object mode only applies when rows come back.
    return runJsonStatement(_ctx, caller, sql, params, 201, prefer.representation, object && prefer.representation);
  }

  if (request.method == "PATCH" || request.method == "DELETE") {
    const bool isPatch = request.method == "PATCH";
    PgParams params;
    QByteArray sql;
    if (isPatch) {
      const auto parsed = bodyJson(request.body);
      if (!parsed) return parsed.error();
      const JsonValue& body = *parsed;
      if (!body.is_object()) return restError(400, "PGRST102", "Empty or invalid json");
      QList<QByteArray> columns;
      for (auto it = body.begin(); it != body.end(); ++it) {
        const QByteArray c = QByteArray::fromStdString(it.key());
        if (!t->column(c)) return missingColumn(*t, c);
        columns.append(c);
      }
      // {} changes nothing and runs no statement.
      if (columns.isEmpty()) return prefer.representation ? HttpResponse::json(200, "[]") : HttpResponse::empty(204);
      params.emplace_back(jsonText(body));
      // For {"done":true} this sets ("done") from the body read as a row of the table. The body is
      // $1, so the filters' placeholders start at $2, while for DELETE they start at $1.
      sql = "update " + target + " set (" + joinQuoted(columns) + ") = (select " + joinQuoted(columns) +
            " from json_populate_record(null::" + target + ", $1::json))";
    } else {
      sql = "delete from " + target;
    }
    auto where = whereClause(request, *t, params);
    if (!where) return where.error();
    // Like the hosted service, a change of every row needs an explicit filter.
    if (where->isEmpty())
      return restError(400, "21000", isPatch ? "UPDATE requires a WHERE clause" : "DELETE requires a WHERE clause");
    sql += *where;
    if (prefer.representation)
      sql = "with pgrst_rows as (" + sql + " returning " + selected->join(", ") +
            ") select coalesce(json_agg(pgrst_rows), '[]'::json)::text, count(*) from pgrst_rows";
    return runJsonStatement(_ctx, caller, sql, params, 200, prefer.representation, object && prefer.representation);
  }
  return restError(405, "PGRST117", "Unsupported HTTP method: " + request.method);
}

HttpResponse Rest::rpc(const HttpRequest& request, const QByteArray& name, const Caller& caller) {
  // HEAD runs the call like GET and then drops the body.
  const bool read = request.method == "GET" || request.method == "HEAD";
  if (!read && request.method != "POST") return restError(405, "PGRST117", "Unsupported HTTP method: " + request.method);
  // The lookup may fail. That is only reported once the arguments are known, so the 404 message
  // can list them.
  const CatalogueFunction* f = _ctx.catalogue.function(name);
  JsonValue body = JsonValue::object();
  if (read) {
    // A read passes the arguments as query parameters, all of them text.
    for (const auto& [key, value] : request.query)
      if (!kReserved.contains(key)) body[key.toStdString()] = value.toStdString();
  } else if (!request.body.trimmed().isEmpty()) {
    auto parsed = bodyJson(request.body);
    if (!parsed) return parsed.error();
    body = std::move(*parsed);
  }
  if (!body.is_object()) return restError(400, "PGRST102", "Empty or invalid json");
  QList<QByteArray> given;
  for (auto it = body.begin(); it != body.end(); ++it) given.append(QByteArray::fromStdString(it.key()));
  const auto notFound = [&] {
    return restError(404, "PGRST202",
                     "Could not find the function public." + name + "(" + given.join(", ") + ") in the schema cache",
                     {}, {});
  };
  // The given names must match the function's argument names exactly, in number and in name. A
  // missing one also gets 404.
  if (!f || f->arguments.size() != given.size()) return notFound();
  PgParams params;
  QList<QByteArray> arguments;
  for (const auto& [argName, argType] : f->arguments) {
    const auto it = body.find(argName.toStdString());
    if (it == body.end()) return notFound();
    // JSON null becomes SQL NULL. A string is passed as its raw text, and any other value as its
    // JSON text, so 42 becomes "42". The cast then reads each one as the argument's type.
    if (it->is_null())
      params.emplace_back(std::nullopt);
    else if (it->is_string())
      params.emplace_back(QByteArray::fromStdString(it->get<std::string>()));
    else
      params.emplace_back(jsonText(*it));
    // The type name comes from the catalogue, the value stays a parameter.
    arguments.append(quoteIdentifier(argName) + " := $" + QByteArray::number(qsizetype(params.size())) + "::" + argType);
  }
  const QByteArray call = "public." + quoteIdentifier(f->name) + "(" + arguments.join(", ") + ")";
  // A set-returning function is aggregated into an array with its row count. A scalar result is a
  // single value with a count of 1, and SQL NULL becomes 'null'.
  const QByteArray sql = f->returnsSet
                             ? "select coalesce(json_agg(pgrst_f), '[]'::json)::text, count(*) from " + call + " pgrst_f"
                             : "select coalesce(to_json(" + call + ")::text, 'null'), 1";
  // The answer always carries the result, with status 200. The transaction commits, so writes made
  // by the function are kept.
  HttpResponse response = runJsonStatement(_ctx, caller, sql, params, 200, true, wantsObject(request));
  if (request.method == "HEAD") response.body.clear();
  return response;
}
