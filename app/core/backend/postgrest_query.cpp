/*
 * Builds PostgREST query parameters as an ordered list of key/value pairs: each builder appends
 * one pair and returns the query for chaining, and nothing is encoded until toQueryString. Values
 * inside `in` lists and `or` trees go through quoted. The plain comparisons from _filter append
 * their value unquoted, so it is protected only by the final percent-encoding.
 */
#include "core/backend/postgrest_query.h"

#include <QUrl>

namespace {
// Lowercases first, so "True" becomes "true"; any other text, "NULL" included, is sent as null.
QString isLiteral(const QString& literal) {
  const QString lower = literal.toLower();
  if (lower == QLatin1String("true") || lower == QLatin1String("false")) return lower;
  return QStringLiteral("null");
}
}  // namespace

QString PgQuery::quoted(const QString& value) {
  QString out;
  out.reserve(value.size() + 2);
  out += QLatin1Char('"');
  for (const QChar c : value) {
    // Each `"` or `\` gets a backslash before it, so a"b becomes "a\"b" with the surrounding
    // quotes.
    if (c == QLatin1Char('"') || c == QLatin1Char('\\')) out += QLatin1Char('\\');
    out += c;
  }
  out += QLatin1Char('"');
  return out;
}

QString PgQuery::encoded(const QString& value) {
  return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

PgQuery& PgQuery::select(const QString& columns) {
  _params.append({QStringLiteral("select"), columns});
  return *this;
}

PgQuery& PgQuery::_filter(const QString& column, const char* op, const QString& value) {
  // For example, eq("id", "5") appends the pair ("id", "eq.5").
  _params.append({column, QString::fromLatin1(op) + QLatin1Char('.') + value});
  return *this;
}

PgQuery& PgQuery::in(const QString& column, const QStringList& values) {
  QStringList items;
  for (const QString& v : values) items.append(quoted(v));
  // For example, in("tag", {"a,b", "c"}) gives in.("a,b","c"); the quotes keep the comma inside
  // the first item.
  _params.append({column, QStringLiteral("in.(") + items.join(QLatin1Char(',')) + QLatin1Char(')')});
  return *this;
}

PgQuery& PgQuery::is(const QString& column, const QString& literal) {
  _params.append({column, QStringLiteral("is.") + isLiteral(literal)});
  return *this;
}

QString PgQuery::_conditionText(const Condition& condition) {
  // Recursive: "and" and "or" nodes render as op(child,child) and ignore their column, while
  // leaves render as column.op.value.
  if (condition.op == QLatin1String("and") || condition.op == QLatin1String("or")) {
    QStringList parts;
    for (const Condition& c : condition.children) parts.append(_conditionText(c));
    return condition.op + QLatin1Char('(') + parts.join(QLatin1Char(',')) + QLatin1Char(')');
  }
  const QString head = condition.column + QLatin1Char('.') + condition.op + QLatin1Char('.');
  if (condition.op == QLatin1String("in")) {
    QStringList items;
    for (const QString& v : condition.values) items.append(quoted(v));
    return head + QLatin1Char('(') + items.join(QLatin1Char(',')) + QLatin1Char(')');
  }
  // Any values after the first are ignored for a single-value operator.
  const QString value = condition.values.value(0);
  if (condition.op == QLatin1String("is")) return head + isLiteral(value);
  return head + quoted(value);
}

PgQuery& PgQuery::anyOf(const QList<Condition>& conditions) {
  QStringList parts;
  for (const Condition& c : conditions) parts.append(_conditionText(c));
  // For example, the leaves a eq 1 and b is null give the pair ("or", "(a.eq.\"1\",b.is.null)").
  _params.append({QStringLiteral("or"), QLatin1Char('(') + parts.join(QLatin1Char(',')) + QLatin1Char(')')});
  return *this;
}

PgQuery& PgQuery::order(const QString& column, bool ascending, bool nullsLast) {
  // For example, order("name", true, true) gives name.asc.nullslast.
  _params.append({QStringLiteral("order"), column + (ascending ? QStringLiteral(".asc") : QStringLiteral(".desc")) +
                                               (nullsLast ? QStringLiteral(".nullslast") : QStringLiteral(".nullsfirst"))});
  return *this;
}

PgQuery& PgQuery::limit(qint64 rows) {
  _params.append({QStringLiteral("limit"), QString::number(rows)});
  return *this;
}

PgQuery& PgQuery::offset(qint64 rows) {
  _params.append({QStringLiteral("offset"), QString::number(rows)});
  return *this;
}

PgQuery& PgQuery::onConflict(const QString& columns) {
  _params.append({QStringLiteral("on_conflict"), columns});
  return *this;
}

QString PgQuery::toQueryString() const {
  QStringList parts;
  // Keys are encoded as well as values, and pairs keep the order they were added in.
  for (const auto& [key, value] : _params) parts.append(encoded(key) + QLatin1Char('=') + encoded(value));
  return parts.join(QLatin1Char('&'));
}
