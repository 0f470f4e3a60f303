/*
 * Checks the index limits of compute_frame_pitch, and the silent path and refusals of synthesise,
 * on a 48 kHz mode with 480-sample frames that the fixture builds afresh for each test.
 */
#include "celt/frame_synthesis.h"

#include <gtest/gtest.h>

#include <vector>

namespace celt081 {
namespace {

class FrameSynthesisTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(mode_init(&mode_, 48000, 480), 0); }
  Mode mode_;
};

TEST_F(FrameSynthesisTest, PitchSourceMustLieInFinishedOutput) {
  DecoderSignalState state;
  for (int j = 0; j < kMaxPeriod; j++) state.out_mem[j] = static_cast<float>(j % 37);
  std::vector<float> pitch_freq(480, 5.f);
  EXPECT_TRUE(compute_frame_pitch(mode_, state, 0, pitch_freq.data()));
  EXPECT_TRUE(compute_frame_pitch(mode_, state, 423, pitch_freq.data()));
  // Shows that the buffer is not already zero, so the zeros required on the loop's first pass must
  // be written by the failing call.
  EXPECT_NE(pitch_freq[0], 0.f);
  // 425 would read the overlap tail, which is not finished output yet.
  for (int bad : {-1, 425, 100000}) {
    EXPECT_FALSE(compute_frame_pitch(mode_, state, bad, pitch_freq.data())) << bad;
    for (float v : pitch_freq) ASSERT_EQ(v, 0.f);
  }
}

TEST_F(FrameSynthesisTest, SilenceInSilenceOut) {
  DecoderSignalState state;
  std::vector<float> X(480, 0.f);
  const float bandE[kMaxBands] = {};
  // Filled with 7 so that the first pass fails if synthesise returns true without writing the
  // samples.
  std::vector<int16_t> pcm(480, 7);
  SynthesisParams params;
  for (int blocks : {0, 4}) {
    params.short_blocks = blocks;
    params.transient_shift = blocks != 0 ? 3 : 0;
    params.transient_time = 599;
    ASSERT_TRUE(synthesise(mode_, state, X.data(), bandE, params, nullptr, pcm.data()));
    for (int16_t v : pcm) ASSERT_EQ(v, 0);
  }
  params.has_pitch = true;  // a pitch frame needs its source
  EXPECT_FALSE(synthesise(mode_, state, X.data(), bandE, params, nullptr, pcm.data()));
  Mode empty;
  // Cleared first, so that the refusal below comes from the uninitialised mode and not from the
  // missing pitch source.
  params.has_pitch = false;
  EXPECT_FALSE(synthesise(empty, state, X.data(), bandE, params, nullptr, pcm.data()));
}

}  // namespace
}  // namespace celt081
