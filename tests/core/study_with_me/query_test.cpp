// PostgREST query strings: hostile values stay data.
#include <gtest/gtest.h>

#include <QUrl>
#include <QUrlQuery>

#include "core/backend/postgrest_query.h"

namespace {
// Decodes the query string the way a server does and gives the value of `key`.
QString decoded(const PgQuery& q, const QString& key) {
  // Sends the query through QUrl in strict mode and out as encoded bytes, the way it would travel.
  // It then splits the raw query on '&' and percent-decodes each name and value separately, so an
  // encoded '&' or '=' inside a value stays part of that value. It returns "<missing>" when no
  // parameter has the name.
  QUrl url(QStringLiteral("http://h/rest/v1/t"));
  url.setQuery(q.toQueryString(), QUrl::StrictMode);
  const QString wire = QString::fromLatin1(url.toEncoded());
  for (const QString& part : QUrl(wire).query(QUrl::FullyEncoded).split(QLatin1Char('&'))) {
    const QString name = QUrl::fromPercentEncoding(part.section(QLatin1Char('='), 0, 0).toLatin1());
    // section with start 1 and no end keeps everything after the first '=', so any '=' inside the
    // value survives.
    if (name == key) return QUrl::fromPercentEncoding(part.section(QLatin1Char('='), 1).toLatin1());
  }
  return QStringLiteral("<missing>");
}
}  // namespace

TEST(PgQueryEncoding, HostileValuesRoundTripAsData) {
  const QStringList hostile = {QStringLiteral("a,b"), QStringLiteral("x)or(y"), QStringLiteral("q\"uote"),
                               QStringLiteral("100%25"), QStringLiteral("back\\slash"), QStringLiteral("and&id=eq.1"),
                               QStringLiteral("caf\u00e9 #1 + 2")};
  for (const QString& v : hostile) {
    PgQuery q;
    q.eq(QStringLiteral("id"), v);
    // Each value must come back byte for byte after the "eq." operator prefix.
    EXPECT_EQ(decoded(q, "id"), "eq." + v) << v.toStdString();
    // Nothing of the value survives unencoded into the wire form.
    EXPECT_FALSE(q.toQueryString().contains(QLatin1Char(','))) << v.toStdString();
    // Zero '&' in the wire form means a value like "and&id=eq.1" cannot split off a second
    // parameter.
    EXPECT_EQ(q.toQueryString().count(QLatin1Char('&')), 0) << v.toStdString();
  }

  PgQuery list;
  list.in(QStringLiteral("id"), hostile);
  QString expected = QStringLiteral("in.(");
  for (int i = 0; i < hostile.size(); ++i) {
    QString escaped = hostile[i];
    // Backslashes are doubled before quotes are escaped. The other order would double the
    // backslashes just added for the quotes. Each value is then quoted and joined with commas
    // inside "in.(" and ")".
    escaped.replace(QStringLiteral("\\"), QStringLiteral("\\\\")).replace(QStringLiteral("\""), QStringLiteral("\\\""));
    expected += (i ? QStringLiteral(",\"") : QStringLiteral("\"")) + escaped + QLatin1Char('"');
  }
  EXPECT_EQ(decoded(list, "id"), expected + QLatin1Char(')'));
}

TEST(PgQueryEncoding, LogicTreesOrderingAndPaging) {
  using C = PgQuery::Condition;
  PgQuery q;
  q.select(QStringLiteral("id,host_id"))
      .anyOf({{QStringLiteral("host_id"), QStringLiteral("eq"), {QStringLiteral("u,1)")}},
              C::all({{QStringLiteral("is_request"), QStringLiteral("is"), {QStringLiteral("TRUE")}},
                      {QStringLiteral("guest_id"), QStringLiteral("eq"), {QStringLiteral("g\"")}}})})
      .order(QStringLiteral("created_at"), false, true)
      .limit(50)
      .offset(100);
  EXPECT_EQ(decoded(q, "select"), "id,host_id");
  // The comma and ')' in "u,1)" and the quote in "g\"" force quoting inside the nested or/and
  // tree. "TRUE" under the is operator comes out lowercase.
  EXPECT_EQ(decoded(q, "or"), R"x((host_id.eq."u,1)",and(is_request.is.true,guest_id.eq."g\"")))x");
  EXPECT_EQ(decoded(q, "order"), "created_at.desc.nullslast");
  EXPECT_EQ(decoded(q, "limit"), "50");
  EXPECT_EQ(decoded(q, "offset"), "100");

  PgQuery isNull;
  isNull.is(QStringLiteral("paused_at"), QStringLiteral("); drop"));
  // A value that is not a recognised literal for the is operator reads as null rather than passing
  // through.
  EXPECT_EQ(decoded(isNull, "paused_at"), "is.null");
}
