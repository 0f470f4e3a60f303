/*
 * Passes made-up times to the limiter, so that both sides of a refill boundary are checked
 * exactly, without waiting.
 */
#include "gateway/logging/log_rate_limit.h"

#include <gtest/gtest.h>

namespace peergate {
namespace {

TEST(LogRateLimitTest, BurstThenOneLinePerRefillAndACountOfTheRest) {
  LogRateLimit limit(3, 1000);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(limit.Allow(0));
  }
  for (int i = 0; i < 100; ++i) {
    EXPECT_FALSE(limit.Allow(999));
  }
  EXPECT_EQ(limit.TakeUnlogged(), 100u);
  EXPECT_EQ(limit.TakeUnlogged(), 0u);
  EXPECT_TRUE(limit.Allow(1000));
  // Half a period earns nothing but is not lost: the mark stays at 1000, so 2000 earns the next
  // line.
  EXPECT_FALSE(limit.Allow(1500));
  EXPECT_TRUE(limit.Allow(2000));
  // A long quiet time gives back the burst, not more.
  for (int i = 0; i < 3; ++i) {
    // 998 periods have passed since 2000, but the cap leaves 3.
    EXPECT_TRUE(limit.Allow(1'000'000));
  }
  EXPECT_FALSE(limit.Allow(1'000'000));
}

TEST(LogRateLimitTest, StartsFromTheFirstLinesTime) {
  LogRateLimit limit(1, 1000);
  EXPECT_TRUE(limit.Allow(5'000'000));
  EXPECT_FALSE(limit.Allow(5'000'500));
  EXPECT_TRUE(limit.Allow(5'001'000));
}

}  // namespace
}  // namespace peergate
