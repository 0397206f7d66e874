#include <gtest/gtest.h>

#include <QCoreApplication>
#include <memory>

#include "test_application.h"

// The exit status of a run with skipped cases and no failures; qb_test() tells CTest.
constexpr int kSkipped = 77;

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  std::unique_ptr<QCoreApplication> app = makeTestApplication(argc, argv);
  const int failed = RUN_ALL_TESTS();
  // A skipped case is not a pass: CTest reports the executable as skipped (SKIP_RETURN_CODE).
  if (failed == 0 && ::testing::UnitTest::GetInstance()->skipped_test_count() > 0) return kSkipped;
  return failed;
}
