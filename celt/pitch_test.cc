/*
 * Checks the range of the pitch gains, and that the prediction tapers off and can be taken out
 * again.
 */
#include "celt/pitch.h"

#include <gtest/gtest.h>

#include <vector>

namespace celt081 {
namespace {

TEST(Pitch, GainsRunFromHalfToOneAndAQuarter) {
  EXPECT_EQ(pitch_gain(0), 0.5f);
  EXPECT_EQ(pitch_gain(15), 0.5f + 0.05f * 15);
  EXPECT_NEAR(pitch_gain(15), 1.25f, 1e-6f);
}

TEST(Pitch, PredictionTapersToZeroAcrossTheBins) {
  std::vector<float> freq(48, 1.f);
  const std::vector<float> source(48, 10.f);
  add_pitch_prediction(freq.data(), source.data(), 40, 0.8f);
  EXPECT_EQ(freq[0], 1.f + 0.8f * 10.f);
  // Halfway through 40 bins the gain has dropped from 0.8 to 0.4; at bin 39 one step of 0.02 is
  // left.
  EXPECT_NEAR(freq[20], 1.f + 0.4f * 10.f, 1e-4f);
  EXPECT_NEAR(freq[39], 1.f + 0.02f * 10.f, 1e-4f);
  for (int j = 40; j < 48; j++) EXPECT_EQ(freq[j], 1.f);  // above the pitch bins
  // The encoder removes what the decoder adds.
  add_pitch_prediction(freq.data(), source.data(), 40, -0.8f);
  for (int j = 0; j < 40; j++) EXPECT_NEAR(freq[j], 1.f, 1e-5f) << j;
}

}  // namespace
}  // namespace celt081
