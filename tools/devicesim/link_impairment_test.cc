/*
 * Feeds LinkImpairment a steady stream of datagrams on a simulated clock and checks which are lost
 * and when the rest leave. No real time passes, and the seeds are fixed, so a run gives the same
 * result each time.
 */
#include "tools/devicesim/link_impairment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace peergate {
namespace {

constexpr int64_t kFrameNs = 10'000'000;

// Builds a new LinkImpairment per call, which restarts the generator and the bursts; comparing two
// calls therefore compares two whole runs.
std::vector<int64_t> Departures(const LinkImpairmentSettings& settings, int count) {
  LinkImpairment impairment(settings);
  std::vector<int64_t> departures;
  for (int n = 0; n < count; ++n) departures.push_back(impairment.Departure(n * kFrameNs));
  return departures;
}

TEST(LinkImpairmentTest, LosesAboutThePercentAskedForAndRepeatsWithTheSeed) {
  LinkImpairmentSettings settings;
  settings.loss_percent = 5;
  settings.seed = 7;
  const std::vector<int64_t> first = Departures(settings, 20000);
  const auto lost = std::count(first.begin(), first.end(), -1);
  // 5 percent of 20000 is 1000, with a standard deviation of about 31, so 150 leaves wide room.
  EXPECT_NEAR(lost, 1000, 150);
  EXPECT_EQ(Departures(settings, 20000), first);
  settings.seed = 8;
  EXPECT_NE(Departures(settings, 20000), first);
  // The losses of a seed stay where they were when jitter is added.
  settings.seed = 7;
  settings.jitter_ms = 15;
  const std::vector<int64_t> jittered = Departures(settings, 20000);
  for (size_t n = 0; n < first.size(); ++n) {
    ASSERT_EQ(jittered[n] == -1, first[n] == -1) << "datagram " << n;
  }
}

TEST(LinkImpairmentTest, LosesEachBurstOnceFromItsTime) {
  LinkImpairmentSettings settings;
  settings.bursts = {{5, 0.5}, {2, 1.0}};
  const std::vector<int64_t> departures = Departures(settings, 300);
  for (int n = 0; n < 300; ++n) {
    // At 10 ms apart, 0.5 s falls on datagram 50 and 1.0 s on datagram 100.
    const bool lost = (n >= 50 && n < 55) || (n >= 100 && n < 102);
    EXPECT_EQ(departures[n] == -1, lost) << "datagram " << n;
    if (!lost) EXPECT_EQ(departures[n], n * kFrameNs) << "datagram " << n;
  }
}

TEST(LinkImpairmentTest, DelaysEachDatagramWithinTheJitterAndKeepsTheOrder) {
  LinkImpairmentSettings settings;
  // Longer than the 10 ms spacing, so datagrams would overtake each other if the order were not
  // enforced.
  settings.jitter_ms = 15;
  const std::vector<int64_t> departures = Departures(settings, 10000);
  int64_t longest = 0;
  for (size_t n = 0; n < departures.size(); ++n) {
    const int64_t delay = departures[n] - static_cast<int64_t>(n) * kFrameNs;
    ASSERT_GE(delay, 0);
    if (n > 0) ASSERT_GE(departures[n], departures[n - 1]);
    longest = std::max(longest, delay);
  }
  // Up to the jitter, and bunched: a long delay holds the next one back too.
  EXPECT_LE(longest, 15'000'000);
  // Among 10000 draws from 0 to 15 ms, some are all but certain to pass 14.
  EXPECT_GT(longest, 14'000'000);
}

}  // namespace
}  // namespace peergate
