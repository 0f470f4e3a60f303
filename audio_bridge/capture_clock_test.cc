#include "audio_bridge/capture_clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "audio_bridge/testing/manual_device_clock.h"
#include "celt/celt.h"
#include "device_link/link_format.h"

// The capture schedule on a hand-driven clock: patterns of arrival times go
// in, and what each 10 ms tick handed to the engine comes out. A scripted
// decoder stands in for the codec and notes what it was asked for: frame n
// decoded ("n"), a frame concealed ("c"), or frame n left out by fading it
// into frame m ("n+m").
namespace webrtc {
namespace {

constexpr int64_t kMs = 1000;
constexpr int64_t kPeriodUs = device_link::kFramePeriodUs;
constexpr int16_t kLoud = 20000;
constexpr int16_t kQuiet = 100;

struct Arrival {
  int64_t at_us;
  int frame;
  bool quiet = false;
};

class ScriptedDecoder : public CaptureFrameDecoder {
 public:
  int Decode(const uint8_t* frame, int16_t* pcm) override {
    const int number = frame[0] | frame[1] << 8;
    calls_.push_back(std::to_string(number));
    std::fill(pcm, pcm + device_link::kFrameSamples, frame[2] ? kQuiet : kLoud);
    return CELT_OK;
  }
  int Conceal(int16_t* pcm) override {
    calls_.push_back("c");
    std::fill(pcm, pcm + device_link::kFrameSamples, 0);
    return CELT_OK;
  }
  // What the decoder was asked for since the last call, "+"-joined.
  std::string TakeCalls() {
    std::string joined;
    for (const auto& call : calls_) joined += (joined.empty() ? "" : "+") + call;
    calls_.clear();
    return joined;
  }

