/*
 * Exercises the onset detector, the time-domain gain pair and the short-block weighting on
 * synthetic signals whose results can be worked out by hand. The gain test is a round trip through
 * encoder and decoder steps. The weighting test instead checks band energy and the ratio between
 * blocks, because decoding renormalises and does not bring back the input values.
 */
#include "celt/transient.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace celt081 {
namespace {

// One 480-sample frame plus 120 samples of overlap.
constexpr int kLength = 600;
constexpr int kFrame = 480;

TEST(TransientAnalysis, FindsAnOnsetAndKeepsThePeakOfTheFrame) {
  struct Case {
    int onset;         // first loud sample, -1 for none
    float prior_peak;  // frame_max carried in
    bool transient;
    int shift;
    int time;
  };
  // The loud cases have a threshold of 2000, a fifth of 10000. In the first, 10000 / (1 + 1) is
  // clamped to 1000, well above 45, so the gain is chosen. In the second, the prior peak of 5000
  // passes the threshold and stops the search. In the third, the onset would be 19, below the
  // minimum of 32.
  const Case cases[] = {
      {300, 0.f, true, kTransientShift, 299},  // silence, then a loud burst
      {300, 5000.f, false, 0, -1},             // the previous frame was as loud
      {20, 0.f, false, 0, -1},                 // too early to tell
      {-1, 0.f, false, 0, -1},                 // steady level
  };
  for (const Case& c : cases) {
    // The steady case keeps this level throughout, so its very first sample is loud and no onset
    // precedes it.
    std::vector<float> in(kLength, 100.f);
    if (c.onset >= 0) {
      for (int j = 0; j < c.onset; j++) in[j] = 1.f;
      for (int j = c.onset; j < kLength; j++) in[j] = (j % 2 ? -1 : 1) * 10000.f;
    }
    float frame_max = c.prior_peak;
    const TransientDecision d = transient_analysis(in.data(), kLength, kFrame, &frame_max);
    EXPECT_EQ(d.is_transient, c.transient) << c.onset;
    EXPECT_EQ(d.shift, c.shift) << c.onset;
    EXPECT_EQ(d.time, c.time) << c.onset;
    float peak = 0;
    // Only the frame counts here; the overlap belongs to the next frame's peak.
    for (int j = 0; j < kFrame; j++) peak = std::max(peak, std::fabs(in[j]));
    EXPECT_EQ(frame_max, peak) << c.onset;
  }
}

TEST(TransientGain, DecoderUndoesTheEncodersGainAnywhere) {
  // 0 and 5 cut off the ramp, 16 is the first time with room for all of it, and 599 is the last
  // sample.
  for (int time : {0, 5, 16, 299, 584, 599}) {
    std::vector<float> y(kLength, 1000.f);
    attenuate_after_onset(y.data(), kLength, time, kTransientShift);
    EXPECT_EQ(y[kLength - 1], 125.f);
    if (time >= 16) {
      EXPECT_LT(y[time - 1], 1000.f);
    }
    amplify_after_onset(y.data(), kLength, time, kTransientShift);
    // Dividing and multiplying by the ramp may round, hence a tolerance.
    for (int j = 0; j < kLength; j++) ASSERT_NEAR(y[j], 1000.f, 1e-3f) << time << " " << j;
  }
  // Out of range positions change nothing.
  std::vector<float> y(kLength, 1.f);
  amplify_after_onset(y.data(), kLength, -1, kTransientShift);
  amplify_after_onset(y.data(), kLength, kLength, kTransientShift);
  for (float v : y) ASSERT_EQ(v, 1.f);
}

TEST(MdctWeight, EncoderLowersLoudBlocksAndDecoderRestoresTheBalance) {
  const int16_t edges[] = {0, 2, 4};
  // Two bands of two units and four blocks: bins 0 to 7 and 8 to 15.
  const BandLayout layout = {edges, 2, 4};
  // Block 0 quiet, the others far louder: shift 2 after block 0.
  std::vector<float> X(16);
  // Block 0 has level 1 + 4 * 0.01 = 1.04 and the others 1 + 4 * 4 = 17, more than eight times as
  // much.
  for (int j = 0; j < 16; j++) X[j] = j % 4 == 0 ? 0.01f : 4.0f;
  const MdctWeight weight = mdct_weight_encode(layout, X.data(), 16);
  EXPECT_EQ(weight.shift, 2);
  EXPECT_EQ(weight.pos, 0);
  EXPECT_EQ(X[0], 0.01f);
  EXPECT_EQ(X[1], 1.0f);
  mdct_weight_decode(layout, X.data(), 16, weight);
  for (int band = 0; band < 2; band++) {
    float energy = 0;
    for (int j = 8 * band; j < 8 * band + 8; j++) energy += X[j] * X[j];
    EXPECT_NEAR(energy, 1.f, 1e-5f);
  }
  EXPECT_NEAR(X[1] / X[0], 400.f, 0.1f);  // 1.0 against 0.01, which the decoder quartered

  // Every block has level 3, so no step exceeds a factor of 2.
  std::vector<float> flat(16, 0.5f);
  EXPECT_EQ(mdct_weight_encode(layout, flat.data(), 16).shift, 0);
}

}  // namespace
}  // namespace celt081
