#include "audio_bridge/recovery_gain_limit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "audio_bridge/link_frame_decoder.h"
#include "celt/celt.h"
#include "device_link/link_format.h"

namespace webrtc {
namespace {

constexpr int kFrame = device_link::kFrameSamples;
using Frame = std::vector<int16_t>;

// A frame at `head` for its first `head_samples` samples and `rest` after,
// alternating in sign as a waveform does.
Frame Shaped(int16_t head, int16_t rest, int head_samples = 150) {
  Frame frame(kFrame);
  for (int i = 0; i < kFrame; ++i) {
    const int16_t level = i < head_samples ? head : rest;
    frame[i] = i % 2 ? level : static_cast<int16_t>(-level);
  }
  return frame;
}

int Peak(const Frame& frame, int from, int to) {
  int peak = 0;
  for (int i = from; i < to; ++i) peak = std::max(peak, std::abs(static_cast<int>(frame[i])));
  return peak;
}

struct Step {
  bool concealed;
  Frame pcm;
};

// Runs the steps through one limit and returns what the decoded ones became.
std::vector<Frame> Limited(const std::vector<Step>& steps) {
  RecoveryGainLimit limit;
  std::vector<Frame> out;
  for (Step step : steps) {
    if (step.concealed) {
      limit.OnConcealed(step.pcm.data());
    } else {
      limit.OnDecoded(step.pcm.data());
      out.push_back(step.pcm);
    }
  }
  return out;
}

// The first good frame after a loss comes out 0.8 x 6 dB down.
constexpr double kShade = 0.57434918;

int Scaled(int level, double gain) {
  return static_cast<int>(std::lround(level * gain));
}

TEST(RecoveryGainLimitTest, HoldsTheFirstGoodFrameDownAndItsHeadToItsRest) {
  const Frame speech = Shaped(8000, 8000);
  const Frame quiet = Shaped(1000, 1000);
  // The concealment carried on at full level while the real audio fell quiet.
  const Frame stale_head = Shaped(8000, 400);
  const int shaded_rest = Scaled(400, kShade);
  struct {
    const char* name;
    std::vector<Step> steps;
    int head_peak;  // of the last frame
    int rest_peak;
  } const cases[] = {
      {"even frame after a loss",
       {{false, speech}, {true, speech}, {false, speech}},
       Scaled(8000, kShade),
       Scaled(8000, kShade)},
      {"stale head after a loss",
       {{false, speech}, {true, speech}, {false, stale_head}},
       Scaled(shaded_rest, 1.41253754),
       shaded_rest},
      // Held to 3 dB above the last frame heard before the gap.
      {"louder than before the gap",
       {{false, quiet}, {true, quiet}, {false, speech}},
       Scaled(1000, 1.41253754),
       Scaled(1000, 1.41253754)},
      {"first frame of the stream concealed",
       {{true, speech}, {false, speech}},
       Scaled(8000, kShade),
       Scaled(8000, kShade)},
      // Three frames at one level before the gap: a steady sound, whose lost
      // frame most likely kept it too.
      {"steady before the gap",
       {{false, speech}, {false, speech}, {false, speech}, {true, speech}, {false, speech}},
       8000,
       8000},
      {"loud head with no loss before", {{false, speech}, {false, stale_head}}, 8000, 400},
      // Only the first good frame overlaps the concealed tail; the second
      // rises back to full level within the overlap.
      {"second good frame", {{true, speech}, {false, speech}, {false, stale_head}}, 8000, 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Frame> out = Limited(c.steps);
    EXPECT_NEAR(Peak(out.back(), 0, 150), c.head_peak, 1);
    // The head's gain comes back within 32 samples, never above the rest's.
    EXPECT_LE(Peak(out.back(), 150, 182), c.rest_peak);
    EXPECT_NEAR(Peak(out.back(), 182, kFrame), c.rest_peak, 1);
  }
}

TEST(RecoveryGainLimitTest, TheFrameAfterTheFirstGoodOneRisesWithoutAStep) {
  const Frame speech = Shaped(8000, 8000);
  const std::vector<Frame> out =
      Limited({{false, speech}, {true, speech}, {false, speech}, {false, speech}});
  EXPECT_NEAR(Peak(out[1], 0, kFrame), Scaled(8000, kShade), 1);
  // From the first good frame's level, rising sample by sample.
  EXPECT_NEAR(std::abs(out[2][0]), Scaled(8000, kShade), 20);
  for (int i = 1; i < 120; ++i) {
    ASSERT_GE(std::abs(out[2][i]), std::abs(out[2][i - 1])) << "sample " << i;
  }
  EXPECT_EQ(Peak(out[2], 120, kFrame), 8000);
}

TEST(RecoveryGainLimitTest, FadesInAfterAConcealmentThatHadDiedOut) {
  const Frame speech = Shaped(8000, 8000);
  const Frame quiet = Shaped(100, 100);
  const Frame silence(kFrame, 0);
  // The last concealed frame of a long run: the tail of the one before in its
  // first samples, exact silence after.
  const Frame died_out = Shaped(3000, 0, 100);
  // What came before the gap does not hold the frames after a silent one.
  const std::vector<Frame> out = Limited({{false, quiet},
                                          {true, speech},
                                          {true, died_out},
                                          {false, speech},
                                          {false, speech},
                                          {false, speech}});
  // From silence, rising over two frames to the audio's own level.
  EXPECT_EQ(out[1][0], 0);
  EXPECT_LT(Peak(out[1], 0, 48), 8000 / 20);
  int last = 0;
  for (int block = 0; block < 20; ++block) {
    const Frame& frame = out[1 + block / 10];
    const int peak = Peak(frame, block % 10 * 48, block % 10 * 48 + 48);
    EXPECT_GE(peak, last) << "block " << block;
    last = peak;
  }
  EXPECT_NEAR(Peak(out[2], 432, kFrame), 8000, 20);
  EXPECT_EQ(out[3], speech);

  // Concealed audio that still sounds: no fade, the first frame shaded only.
  EXPECT_EQ(Peak(Limited({{true, speech}, {false, speech}}).front(), 0, kFrame),
            Scaled(8000, kShade));
  // A new stream forgets the concealment before it.
  RecoveryGainLimit limit;
  limit.OnConcealed(silence.data());
  limit.Reset();
  Frame frame = speech;
  limit.OnDecoded(frame.data());
  EXPECT_EQ(frame, speech);
}

std::vector<uint8_t> TestData(const std::string& relative) {
  std::ifstream file(std::string(PEERGATE_TESTDATA_DIR) + "/celt081/" + relative, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

double Db(int peak, int reference) {
  return 20 * std::log10(std::max(peak, 1) / static_cast<double>(std::max(reference, 1)));
}

// The codec's own recovery with the original's loss patterns: the first good
// frame after each run stays within 3 dB of the loss-free decode's peak (the
// original's reaches +18 dB on a single loss on speech), and what the limit
// takes down where the lost audio was not quieter costs the stream at most
// 1 dB of its SNR against the loss-free decode.
void CheckFirstGoodFrames(const std::vector<uint8_t>& stream) {
  const size_t frames = stream.size() / device_link::kCeltFrameBytes;
  ASSERT_GT(frames, 100u);
  auto decode = [&](const std::vector<uint8_t>& mask, bool limited) {
    std::unique_ptr<LinkFrameDecoder> decoder;
    EXPECT_EQ(LinkFrameDecoder::Create(&decoder), CELT_OK);
    RecoveryGainLimit limit;
    std::vector<Frame> out(frames, Frame(kFrame));
    for (size_t k = 0; k < frames; ++k) {
      if (k < mask.size() && mask[k]) {
        EXPECT_EQ(decoder->Conceal(out[k].data()), CELT_OK);
        limit.OnConcealed(out[k].data());
      } else {
        EXPECT_EQ(decoder->Decode(&stream[k * device_link::kCeltFrameBytes], out[k].data()),
                  CELT_OK);
        if (limited) limit.OnDecoded(out[k].data());
      }
    }
    return out;
  };
  auto error_energy = [&](const std::vector<Frame>& a, const std::vector<Frame>& b) {
    double sum = 0;
    for (size_t k = 0; k < frames; ++k) {
      for (int i = 0; i < kFrame; ++i) sum += std::pow(a[k][i] - b[k][i], 2.0);
    }
    return sum;
  };
  const std::vector<Frame> loss_free = decode({}, false);
  for (const char* pattern : {"every10", "random5", "burst2", "burst5", "burst30"}) {
    SCOPED_TRACE(pattern);
    const std::vector<uint8_t> mask = TestData(std::string("plc/") + pattern + ".mask");
    ASSERT_GE(mask.size(), frames);
    const std::vector<Frame> limited = decode(mask, true);
    for (size_t k = 1; k < frames; ++k) {
      if (mask[k] || !mask[k - 1]) continue;
      EXPECT_LE(Db(Peak(limited[k], 0, kFrame), Peak(loss_free[k], 0, kFrame)), 3.01)
          << "frame " << k;
    }
    EXPECT_LE(error_energy(limited, loss_free),
              error_energy(decode(mask, false), loss_free) * std::pow(10.0, 0.1));
  }
}

TEST(RecoveryGainLimitTest, KeepsTheCodecsFirstGoodFramesWithin3Db) {
  // Speech, and a steady 1 kHz tone, which the codec conceals all but
  // exactly: nothing to take down there.
  for (const char* name : {"speech.a", "sine1k_m6.a"}) {
    SCOPED_TRACE(name);
    CheckFirstGoodFrames(TestData(std::string("streams/") + name + ".bit"));
  }
}

}  // namespace
}  // namespace webrtc