 private:
  std::vector<std::string> calls_;
};

struct Played {
  std::vector<std::string> ticks;  // what each tick delivered
  std::vector<int64_t> tick_times_us;
  CaptureCounters counters;
};

// Plays `arrivals` (in order) into a capture clock, ticking whenever it is
// due, until every frame has left the queue or `until_us`. A frame arriving
// at a tick's time is there for it, as the bridge's thread reads what waits
// before it delivers.
Played Play(const std::vector<Arrival>& arrivals, int64_t until_us) {
  ManualDeviceClock time(0);
  ScriptedDecoder decoder;
  CaptureClock clock(time);
  clock.Start(&decoder);
  Played run;
  size_t next = 0;
  int16_t pcm[device_link::kFrameSamples];
  while (next < arrivals.size() || !clock.QueueEmpty()) {
    const int64_t due_us = clock.NextDueUs();
    if (next < arrivals.size() && arrivals[next].at_us <= std::min(due_us, until_us)) {
      time.AdvanceTo(arrivals[next].at_us);
      uint8_t frame[device_link::kCeltFrameBytes] = {};
      frame[0] = arrivals[next].frame & 0xff;
      frame[1] = arrivals[next].frame >> 8;
      frame[2] = arrivals[next].quiet;
      clock.OnFrame(frame);
      ++next;
    } else if (due_us <= until_us) {
      time.AdvanceTo(due_us);
      clock.DeliverDue(pcm);
      run.ticks.push_back(decoder.TakeCalls());
      run.tick_times_us.push_back(due_us);
    } else {
      break;
    }
  }
  run.counters = clock.counters();
  return run;
}

// Frames 0 .. count-1 sent every `period_us` from 3 ms on, each delayed by
// delay(n) (a negative delay loses it), the order kept as on one path.
template <typename Delay>
std::vector<Arrival> Sent(int count, Delay delay, double period_us = kPeriodUs,
                          int quiet_every = 0) {
  std::vector<Arrival> arrivals;
  int64_t last_us = 0;
  for (int n = 0; n < count; ++n) {
    const int64_t d = delay(n);
    if (d < 0) continue;
    const int64_t at_us = std::max(last_us, static_cast<int64_t>(3 * kMs + n * period_us) + d);
    arrivals.push_back({at_us, n, quiet_every > 0 && n % quiet_every == 0});
    last_us = at_us;
  }
  return arrivals;
}

std::string Joined(const std::vector<std::string>& ticks) {
  std::string joined;
  for (const auto& tick : ticks) joined += (joined.empty() ? "" : " ") + tick;
  return joined;
}

struct ExactCase {
  const char* name;
  std::vector<Arrival> arrivals;
  int64_t until_us;
  const char* delivered;
  int64_t late;
};

TEST(CaptureClockTest, DeliversOneFramePerTickForEachArrivalPattern) {
  auto on_time = [](int) { return 0; };
  const ExactCase cases[] = {
      {"steady", Sent(8, on_time), 80 * kMs, "0 1 2 3 4 5 6 7", 0},
      {"one loss", Sent(8, [](int n) { return n == 3 ? -1 : 0; }), 80 * kMs, "0 1 2 c 4 5 6 7", 0},
      {"a burst of 5", Sent(10, [](int n) { return n >= 3 && n < 8 ? -1 : 0; }), 100 * kMs,
       "0 1 2 c c c c c 8 9", 0},
      // 4 ms late misses its tick by 2 ms: concealed, and the frame
      // delivered at the next tick, so the queue is a frame deeper from then
      // on; nothing that came is left out.
      {"one late", Sent(8, [](int n) { return n == 3 ? 4 * kMs : 0; }), 90 * kMs,
       "0 1 2 c 3 4 5 6 7", 1},
      // A second one soon after is in time on the deeper queue.
      {"late again", Sent(8, [](int n) { return n == 3 || n == 5 ? 4 * kMs : 0; }), 90 * kMs,
       "0 1 2 c 3 4 5 6 7", 1},
      // Every other datagram 10 ms late, arriving with the next one: the
      // first pair sets the schedule and every frame is in time.
      {"in pairs", Sent(8, [](int n) { return n % 2 == 0 ? 10 * kMs : 0; }), 90 * kMs,
       "0 1 2 3 4 5 6 7", 0},
      // Nothing is due before the device's first frame.
      {"joins late", Sent(4, [](int) { return 500 * kMs; }), 540 * kMs, "0 1 2 3", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Played run = Play(c.arrivals, c.until_us);
    EXPECT_EQ(Joined(run.ticks), c.delivered);
    EXPECT_EQ(run.counters.late, c.late);
    EXPECT_EQ(run.counters.received, static_cast<int64_t>(c.arrivals.size()));
    EXPECT_EQ(run.counters.concealed, std::count(run.ticks.begin(), run.ticks.end(), "c"));
    EXPECT_EQ(run.counters.dropped_for_depth, 0);
    // The first tick waits kMarginUs for the first frame; then one every 10 ms.
    ASSERT_FALSE(run.tick_times_us.empty());
    EXPECT_EQ(run.tick_times_us[0], c.arrivals[0].at_us + CaptureClock::kMarginUs);
    for (size_t i = 1; i < run.tick_times_us.size(); ++i) {
      EXPECT_EQ(run.tick_times_us[i] - run.tick_times_us[i - 1], kPeriodUs) << "tick " << i;
    }
  }
}

// Frame numbers delivered, in tick order, parsed from the tokens.
std::vector<int> DeliveredFrames(const Played& run) {
  std::vector<int> frames;
  for (const auto& tick : run.ticks) {
    size_t start = 0;
    while (start < tick.size()) {
      size_t end = tick.find('+', start);
      if (end == std::string::npos) end = tick.size();
      const std::string token = tick.substr(start, end - start);
      if (token != "c") frames.push_back(std::stoi(token));
      start = end + 1;
    }
  }
  return frames;
}

int64_t Count(const Played& run, char kind) {
  return std::count_if(run.ticks.begin(), run.ticks.end(), [kind](const std::string& tick) {
    return kind == 'c' ? tick == "c" : tick.find('+') != std::string::npos;
  });
}

struct LongCase {
  const char* name;
  std::vector<Arrival> arrivals;
  // Bounds on what the clock does over the minute.
  int64_t max_concealed;
  int64_t min_left_out;
  int64_t max_left_out;
  int max_depth;
};

// A simulated minute of each: whatever the link does, every tick is 10 ms
// after the one before, each frame reaches the engine at most once and in
// order, and the queue stays within its bound.
TEST(CaptureClockTest, KeepsTheScheduleAndTheOrderOverAMinuteOfABadLink) {
  constexpr int kMinute = 6000;
  std::mt19937 random(11);
  std::uniform_int_distribution<int64_t> jitter(0, 15 * kMs);
  std::vector<int64_t> delays(kMinute);
  for (auto& delay : delays) delay = jitter(random);
  auto on_time = [](int) { return 0; };
  const LongCase cases[] = {
      {"steady", Sent(kMinute, on_time), 0, 0, 0, 1},
      // The first frames set the schedule before the worst delays are seen:
      // a few concealed frames until the queue is deep enough, then none.
      {"15 ms of jitter", Sent(kMinute, [&](int n) { return delays[n]; }), 3, 0, 0, 3},
      // 300 ppm is 1.8 frames a minute.
      {"300 ppm fast", Sent(kMinute + 2, on_time, kPeriodUs / 1.0003), 0, 1, 2, 2},
      {"300 ppm slow", Sent(kMinute, on_time, kPeriodUs * 1.0003), 2, 0, 0, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Played run = Play(c.arrivals, 60000 * kMs);
    for (size_t i = 1; i < run.tick_times_us.size(); ++i) {
      ASSERT_EQ(run.tick_times_us[i] - run.tick_times_us[i - 1], kPeriodUs) << "tick " << i;
    }
    const std::vector<int> frames = DeliveredFrames(run);
    EXPECT_TRUE(std::is_sorted(frames.begin(), frames.end()));
    EXPECT_EQ(std::adjacent_find(frames.begin(), frames.end()), frames.end());
    EXPECT_LE(Count(run, 'c'), c.max_concealed);
    EXPECT_GE(Count(run, '+'), c.min_left_out);
    EXPECT_LE(Count(run, '+'), c.max_left_out);
    EXPECT_EQ(run.counters.concealed, Count(run, 'c'));
    EXPECT_EQ(run.counters.dropped_for_depth, Count(run, '+'));
    const auto& depths = run.counters.ticks_at_depth;
    for (int depth = c.max_depth + 1; depth <= CaptureClock::kMaxDepth; ++depth) {
      EXPECT_EQ(depths[depth], 0) << "ticks at depth " << depth;
    }
  }
}

// A lost frame whose slot comes while the queue holds the frame after it: the
// slot is concealed, and the next frame goes out in its own. (Sliding it into
// the lost one's slot would play it without the recovery after a loss, and
// run the queue short a frame later.)
TEST(CaptureClockTest, ConcealsALossInItsSlotWhenTheQueueHoldsTheNextFrame) {
  auto lost_250 = [](int first_delay_us) {
    return Sent(300, [=](int n) { return n == 250 ? -1 : n == 0 ? first_delay_us : 0; });
  };
  struct {
    const char* name;
    std::vector<Arrival> arrivals;
  } const cases[] = {
      // The first frame 15 ms late sets the schedule: every frame after it
      // waits a frame and more in the queue.
      {"next frame queued", lost_250(15 * kMs)},
      // The lost slot's tick finds the queue empty and conceals it; the loss
      // told when the next frame comes is not concealed again.
      {"queue empty", lost_250(0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Played run = Play(c.arrivals, 3100 * kMs);
    const auto before = std::find(run.ticks.begin(), run.ticks.end(), "249");
    ASSERT_GE(std::distance(before, run.ticks.end()), 4);
    EXPECT_EQ(*(before + 1), "c");
    EXPECT_EQ(*(before + 2), "251");
    EXPECT_EQ(*(before + 3), "252");
    EXPECT_EQ(run.counters.concealed, 1);
  }
}

// A clock that runs off is absorbed where it is not heard: a frame is left
// out, or a concealed one put in after, only at a quiet frame when there is
// one within the second.
TEST(CaptureClockTest, AbsorbsDriftAtQuietFrames) {
  constexpr int kMinute = 6000;
  auto on_time = [](int) { return 0; };
  struct {
    const char* name;
    double period_us;
  } const cases[] = {{"fast", kPeriodUs / 1.0003}, {"slow", kPeriodUs * 1.0003}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Arrival> arrivals = Sent(kMinute, on_time, c.period_us, 37);
    const Played run = Play(arrivals, 60000 * kMs);
    int adjustments = 0;
    for (size_t i = 1; i < run.ticks.size(); ++i) {
      const std::string& tick = run.ticks[i];
      if (tick.find('+') != std::string::npos) {
        ++adjustments;
        EXPECT_EQ(std::stoi(tick) % 37, 0) << "left out a loud frame: " << tick;
      } else if (tick == "c") {
        ++adjustments;
        EXPECT_EQ(std::stoi(run.ticks[i - 1]) % 37, 0) << "concealed after " << run.ticks[i - 1];
      }
    }
    EXPECT_GE(adjustments, 1);
  }
}

// A flood from the device's address: nothing of it is decoded (the decoder's
// state stays the link's), all of it is counted and dropped, and the link's
// own frames get through again at the tick after it.
TEST(CaptureClockTest, CountsAndDropsAFloodAndRecoversAfterIt) {
  std::vector<Arrival> arrivals = Sent(5, [](int) { return 0; });
  int64_t at_us = 50 * kMs;
  for (int n = 0; n < 10000; ++n, at_us += 20) arrivals.push_back({at_us, 1000});
  for (int n = 0; n < 10; ++n) arrivals.push_back({at_us + 3 * kMs + n * kPeriodUs, 100 + n});
  const Played run = Play(arrivals, at_us + 110 * kMs);
  EXPECT_EQ(run.counters.received, static_cast<int64_t>(arrivals.size()));
  EXPECT_EQ(run.counters.dropped_for_depth + run.counters.late, 10000);
  EXPECT_EQ(run.counters.ticks_at_depth[CaptureClock::kMaxDepth] > 0, true);
  for (size_t i = 1; i < run.tick_times_us.size(); ++i) {
    ASSERT_EQ(run.tick_times_us[i] - run.tick_times_us[i - 1], kPeriodUs);
  }
  // The link's frames before the flood, concealment through it, and the
  // link's frames after it from the first on.
  const std::vector<int> frames = DeliveredFrames(run);
  ASSERT_EQ(frames.size(), 15u);
  for (int n = 0; n < 5; ++n) EXPECT_EQ(frames[n], n);
  for (int n = 0; n < 10; ++n) EXPECT_EQ(frames[5 + n], 100 + n);
}

// A burst after a stall is no flood: its newest frame is delivered.
TEST(CaptureClockTest, KeepsTheNewestFrameOfABurstAfterAStall) {
  std::vector<Arrival> arrivals = Sent(5, [](int) { return 0; });
  for (int n = 5; n < 11; ++n) arrivals.push_back({100 * kMs, n});
  const Played run = Play(arrivals, 130 * kMs);
  const std::vector<int> frames = DeliveredFrames(run);
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.back(), 10);
}

// The device stops: the schedule conceals for 200 ms and then waits; when the
// device comes back, on another phase, the schedule starts again on it, never
// less than 10 ms after the last tick.
TEST(CaptureClockTest, StopsAfterAnOutageAndStartsAgainWithTheDevice) {
  std::vector<Arrival> arrivals = Sent(10, [](int) { return 0; });
  for (int n = 0; n < 5; ++n) arrivals.push_back({1007 * kMs + n * kPeriodUs, 10 + n});
  const Played run = Play(arrivals, 1100 * kMs);
  EXPECT_EQ(Joined(run.ticks),
            "0 1 2 3 4 5 6 7 8 9 c c c c c c c c c c c c c c c c c c c c 10 11 12 13 14");
  EXPECT_EQ(run.counters.concealed, 20);
  EXPECT_EQ(run.tick_times_us[30], 1007 * kMs + CaptureClock::kMarginUs);
}

}  // namespace
}  // namespace webrtc
