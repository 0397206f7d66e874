#pragma once
// Query strings in the PostgREST filter syntax. Every value is data: it is percent-encoded,
// and inside lists (`in.(…)`) and logic trees (`or=(…)`) it is double-quoted with `"` and `\`
// escaped, so commas, parentheses, quotes and `%` never change the filter's structure.

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <vector>

class PgQuery {
 public:
  // One condition of an `or=(…)` tree.
  struct Condition {
    QString column;
    QString op;             // eq, neq, gt, gte, lt, lte, in, is; or "and" / "or" over `children`
    QStringList values;     // one value, or the list of `in`
    std::vector<Condition> children;

    static Condition all(std::vector<Condition> children) { return {{}, QStringLiteral("and"), {}, std::move(children)}; }
  };

  PgQuery& select(const QString& columns);
  PgQuery& eq(const QString& column, const QString& value) { return _filter(column, "eq", value); }
  PgQuery& neq(const QString& column, const QString& value) { return _filter(column, "neq", value); }
  PgQuery& gt(const QString& column, const QString& value) { return _filter(column, "gt", value); }
  PgQuery& gte(const QString& column, const QString& value) { return _filter(column, "gte", value); }
  PgQuery& lt(const QString& column, const QString& value) { return _filter(column, "lt", value); }
  PgQuery& lte(const QString& column, const QString& value) { return _filter(column, "lte", value); }
  PgQuery& in(const QString& column, const QStringList& values);
  // `literal` is one of null, true, false (anything else is sent as null).
  PgQuery& is(const QString& column, const QString& literal);
  PgQuery& anyOf(const QList<Condition>& conditions);
  PgQuery& order(const QString& column, bool ascending, bool nullsLast);
  PgQuery& limit(qint64 rows);
  PgQuery& offset(qint64 rows);
  PgQuery& onConflict(const QString& columns);

  bool isEmpty() const { return _params.isEmpty(); }
  // The encoded query string, without the leading "?".
  QString toQueryString() const;
  // The parameters before encoding, in order (for tests and diagnostics).
  const QList<QPair<QString, QString>>& params() const { return _params; }

  // "value" with `"` and `\` escaped.
  static QString quoted(const QString& value);
  // Percent-encodes everything but the unreserved characters.
  static QString encoded(const QString& value);

 private:
  PgQuery& _filter(const QString& column, const char* op, const QString& value);
  static QString _conditionText(const Condition& condition);
  QList<QPair<QString, QString>> _params;
};
