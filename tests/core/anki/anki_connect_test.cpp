// The AnkiConnect client against a stand-in add-on on a loopback port.

#include <gtest/gtest.h>

#include <QTest>
#include <optional>

#include "core/anki/anki_connect.h"
#include "fake_anki_server.h"
#include "hostile_json.h"
#include "qt_printers.h"

namespace {

using Reply = FakeAnkiServer::Reply;

// Fixed clock given to every client so windows computed from "now" are reproducible; kDay is one
// day in milliseconds.
constexpr qint64 kNow = 1'780'000'000'000;
constexpr qint64 kDay = 86'400'000;

struct AnkiRig {
  // Relies on `server` being declared before `client`, so the port is bound before the client is
  // built with it and API version 6.
  AnkiRig() : client(QStringLiteral("127.0.0.1"), server.port(), 6) { client.nowMs = [] { return kNow; }; }

  // Turns a callback API into a return value: `start` gets a sink, and the event loop spins up to
  // 10 s until it fires; on timeout the test fails and a default T comes back.
  template <typename T, typename Start>
  T await(Start start) {
    std::optional<T> out;
    start([&](T value) { out = std::move(value); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return out.has_value(); }, 10000));
    return out ? std::move(*out) : T{};
  }
  AnkiStatsResult statsSince(qint64 since) {
    return await<AnkiStatsResult>([&](auto done) { client.reviewStatsSince(since, nullptr, done); });
  }

  FakeAnkiServer server;
  AnkiConnectClient client;
};

