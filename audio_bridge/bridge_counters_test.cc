#include "audio_bridge/bridge_counters.h"

#include <gtest/gtest.h>

namespace webrtc {
namespace {

TEST(BridgeCountersTest, SortsSendsByLatenessIntoBuckets) {
  BridgeCounters counters;
  // On each bound, just past it, far past the last, and an early wake-up
  // (negative) that counts as on time.
  for (int64_t lateness : {-5, 0, 100, 101, 10000, 10001, 250000}) {
    counters.CountSend(true, lateness);
  }
  counters.CountSend(false, 300);
  const BridgeCounts counts = counters.Read();
  EXPECT_EQ(counts.datagrams_sent, 7u);
  EXPECT_EQ(counts.send_errors, 1u);
  const std::array<uint64_t, 8> expected = {3, 1, 1, 0, 0, 0, 1, 2};
  EXPECT_EQ(counts.sends_by_lateness, expected);
  EXPECT_EQ(counts.lateness_sum_us, 0u + 0 + 100 + 101 + 10000 + 10001 + 250000 + 300);
}

}  // namespace
}  // namespace webrtc
