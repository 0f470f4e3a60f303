// main() for a gtest program that ctest runs as one test: the exit status
// says "skipped" (kSkipped, PEERGATE_TEST_SKIPPED in tests/python_test.cmake)
// when some of its tests were skipped and none failed, so that ctest does not count a
// skipped run as passed. gtest_discover_tests, which makes an entry per
// test, does not need it.
#include <gtest/gtest.h>

namespace {
constexpr int kSkipped = 77;
}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int failed = RUN_ALL_TESTS();
  if (failed == 0 && ::testing::UnitTest::GetInstance()->skipped_test_count() > 0) return kSkipped;
  return failed;
}
