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
  // Past a whole frame period late, or not sent at all.
  EXPECT_EQ(counts.playout_underruns, 3u);
}

TEST(BridgeCountersTest, KeepsWhatTheCaptureClockPublishedLast) {
  BridgeCounters counters;
  CaptureCounters capture;
  capture.received = 5;
  counters.PublishCapture(capture);
  // Every total differs from the first publication, so adding instead of replacing would show as
  // 105 received.
  capture = {100, 3, 2, 1, {3, 90, 7, 0, 0}};
  counters.PublishCapture(capture);
  const CaptureCounters read = counters.Read().capture;
  EXPECT_EQ(read.received, 100);
  EXPECT_EQ(read.concealed, 3);
  EXPECT_EQ(read.dropped_for_depth, 2);
  EXPECT_EQ(read.late, 1);
  EXPECT_EQ(read.ticks_at_depth, capture.ticks_at_depth);
}

}  // namespace
}  // namespace webrtc