TEST(AnkiConnect, RequestFormatAndLenientCardIds) {
  AnkiRig rig;
  // Numbers and numeric strings are kept in order, while -1 and "x" are dropped; the id past 32
  // bits must come back exact.
  rig.server.handler = [](const auto&) { return Reply::result(Json::array({3, "4", -1, "x", 1'700'000'000'000'123LL})); };
  const auto ids = rig.await<std::expected<std::vector<qint64>, QString>>(
      [&](auto done) { rig.client.findCards(QStringLiteral("rated:1"), nullptr, done); });
  ASSERT_TRUE(ids) << ids.error().toStdString();
  EXPECT_EQ(*ids, (std::vector<qint64>{3, 4, 1'700'000'000'000'123LL}));
  ASSERT_EQ(rig.server.requests.size(), 1u);
  const auto& r = rig.server.requests[0];
  EXPECT_EQ(r.requestLine, "POST / HTTP/1.1");
  EXPECT_EQ(r.headers.value("content-type"), "application/json; charset=utf-8");
  EXPECT_EQ(r.headers.value("content-length"), QByteArray::number(r.body.size()));
  // The body is compact, with keys in action, version, params order.
  EXPECT_EQ(r.body, R"({"action":"findCards","version":6,"params":{"query":"rated:1"}})");
}

TEST(AnkiConnect, FailuresOfARequest) {
  struct Case {
    const char* name;
    Reply reply;
    QString error;  // empty: starts with the parser's error
  };
  const Case cases[] = {
      {"HTTP 500", Reply::raw(500, "boom"), "HTTP 500: boom"},
      {"not JSON", Reply::raw(200, "<html>"), {}},
      {"an array", Reply::raw(200, "[]"), "Unexpected AnkiConnect response."},
      {"the add-on's error", Reply::error("collection is not available"), "collection is not available"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AnkiRig rig;
    rig.server.handler = [&](const auto&) { return c.reply; };
    const auto result = rig.await<std::expected<Json, QString>>(
        [&](auto done) { rig.client.request(QStringLiteral("findCards"), Json::object(), nullptr, done); });
    ASSERT_FALSE(result);
    // Non-JSON input is reported with the JSON library's parse error text as it stands.
    if (c.error.isEmpty()) EXPECT_TRUE(result.error().startsWith("[json.exception.parse_error")) << result.error().toStdString();
    else EXPECT_EQ(result.error(), c.error);
  }
  AnkiRig rig;
  // An explicit null error and no result key is a success whose value is null.
  rig.server.handler = [](const auto&) { return Reply::raw(200, R"({"error": null})"); };
  const auto absent = rig.await<std::expected<Json, QString>>(
      [&](auto done) { rig.client.request(QStringLiteral("x"), Json::object(), nullptr, done); });
  ASSERT_TRUE(absent);
  EXPECT_TRUE(absent->is_null());
}

TEST(AnkiConnect, HostileRepliesAreErrors) {
  // Variants of a valid reply, plus 100 000-deep nesting in either field; each must end as an
  // error rather than a result or a crash.
  std::vector<HostileText> cases = hostileVariants(R"({"result": [3], "error": null})");
  cases.push_back({"a 100 000-deep result", "{\"result\": " + deeplyNested() + ", \"error\": null}"});
  cases.push_back({"a 100 000-deep error", "{\"result\": null, \"error\": " + deeplyNested() + "}"});
  AnkiRig rig;
  for (const HostileText& c : cases) {
    if (c.fileOnly) continue;
    SCOPED_TRACE(c.name);
    rig.server.handler = [&](const auto&) { return Reply::raw(200, c.bytes); };
    const auto result = rig.await<std::expected<Json, QString>>(
        [&](auto done) { rig.client.request(QStringLiteral("findCards"), Json::object(), nullptr, done); });
    EXPECT_FALSE(result);
  }
}

TEST(AnkiConnect, ASilentPeerIsAbandonedWithItsContext) {
  AnkiRig rig;
  rig.server.handler = [](const auto&) { return Reply::silence(); };
  // Deleting the context while the server stays silent must make the client drop its connection
  // and never call back.
  auto* context = new QObject;
  bool called = false;
  rig.client.reviewStatsSince(kNow, context, [&](AnkiStatsResult) { called = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return rig.server.requests.size() == 1; }, 5000));
  delete context;
  EXPECT_TRUE(QTest::qWaitFor([&] { return rig.server.disconnects == 1; }, 5000));
  QTest::qWait(50);  // no late callback follows
  EXPECT_FALSE(called);
}

TEST(AnkiConnect, TheConnectTimeoutDoesNotCutARequestThatWasSent) {
  AnkiRig rig;
  // The connect timeout covers only connecting; once the request is out, silence must neither call
  // back nor close the socket.
  rig.client.connectTimeoutMs = 50;
  rig.server.handler = [](const auto&) { return Reply::silence(); };
  QObject context;
  bool called = false;
  rig.client.request(QStringLiteral("findCards"), Json::object(), &context, [&](auto) { called = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return rig.server.requests.size() == 1; }, 5000));
  QTest::qWait(300);  // six connect timeouts pass: the request that was sent is not cut
  EXPECT_FALSE(called);
  EXPECT_EQ(rig.server.disconnects, 0);
}

TEST(AnkiConnect, CardSearchFallsBackInOrderAndRemovesDuplicates) {
  AnkiRig rig;
  // The first query fails with 500 and the second finds nothing, so a third runs; its ids 5, 5, 6,
  // 5 come back as 5, 6, first-seen order kept.
  rig.server.handler = [](const FakeAnkiServer::Request& r) {
    const QString q = toQString(r.params.value("query", ""));
    if (q == "rated:2") return Reply::raw(500, "busy");
    if (q == "rated:2 -is:suspended") return Reply::result(Json::array());
    return Reply::result(Json::array({5, 5, 6, 5}));
  };
  const auto ids = rig.await<std::vector<qint64>>([&](auto done) { rig.client.candidateReviewedCards(2, nullptr, done); });
  EXPECT_EQ(ids, (std::vector<qint64>{5, 6}));
  std::vector<QString> queries;
  for (const auto& r : rig.server.requests) queries.push_back(toQString(r.params.value("query", "")));
  EXPECT_EQ(queries, (std::vector<QString>{"rated:2", "rated:2 -is:suspended", "prop:reps>0 edited:2"}));

  rig.server.requests.clear();
  // When no reply is a list all four queries run, the last being prop:reps>0 alone, and the result
  // is empty.
  rig.server.handler = [](const auto&) { return Reply::result("not a list"); };
  EXPECT_TRUE(rig.await<std::vector<qint64>>([&](auto done) { rig.client.candidateReviewedCards(3, nullptr, done); }).empty());
  ASSERT_EQ(rig.server.requests.size(), 4u);
  EXPECT_EQ(toQString(rig.server.requests[3].params.value("query", "")), QStringLiteral("prop:reps>0"));
}

TEST(AnkiConnect, ReviewStatsCountEachReviewOnceFromTheStart) {
  AnkiRig rig;
  const qint64 since = kNow - 3600'000;
  const qint64 bigCard = 1'700'000'000'000'123LL;
  rig.server.handler = [&](const FakeAnkiServer::Request& r) {
    if (r.action == "findCards") return Reply::result(Json::array({bigCard, 6}));
    Json reviews = Json::object();
    auto review = [](qint64 id, Json ease, Json time) { return Json{{"id", id}, {"ease", ease}, {"time", time}}; };
    reviews[std::to_string(bigCard)] = Json::array({review(since, 3, 1000), review(since, 3, 1000), review(since - 1, 1, 50),
                                                    review(since + 1, 0, "5"), review(since + 2, 5, 7.9), "not a review"});
    reviews["6"] = Json::array({review(since, 1, 10), review(since + 3, "4", nullptr)});
    reviews["0"] = Json::array({review(since, 2, 10)});
    reviews["7"] = "not a list";
    return Reply::result(reviews);
  };
  const auto stats = rig.statsSince(since);
  ASSERT_TRUE(stats) << stats.error().toStdString();
  // Trace: counted are one of the two identical reviews at `since`, those at since+1 and since+2
  // on the big card, and both on card 6, so total 5; eases 1, 3 and "4" give one again, good and
  // easy, while 0 and 5 fall in no bucket; duration 1000+5+7+10+0 = 1022, reading "5" as 5, 7.9 as
  // 7 and null as 0. The review at since-1 lies before the start; card 0 and the non-list entry
  // add nothing.
  EXPECT_EQ(*stats, (AnkiReviewStats{.total = 5, .again = 1, .hard = 0, .good = 1, .easy = 1, .durationMs = 1022}));
  ASSERT_EQ(rig.server.requests.size(), 2u);
  // A start one hour back asks for one rated day; the reviews request then lists the found ids in
  // order, the large one as an exact integer.
  EXPECT_EQ(toQString(rig.server.requests[0].params.value("query", "")), QStringLiteral("rated:1"));
  EXPECT_EQ(rig.server.requests[1].body,
            QByteArray(R"({"action":"getReviewsOfCards","version":6,"params":{"cards":[)") + QByteArray::number(bigCard) + ",6]}}");

  // A failing reviews request reaches the caller.
  rig.server.handler = [](const FakeAnkiServer::Request& r) {
    return r.action == "findCards" ? Reply::result(Json::array({1})) : Reply::raw(500, "oops");
  };
  const auto failed = rig.statsSince(since);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), QStringLiteral("HTTP 500: oops"));
}

TEST(AnkiConnect, WithoutAnkiRunningTheStatsAreZero) {
  quint16 closedPort;
  {
    // Binding and then destroying a server leaves a port with nothing listening; a refused
    // connection must give zero stats, not an error.
    FakeAnkiServer gone;
    closedPort = gone.port();
  }
  AnkiConnectClient client(QStringLiteral("127.0.0.1"), closedPort, 6);
  std::optional<AnkiStatsResult> out;
  client.reviewStatsSince(0, nullptr, [&](AnkiStatsResult r) { out = r; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return out.has_value(); }, 10000));
  ASSERT_TRUE(*out);
  EXPECT_EQ(**out, AnkiReviewStats{});

  // Minutes are counted back from now.
  AnkiRig rig;
  rig.server.handler = [](const auto&) { return Reply::result(Json::array()); };
  // With every reply an empty list the result is still a success, after four requests.
  EXPECT_TRUE(rig.await<AnkiStatsResult>([&](auto done) { rig.client.reviewStatsForLastMinutes(26, nullptr, done); }));
  EXPECT_EQ(rig.server.requests.size(), 4u);
}

TEST(AnkiConnect, RatedDaysWindow) {
  AnkiConnectClient client;
  client.nowMs = [] { return kNow; };
  // Worked windows: a start in the future or up to one day back gives 1; exactly two days back
  // gives 2, one millisecond more gives 3; 45 days back is capped at 31.
  const std::pair<qint64, qint64> cases[] = {
      {kNow + 5000, 1}, {kNow, 1}, {kNow - 1, 1}, {kNow - 2 * kDay, 2}, {kNow - 2 * kDay - 1, 3}, {kNow - 45 * kDay, 31},
  };
  for (const auto& [since, days] : cases) EXPECT_EQ(client.ratedDaysWindow(since), days) << since;
}

TEST(AnkiReviewStats, JsonMergeAndSummary) {
  // Lenient reading: "12" gives 12, 1.7 gives 1, null and the missing easy give 0; toJson writes
  // all six keys in fixed order, merge adds field by field, and 90 000 ms shows as 1.5 min.
  const auto s = AnkiReviewStats::fromJson(*parseJson(R"({"total": "12", "again": 1.7, "hard": null, "good": 3, "duration_ms": 90000})"));
  EXPECT_EQ(s, (AnkiReviewStats{12, 1, 0, 3, 0, 90000}));
  EXPECT_EQ(jsonCompact(s.toJson()), R"({"total":12,"again":1,"hard":0,"good":3,"easy":0,"duration_ms":90000})");
  EXPECT_EQ(s.merge(s), (AnkiReviewStats{24, 2, 0, 6, 0, 180000}));
  EXPECT_EQ(s.summary(), QStringLiteral("Anki cards reviewed this session: 12.\nAgain 1 | Hard 0 | Good 3 | Easy 0 | 1.5 min answering."));
}

}  // namespace
