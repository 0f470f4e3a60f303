/*
 * Runs a seeded LinkImpairment over a steady stream of datagrams and judges the departure times it
 * returns, where -1 marks a loss. Departures() produces that list for the given settings; the
 * tests then examine its losses, timed bursts, delays and order, and LossRuns() reduces it to run
 * lengths for the profile test. The random cases are checked against tolerances, the timed bursts
 * exactly.
 */
#include "tools/devicesim/link_impairment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace peergate {
namespace {

constexpr int64_t kFrameNs = 10'000'000;

// Each call builds a new LinkImpairment, so the generator, loss run and burst counts start afresh
// and equal settings give equal lists.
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
  // 5 % of 20000 is 1000, with a standard deviation of about 31, so 150 leaves nearly five
  // deviations.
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
    // At 10 ms apart, 0.5 s is datagram 50, so five losses cover 50 to 54; 1.0 s is datagram 100,
    // so two cover 100 and 101.
    const bool lost = (n >= 50 && n < 55) || (n >= 100 && n < 102);
    EXPECT_EQ(departures[n] == -1, lost) << "datagram " << n;
    if (!lost) {
      EXPECT_EQ(departures[n], n * kFrameNs) << "datagram " << n;
    }
  }
}

TEST(LinkImpairmentTest, DelaysEachDatagramWithinTheJitterAndKeepsTheOrder) {
  LinkImpairmentSettings settings;
  settings.jitter_ms = 15;
  const std::vector<int64_t> departures = Departures(settings, 10000);
  int64_t longest = 0;
  for (size_t n = 0; n < departures.size(); ++n) {
    const int64_t delay = departures[n] - static_cast<int64_t>(n) * kFrameNs;
    ASSERT_GE(delay, 0);
    if (n > 0) {
      ASSERT_GE(departures[n], departures[n - 1]);
    }
    // Waiting for the datagram ahead cannot exceed the jitter: that one was sent 10 ms earlier and
    // left at most 15 ms later, so it holds this one back by 5 ms at most.
    longest = std::max(longest, delay);
  }
  // Up to the jitter, and bunched: a long delay holds the next one back too.
  EXPECT_LE(longest, 15'000'000);
  EXPECT_GT(longest, 14'000'000);
}

// Lengths of the runs of lost datagrams, in order.
std::vector<int> LossRuns(const std::vector<int64_t>& departures) {
  std::vector<int> runs;
  for (size_t n = 0; n < departures.size(); ++n) {
    if (departures[n] != -1) continue;
    // A loss opens a new run at the start or after a delivered datagram: lost, lost, sent, lost
    // gives 2, 1.
    if (n == 0 || departures[n - 1] != -1) runs.push_back(0);
    ++runs.back();
  }
  return runs;
}

TEST(LinkImpairmentTest, EachProfileLosesItsShareInRunsUpToItsLongest) {
  struct {
    const char* name;
    double share;
    int longest;
    double jitter_ms;
  } const cases[] = {{"lan", 0.01, 1, 2}, {"wifi", 0.05, 3, 15}, {"bad", 0.15, 10, 30}};
  for (const auto& c : cases) {
    LinkImpairmentSettings settings;
    ASSERT_TRUE(SetLinkProfile(c.name, &settings)) << c.name;
    EXPECT_EQ(settings.jitter_ms, c.jitter_ms) << c.name;
    const std::vector<int64_t> departures = Departures(settings, 100000);
    const double lost = std::count(departures.begin(), departures.end(), -1) / 1e5;
    EXPECT_NEAR(lost, c.share, c.share * 0.1) << c.name;
    // Two runs may meet; apart from that none is longer than the profile's,
    // and every length up to it occurs.
    std::vector<int> runs = LossRuns(departures);
    // Both upper_bound and binary_search below need sorted lengths.
    std::sort(runs.begin(), runs.end());
    const int at_most_longest = static_cast<int>(
        std::upper_bound(runs.begin(), runs.end(), c.longest) - runs.begin());
    EXPECT_GT(at_most_longest, 0.95 * runs.size()) << c.name;
    for (int length = 1; length <= c.longest; ++length) {
      EXPECT_TRUE(std::binary_search(runs.begin(), runs.end(), length)) << c.name << " " << length;
    }
  }
  LinkImpairmentSettings settings;
  EXPECT_FALSE(SetLinkProfile("dsl", &settings));
}

}  // namespace
}  // namespace peergate
