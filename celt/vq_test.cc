/*
 * Checks the spreading rotation on its own, then the pulse search and its decoding as a pair.
 * Inputs come from a seeded generator, so a failing case repeats exactly. The round trip passes
 * one buffer from alg_quant to alg_unquant and compares both the integer pulses and the rebuilt
 * floats. Two smaller tests pin a codeword that can be worked out by hand and the pulse count for
 * NaN and infinity.
 */
#include "celt/vq.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

namespace celt081 {
namespace {

// The top 24 bits of each seed, divided by 2^23 and shifted down by 1, give values from -1 up to
// just below 1. A float holds 24 bits exactly, so nothing is rounded up to 1.
std::vector<float> random_vector(int n, unsigned seed) {
  std::vector<float> v(n);
  for (float& x : v) {
    seed = seed * 1664525u + 1013904223u;
    x = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
  }
  return v;
}

float norm(const std::vector<float>& v) {
  double e = 0;
  for (float x : v) e += static_cast<double>(x) * x;
  return static_cast<float>(std::sqrt(e));
}

TEST(ExpRotation, KeepsTheNormAndSkipsDensePieces) {
  struct Case {
    int n, stride, K;
  };
  for (const Case c :
       {Case{88, 1, 3}, Case{32, 4, 2}, Case{16, 1, 1}, Case{8, 2, 1}, Case{72, 4, 5}}) {
    for (RotationDirection direction : {RotationDirection::kEncode, RotationDirection::kDecode}) {
      std::vector<float> v = random_vector(c.n, c.n * 7 + c.K);
      const std::vector<float> before = v;
      exp_rotation(v.data(), c.n, direction, c.stride, c.K);
      EXPECT_NEAR(norm(v), norm(before), 1e-5f) << c.n;
      // An unchanged vector would also keep its norm, so this shows that the rotation ran. Every
      // case has 2K below n, for example 10 against 72.
      EXPECT_NE(v, before) << c.n;
    }
  }
  // Two or more pulses per bin, or no spreading: nothing happens.
  std::vector<float> v = random_vector(8, 1);
  const std::vector<float> before = v;
  // With n = 8, K = 4 is the smallest count that reaches 2K >= n. The next call has K = 1 and is
  // stopped by its stride of 0 alone.
  exp_rotation(v.data(), 8, RotationDirection::kDecode, 1, 4);
  exp_rotation(v.data(), 8, RotationDirection::kDecode, 0, 1);
  EXPECT_EQ(v, before);
}

TEST(ExpRotation, DecodingRoughlyUndoesEncoding) {
  // Not an exact inverse (the sweeps are not reversed), but close.
  std::vector<float> v = random_vector(48, 5);
  const std::vector<float> before = v;
  exp_rotation(v.data(), 48, RotationDirection::kEncode, 1, 2);
  exp_rotation(v.data(), 48, RotationDirection::kDecode, 1, 2);
  float worst = 0;
  for (int j = 0; j < 48; j++) worst = std::max(worst, std::fabs(v[j] - before[j]));
  EXPECT_LT(worst, 0.2f);
}

// The encoder's codeword must reach the decoder intact, and the encoder's
// resynthesis must equal what the decoder rebuilds, bit for bit.
TEST(Pvq, EncoderAndDecoderAgreeOnEveryShape) {
  struct Case {
    int n, K, spread;
  };
  // Two cases have more pulses than bins (12 in 8, 16 in 12), so some bin must take at least two.
  const Case cases[] = {{4, 1, 0},  {4, 3, 4},  {8, 5, 1},   {8, 12, 0}, {16, 5, 4}, {24, 2, 1},
                        {32, 7, 2}, {48, 6, 1}, {12, 16, 0}, {72, 4, 4}, {88, 3, 1}};
  for (const Case& c : cases) {
    for (unsigned seed = 0; seed < 8; seed++) {
      std::vector<float> x = random_vector(c.n, seed * 31 + c.n);
      if (seed == 1) std::fill(x.begin(), x.end(), 0.f);  // silence still gets K pulses
      unsigned char buffer[64] = {};
      RangeEncoder enc;
      enc.init(buffer, sizeof buffer);
      std::vector<int> sent(c.n);
      // With resynth set, x comes back as the codeword; the comparison of y with x below relies on
      // that.
      alg_quant(x.data(), c.n, c.K, c.spread, /*resynth=*/true, sent.data(), enc);
      enc.finish();
      ASSERT_FALSE(enc.overflowed());
      int pulses = 0;
      for (int v : sent) pulses += std::abs(v);
      EXPECT_EQ(pulses, c.K) << c.n << "/" << c.K;

      RangeDecoder dec;
      dec.init(buffer, sizeof buffer);
      std::vector<float> y(c.n);
      std::vector<int> received(c.n);
      alg_unquant(y.data(), c.n, c.K, c.spread, received.data(), dec);
      EXPECT_EQ(received, sent) << c.n << "/" << c.K;
      EXPECT_EQ(y, x) << c.n << "/" << c.K;
      EXPECT_NEAR(norm(y), 1.0f, 1e-5f);
    }
  }
}

TEST(Pvq, SearchFindsTheObviousCodeword) {
  // A vector pointing at one bin, with the sign kept.
  float x[8] = {0, 0, 0, -0.9f, 0.1f, 0, 0, 0};
  unsigned char buffer[16];
  RangeEncoder enc;
  enc.init(buffer, sizeof buffer);
  int iy[8];
  // Both pulses on bin 3 score 0.9 * 2 / 2 = 0.9 against x, while one each on bins 3 and 4 score
  // (0.9 + 0.1) / sqrt(2), about 0.71.
  alg_quant(x, 8, 2, 0, false, iy, enc);
  const int want[8] = {0, 0, 0, -2, 0, 0, 0, 0};
  for (int j = 0; j < 8; j++) EXPECT_EQ(iy[j], want[j]) << j;
}

TEST(Pvq, NonFiniteInputStillCodesAValidVector) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (float bad : {nan, inf}) {
    // Rebuilt on each pass, because alg_quant may rotate x in place.
    float x[8] = {bad, 0.5f, -0.5f, 0, 0, 0, 0, 0};
    unsigned char buffer[32];
    RangeEncoder enc;
    enc.init(buffer, sizeof buffer);
    int iy[8];
    alg_quant(x, 8, 6, 1, false, iy, enc);
    int pulses = 0;
    for (int v : iy) pulses += std::abs(v);
    EXPECT_EQ(pulses, 6);
  }
}

}  // namespace
}  // namespace celt081
