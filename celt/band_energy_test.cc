/*
 * Checks band energies, normalisation and its inverse on a small 16-bin layout, first with plain
 * numbers and then with silence. Results of one function are fed to the next, as a codec would
 * chain them.
 */
#include "celt/band_energy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace celt081 {
namespace {

// Two bands of 2 and 4 edge units, M = 2: bins 0..3 and 4..11; 12..15 above.
const int16_t kEdges[] = {0, 2, 6};
const BandLayout kLayout = {kEdges, 2, 2};

TEST(BandEnergy, NormaliseAndDenormaliseRoundTrip) {
  // Band 0 has energy 9 + 16 = 25, so amplitude 5; band 1 has eight values of size 1, so sqrt(8).
  // The nines lie above the bands and must not count.
  std::vector<float> freq = {3, 4, 0, 0, 1, -1, 1, -1, 1, -1, 1, -1, 9, 9, 9, 9};
  float bandE[2];
  compute_band_energies(kLayout, freq.data(), bandE);
  EXPECT_FLOAT_EQ(bandE[0], 5.f);
  EXPECT_FLOAT_EQ(bandE[1], std::sqrt(8.f));
  float logE[2];
  compute_band_log_energies(kLayout, bandE, logE);
  EXPECT_NEAR(logE[0], std::log2(5.0), 1e-6);

  // The filler 7 shows that the zeros above the bands are really written.
  std::vector<float> X(16, 7.f);
  normalise_bands(kLayout, freq.data(), bandE, X.data(), 16);
  EXPECT_FLOAT_EQ(X[0], 0.6f);
  for (int j = 12; j < 16; j++) EXPECT_EQ(X[j], 0.f);  // above the bands

  std::vector<float> back(16, 7.f);
  denormalise_bands(kLayout, X.data(), bandE, back.data(), 16);
  for (int j = 0; j < 12; j++) EXPECT_NEAR(back[j], freq[j], 1e-5f) << j;
  for (int j = 12; j < 16; j++) EXPECT_EQ(back[j], 0.f);
}

TEST(BandEnergy, SilenceStaysFiniteEverywhere) {
  const std::vector<float> freq(16, 0.f);
  float bandE[2];
  float logE[2];
  compute_band_energies(kLayout, freq.data(), bandE);
  compute_band_log_energies(kLayout, bandE, logE);
  EXPECT_GT(bandE[0], 0.f);                      // the 1e-10 floor
  EXPECT_NEAR(logE[0], std::log2(0.001), 1e-5);  // the log floor
  // Filled with ones, so a skipped write would show.
  std::vector<float> X(16, 1.f);
  normalise_bands(kLayout, freq.data(), bandE, X.data(), 16);
  for (float v : X) EXPECT_EQ(v, 0.f);

  float zero[4] = {};
  // The returned norm comes from the 1e-15 term alone, about 3.2e-8, hence the tight tolerance.
  EXPECT_NEAR(renormalise_vector(zero, 4), std::sqrt(1e-15f), 1e-12f);
  for (float v : zero) EXPECT_EQ(v, 0.f);
  float v[2] = {3, 4};
  EXPECT_FLOAT_EQ(renormalise_vector(v, 2), 5.f);
  EXPECT_FLOAT_EQ(v[0], 0.6f);
  EXPECT_FLOAT_EQ(v[1], 0.8f);
}

}  // namespace
}  // namespace celt081
