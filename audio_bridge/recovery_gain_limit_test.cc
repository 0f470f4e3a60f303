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

TEST(RecoveryGainLimitTest, HoldsTheHeadOfTheFirstGoodFrameToItsRest) {
  const Frame speech = Shaped(8000, 8000);
  // The concealment carried on at full level while the real audio fell quiet.
  const Frame stale_head = Shaped(8000, 400);
  struct {
    const char* name;
    std::vector<Step> steps;
    int head_peak;  // of the frame after the concealed one
    int rest_peak;
  } const cases[] = {
      {"stale head after a loss", {{false, speech}, {true, speech}, {false, stale_head}}, 565, 400},
      {"even frame after a loss", {{false, speech}, {true, speech}, {false, speech}}, 8000, 8000},
      {"loud head with no loss before", {{false, speech}, {false, stale_head}}, 8000, 400},
      // Only the first good frame overlaps the concealed tail.
      {"second good frame", {{true, speech}, {false, speech}, {false, stale_head}}, 8000, 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Frame> out = Limited(c.steps);
    EXPECT_EQ(Peak(out.back(), 0, 150), c.head_peak);
    // The gain comes back to 1 within the release, never above it.
    EXPECT_LE(Peak(out.back(), 150, 182), c.rest_peak);
    EXPECT_EQ(Peak(out.back(), 182, kFrame), c.rest_peak);
  }
}

TEST(RecoveryGainLimitTest, FadesInAfterAConcealmentThatHadDiedOut) {
  const Frame speech = Shaped(8000, 8000);
  const Frame silence(kFrame, 0);
  // The last concealed frame of a long run: the tail of the one before in its
  // first samples, exact silence after.
  const Frame died_out = Shaped(3000, 0, 100);
  const std::vector<Frame> out = Limited(
      {{true, speech}, {true, died_out}, {false, speech}, {false, speech}, {false, speech}});
  // A linear rise over two frames from silence.
  EXPECT_EQ(out[0][0], 0);
  EXPECT_NEAR(Peak(out[0], 0, 48), 8000 * 48 / 960, 10);
  EXPECT_NEAR(Peak(out[0], 400, 480), 8000 * 480 / 960, 10);
  EXPECT_NEAR(Peak(out[1], 0, 48), 8000 * 528 / 960, 10);
  EXPECT_NEAR(Peak(out[1], 400, 480), 8000, 10);
  EXPECT_EQ(out[2], speech);

  // Concealed audio that still sounds: no fade.
  EXPECT_EQ(Limited({{true, speech}, {false, speech}}).front(), speech);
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

// The codec's own recovery on speech, with the original's loss patterns: the
// first good frame after each run stays within 3 dB of the loss-free decode's
// peak (the original's reaches +18 dB on a single loss), and the whole stream
// is no further from the loss-free decode than without the limit.
TEST(RecoveryGainLimitTest, KeepsTheCodecsFirstGoodFramesWithin3DbOnSpeech) {
  const std::vector<uint8_t> stream = TestData("streams/speech.a.bit");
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
    EXPECT_LE(error_energy(limited, loss_free), error_energy(decode(mask, false), loss_free));
  }
}

}  // namespace
}  // namespace webrtc
