#include "audio_bridge/arrival_gap_detector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "device_link/link_format.h"

namespace webrtc {
namespace {

constexpr int64_t kMs = 1000;
constexpr int64_t kPeriodUs = device_link::kFramePeriodUs;

struct Link {
  int frames;
  std::function<bool(int)> lost;
  std::function<int64_t(int)> delay_us;
  double period_us = kPeriodUs;
};

// The losses the detector tells, by the device's number of the frame it tells
// them at. Frames are sent every period from 3 ms on, delayed, their order
// kept as on one path.
std::map<int, int> Told(const Link& link) {
  ArrivalGapDetector detector;
  detector.Reset();
  std::map<int, int> told;
  int64_t last_us = 0;
  for (int n = 0; n < link.frames; ++n) {
    if (link.lost(n)) continue;
    const int64_t at_us =
        std::max(last_us, static_cast<int64_t>(3 * kMs + n * link.period_us) + link.delay_us(n));
    last_us = at_us;
    const int lost = detector.LostBefore(at_us);
    detector.Place(at_us, lost);
    if (lost > 0) told[n] = lost;
  }
  return told;
}

auto None() {
  return [](int) { return false; };
}
auto OnTime() {
  return [](int) { return int64_t{0}; };
}

TEST(ArrivalGapDetectorTest, TellsTheLossesThatOnlyALaterSlotExplains) {
  const std::set<int> losses = {150, 300, 301, 302};
  auto lost = [&](int n) { return losses.count(n) > 0; };
  struct {
    const char* name;
    Link link;
    std::map<int, int> told;
  } const cases[] = {
      {"steady, one loss and a burst of 3", {400, lost, OnTime()}, {{151, 1}, {303, 3}}},
      // Late but in no later slot: a late frame, not a loss.
      {"one frame 9 ms late", {400, None(), [](int n) { return n == 200 ? 9 * kMs : 0; }}, {}},
      {"a loss in the first second", {200, [](int n) { return n == 50; }, OnTime()}, {}},
      // Every other frame held back to go with the next: 10 ms of delay and
      // none. A frame with none after a loss fits the lost one's slot (10 ms
      // late, within the margin); the loss is told at the next frame held
      // back, which fits no slot but a later one.
      {"in pairs",
       {400, [](int n) { return n == 150 || n == 251; },
        [](int n) { return n % 2 == 0 ? 10 * kMs : 0; }},
       {{152, 1}, {252, 1}}},
      // 300 ppm over a minute: no slot drifts out of its delays.
      {"300 ppm fast", {6000, None(), OnTime(), kPeriodUs / 1.0003}, {}},
      {"300 ppm slow", {6000, None(), OnTime(), kPeriodUs * 1.0003}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Told(c.link), c.told);
  }
}

// A minute of 15 ms of jitter: never a loss told that was not one. With 5 %
// lost, those followed by a frame of little delay are told at that frame
// (about half of them); the others, if at all, at a later frame whose delay
// leaves no doubt, never more than there were.
TEST(ArrivalGapDetectorTest, NeverTellsMoreLossesThanThereWereUnderJitter) {
  constexpr int kMinute = 6000;
  std::mt19937 random(5);
  std::uniform_int_distribution<int64_t> jitter(0, 15 * kMs);
  std::bernoulli_distribution loss(0.05);
  std::vector<int64_t> delays(kMinute);
  std::vector<bool> lost(kMinute);
  for (int n = 0; n < kMinute; ++n) {
    delays[n] = jitter(random);
    lost[n] = n > 0 && loss(random);
  }
  auto delay = [&](int n) { return delays[n]; };
  EXPECT_TRUE(Told({kMinute, None(), delay}).empty());

  const std::map<int, int> told = Told({kMinute, [&](int n) { return lost[n]; }, delay});
  int losses = 0;
  int told_so_far = 0;
  int told_at_the_loss = 0;
  for (int n = 0; n < kMinute; ++n) {
    losses += lost[n];
    const auto it = told.find(n);
    if (it == told.end()) continue;
    told_so_far += it->second;
    ASSERT_LE(told_so_far, losses) << "frame " << n;
    told_at_the_loss += lost[n - 1];
  }
  EXPECT_GT(told_at_the_loss, losses / 3);
}

}  // namespace
}  // namespace webrtc
