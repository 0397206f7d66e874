// The REST query language: values travel as data whatever they contain, identifiers are
// checked, and the paging, ordering, upsert and single-object forms behave as the client
// expects.

#include <gtest/gtest.h>


#include "standin_fixture.h"

namespace {

class FiltersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(api.ok()) << "run through scripts/run-tests: QB_BACKEND_URL is not set";
    me = api.signIn("filters");
  }
  Standin api;
  User me;
};

// The n-th of five days around today, which the server lets a user write.
QByteArray day(int n) { return dayFromToday(n - 3); }

// Quotes a value for in.(...) and or=(...): inside double quotes, backslash before " and \.
QByteArray quoted(const QByteArray& value) {
  QByteArray out = "\"";
  for (char c : value) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

TEST_F(FiltersTest, HostileValuesRoundTripAsData) {
  const QList<QByteArray> values = {
      "it's", "a,b", "(x)", "100%", "%", "say \"hi\"", "back\\slash", "'; drop table public.profiles; --",
      "or=(id.eq.x)", "a.eq.b", "*", "caf\xc3\xa9 \xe2\x80\x94 ok", "  spaced  ", "x&select=id", "+plus+"};
  for (const QByteArray& value : values) {
    const Reply written = api.patch("/rest/v1/profiles?id=eq." + me.id + "&select=status_text",
                                    {{"status_text", value.toStdString()}}, me);
    ASSERT_EQ(written.json.size(), 1u) << value.toStdString() << ": " << written.body.toStdString();
    EXPECT_EQ(written.json[0]["status_text"], value.toStdString());

    const QByteArray mine = "&id=eq." + me.id + "&select=status_text";
    const QList<QByteArray> matching = {
        "status_text=eq." + enc(value),
        "status_text=in.(" + enc(quoted(value)) + ",other)",
        "or=(" + enc("status_text.eq." + quoted(value) + ",id.is.null") + ")",
        "and=(" + enc("status_text.eq." + quoted(value) + ",not.id.is.null") + ")",
        "status_text=not.neq." + enc(value),
    };
    for (const QByteArray& filter : matching) {
      const Reply r = api.get("/rest/v1/profiles?" + filter + mine, me);
      ASSERT_EQ(r.status, 200) << filter.toStdString() << ": " << r.body.toStdString();
      ASSERT_EQ(r.json.size(), 1u) << value.toStdString() << " via " << filter.toStdString();
      EXPECT_EQ(r.json[0]["status_text"], value.toStdString());
    }
    // A different value never matches: % and * are not wildcards for eq.
    const Reply none = api.get("/rest/v1/profiles?status_text=eq." + enc(value + "x") + mine, me);
    EXPECT_EQ(none.json.size(), 0u) << value.toStdString();
  }
  const Reply wildcard = api.get("/rest/v1/profiles?status_text=eq.%25&id=eq." + me.id, me);
  EXPECT_EQ(wildcard.json.size(), 0u) << "eq.% must not act as a pattern";
  // The table is still there.
  EXPECT_EQ(api.get("/rest/v1/profiles?select=id&id=eq." + me.id, me).json.size(), 1u);
}

TEST_F(FiltersTest, IdentifiersAreCheckedAgainstTheCatalogue) {
  struct Case {
    const char* path;
    int status;
    const char* code;
  };
  const Case cases[] = {
      {"/rest/v1/profiles?select=id;drop%20table%20profiles", 400, "42703"},
      {"/rest/v1/profiles?select=id,%22share_code%22", 400, "42703"},
      {"/rest/v1/profiles?nope=eq.1", 400, "42703"},
      {"/rest/v1/profiles?or=(nope.eq.1)", 400, "42703"},
      {"/rest/v1/profiles?order=id;select", 400, "42703"},
      {"/rest/v1/profiles?id=like1", 400, "PGRST100"},
      {"/rest/v1/profiles?id=between.1", 400, "PGRST100"},
      {"/rest/v1/profiles?limit=1;", 400, "PGRST100"},
      {"/rest/v1/profiles?id=is.maybe", 400, "PGRST100"},
      {"/rest/v1/pg_user?select=usename", 404, "PGRST205"},
      {"/rest/v1/profiles%22%3B?select=id", 404, "PGRST205"},
      {"/rest/v1/rpc/pg_sleep", 404, "PGRST202"},
      {"/rest/v1/profiles?id=eq.not-a-uuid", 400, "22P02"},
  };
  for (const auto& c : cases) {
    const Reply r = api.request(QByteArray(c.path).startsWith("/rest/v1/rpc/") ? "POST" : "GET", c.path, "{}", me.accessToken);
    EXPECT_EQ(r.status, c.status) << c.path << ": " << r.body.toStdString();
    ASSERT_TRUE(r.json.is_object()) << c.path;
    EXPECT_EQ(r.json.value("code", ""), c.code) << c.path;
    for (const char* field : {"message", "details", "hint"}) EXPECT_TRUE(r.json.contains(field)) << c.path;
  }
  // A change of every row needs a filter.
  EXPECT_EQ(api.request("PATCH", "/rest/v1/profiles", R"({"status_text":"x"})", me.accessToken).status, 400);
  EXPECT_EQ(api.request("DELETE", "/rest/v1/friendships", {}, me.accessToken).status, 400);
}

TEST_F(FiltersTest, UpsertDuplicatesPagingAndSingleObjects) {
  const QByteArray daily = "/rest/v1/daily_focus?on_conflict=user_id,date";
  const QList<Header> merge = {{"Prefer", "resolution=merge-duplicates"}};
  for (int n = 1; n <= 5; ++n) {
    const Json row = {{"user_id", me.id.toStdString()}, {"date", day(n).toStdString()},
                      {"seconds", n * 60}, {"study_blocks", 1}, {"breaks", 0}, {"warnings", 0}, {"recoveries", 0},
                      {"updated_at", "2026-11-30T12:00:00.000Z"}};
    ASSERT_EQ(api.post(daily, row, me, merge).status, 201);
  }
  // Merging on the key replaces the row of that day.
  const Json again = {{"user_id", me.id.toStdString()}, {"date", day(3).toStdString()}, {"seconds", 999},
                      {"updated_at", "2026-11-30T12:00:00.000Z"}};
  const Reply merged = api.post(daily + "&select=date,seconds,study_blocks", again, me, merge);
  ASSERT_EQ(merged.status, 201) << merged.body.toStdString();
  EXPECT_EQ(merged.json[0]["seconds"], 999);
  EXPECT_EQ(merged.json[0]["study_blocks"], 1);
  // Without the merge preference a duplicate key is a conflict.
  const Reply duplicate = api.post("/rest/v1/daily_focus", again, me);
  EXPECT_EQ(duplicate.status, 409);
  EXPECT_EQ(duplicate.json.value("code", ""), "23505");
  EXPECT_NE(duplicate.json.value("message", "").find("duplicate key"), std::string::npos);

  // Pages in date order, by Range and by limit/offset.
  const QByteArray base = "/rest/v1/daily_focus?select=date,seconds&user_id=eq." + me.id + "&order=date.asc";
  const Reply first = api.request("GET", base, {}, me.accessToken, {{"Range", "0-1"}});
  ASSERT_EQ(first.json.size(), 2u);
  EXPECT_EQ(first.json[0]["date"], day(1).toStdString());
  EXPECT_EQ(first.header("Content-Range"), "0-1/*");
  const Reply last = api.get(base + "&limit=2&offset=4", me);
  ASSERT_EQ(last.json.size(), 1u);
  EXPECT_EQ(last.json[0]["date"], day(5).toStdString());
  EXPECT_EQ(last.header("Content-Range"), "4-4/*");
  const Reply desc = api.get("/rest/v1/daily_focus?select=date&user_id=eq." + me.id + "&order=seconds.desc.nullslast&limit=1", me);
  EXPECT_EQ(desc.json[0]["date"], day(3).toStdString());
  const Reply range = api.get(base + "&date=gte." + day(2) + "&date=lt." + day(4), me);
  EXPECT_EQ(range.json.size(), 2u);

  // A single object, or 406 when not exactly one row.
  const QList<Header> single = {{"Accept", "application/vnd.pgrst.object+json"}};
  const Reply one = api.request("GET", base + "&date=eq." + day(2), {}, me.accessToken, single);
  ASSERT_EQ(one.status, 200);
  EXPECT_TRUE(one.json.is_object());
  EXPECT_EQ(one.json["seconds"], 120);
  EXPECT_EQ(api.request("GET", base, {}, me.accessToken, single).status, 406);

  // A change that matches nothing answers an empty list, not a row.
  const Reply nothing = api.patch("/rest/v1/daily_focus?user_id=eq." + me.id + "&date=eq.2020-01-01", {{"seconds", 1}}, me);
  EXPECT_EQ(nothing.status, 200);
  EXPECT_TRUE(nothing.json.is_array() && nothing.json.empty());
  // Minimal answers carry no body.
  EXPECT_EQ(api.request("PATCH", "/rest/v1/daily_focus?user_id=eq." + me.id, R"({"warnings":2})", me.accessToken).status, 204);
  const Reply listed = api.get(base + "&date=in.(" + day(1) + "," + day(4) + ")", me);
  ASSERT_EQ(listed.json.size(), 2u);
  EXPECT_FALSE(listed.json[1].contains("warnings")) << "only the selected columns come back";
  EXPECT_EQ(listed.json[1]["date"], day(4).toStdString());
}

}  // namespace

namespace {

// Like the hosted service, one read answers at most 1000 rows; the rest come by paging.
TEST_F(FiltersTest, LongHistoriesArePagedPastTheRowCap) {
  // Years of days, written as the owner: a user writes only the days around today.
  ASSERT_TRUE(api.sqlAsOwner("insert into public.daily_focus (user_id, date, seconds) "
                             "select $1::uuid, date '2020-01-01' + i, i from generate_series(0, 1000) i",
                             {me.id}));
  const QByteArray base = "/rest/v1/daily_focus?select=date,seconds&user_id=eq." + me.id + "&order=date.asc";
  EXPECT_EQ(api.get(base, me).json.size(), 1000u);
  const Reply rest = api.request("GET", base, {}, me.accessToken, {{"Range", "1000-1999"}});
  ASSERT_EQ(rest.json.size(), 1u);
  EXPECT_EQ(rest.json[0]["seconds"], 1000);
  EXPECT_EQ(rest.header("Content-Range"), "1000-1000/*");
}

}  // namespace
