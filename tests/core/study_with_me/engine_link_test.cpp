// The focus engine's link to the service.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>

#include "core/study_with_me/study_with_me.h"
#include "core/study_with_me/study_with_me_engine_link.h"
#include "fake_backend.h"
#include "signed_in_client.h"

TEST(StudyWithMeEngineLink, PassesAnnouncementsAndCountsThrough) {
  FakeBackend backend;
  // Only the own-profile GET and every PATCH return a row; any other request gets the default 200
  // with an empty array.
  backend.handler = [](const FakeRequest& r) -> FakeResponse {
    if (r.is("GET", "/rest/v1/profiles")) return {200, R"([{"id":"u1"}])"};
    if (r.method == "PATCH") return {200, R"([{"id":"u1"}])"};
    return {};
  };
  SignedInClient signedIn(backend.url());
  BackendClient* client = signedIn.client();
  StudyWithMeService service;
  StudyWithMeEngineLink link(service);
  // Not ready until a client is attached and markReady has finished.
  EXPECT_FALSE(link.ready());
  bool ended = false;
  link.broadcastSessionEnd(true, [&] { ended = true; });
  EXPECT_TRUE(ended);  // no backend client yet: the failure passes and the engine goes on
  service.attachClient(client);
  bool ready = false;
  // markReady completes asynchronously, so the test polls for the callback.
  service.markReady([&] { ready = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return ready; }, 5000));
  EXPECT_TRUE(link.ready());
  EXPECT_TRUE(link.signedIn());
  EXPECT_FALSE(link.hasAcceptedGuests());

  // Fields in order: join requests not allowed, 1500 s, kind "study", profile name, and the start
  // as milliseconds since the epoch, which the row below must carry as an ISO-8601 UTC string with
  // milliseconds.
  link.broadcastSessionStart({false, 1500, "study", QStringLiteral("Deep work"), 1773144000000});
  // The link sends without a callback, so the test polls the recorded requests.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !backend.matching("POST", "/rest/v1/sessions").isEmpty(); }, 3000));
  const Json row = backend.matching("POST", "/rest/v1/sessions").front().body;
  EXPECT_EQ(row["started_at"], "2026-03-10T12:00:00.000Z");
  EXPECT_EQ(row["allow_join_requests"], false);
  EXPECT_EQ(row["profile_name"], "Deep work");

  ended = false;
  link.broadcastSessionEnd(false, [&] { ended = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 3000));
  bool sawEnd = false;
  // Scans every PATCH to sessions, since the end is recognised by its status field and not by its
  // position.
  for (const FakeRequest& r : backend.matching("PATCH", "/rest/v1/sessions"))
    if (r.body.value("status", "") == "done") sawEnd = true;
  EXPECT_TRUE(sawEnd);

  // Counts in order seconds, study blocks, breaks, warnings, recoveries, so 1500, 1, 2 and 1 land
  // in seconds, study_blocks, warnings and recoveries.
  link.addDayCounts({1500, 1, 0, 2, 1});
  ASSERT_TRUE(QTest::qWaitFor([&] { return !backend.matching("POST", "/rest/v1/daily_focus").isEmpty(); }, 3000));
  const Json day = backend.matching("POST", "/rest/v1/daily_focus").front().body;
  EXPECT_EQ(day["seconds"], 1500);
  EXPECT_EQ(day["study_blocks"], 1);
  EXPECT_EQ(day["warnings"], 2);
  EXPECT_EQ(day["recoveries"], 1);
}
