// The backend client against hostile answers: what is not JSON, or nests without bound, is an
// unreadable answer; JSON of another kind goes to the caller, which checks the kind it needs.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>

#include "core/backend/backend_client.h"
#include "fake_backend.h"
#include "hostile_json.h"
#include "signed_in_client.h"

namespace {

TEST(BackendReplies, HostileAnswersAreUnreadableOrGoToTheCallerAsTheyAre) {
  FakeBackend backend;
  FakeResponse answer;
  backend.handler = [&](const FakeRequest&) { return answer; };
  const SignedInClient signedIn(backend.url());
  const std::unique_ptr<BackendClient> owned(signedIn.client());
  BackendClient& client = *owned;
  auto select = [&] {
    std::optional<BackendResult> result;
    client.select(QStringLiteral("profiles"), PgQuery(), [&](BackendResult r) { result = std::move(r); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 10000));
    return result.value_or(std::unexpected(QStringLiteral("no answer")));
  };

  const QStringList unreadable = {"cut short", "cut in half", "bad UTF-8 in a key", "bad UTF-8 in a text", "a NUL byte",
                                  "100 000-deep nesting", "a 100 000-deep value", "a 100 000-deep object"};
  for (const HostileText& c : hostileVariants(R"({"id": "u1"})")) {
    SCOPED_TRACE(c.name);
    answer = {200, c.bytes};
    const BackendResult result = select();
    if (unreadable.contains(QString::fromUtf8(c.name))) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), "unreadable answer from the backend");
    } else {
      EXPECT_TRUE(result) << result.error().toStdString();
    }
  }
  // An error answer nested without bound still gives its status.
  answer = {400, "{\"message\": " + deeplyNested() + "}"};
  const BackendResult failed = select();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "HTTP 400");
}

}  // namespace
