/*
 * Checks the Mdct class against direct evaluation of the sums that define the transform. Seeded
 * noise goes through forward and inverse, and the results are compared with slow double-precision
 * sums built from the window, cosine and gain helpers. Separate tests cover the window's own
 * values, reconstruction by overlap-add and the parameters init refuses.
 */
#include "celt/mdct.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace celt081 {
namespace {

constexpr int kN = 960;
constexpr int kOverlap = 120;

// The low-overlap window over a whole transform of length `length`: zeros,
// the rising half, ones, the falling half, zeros.
double full_window(const Mdct& mdct, int length, int n) {
  // The non-zero part is length / 2 + kOverlap samples wide. The pad is 180 at length 960 and 0 at
  // length 240, where the two window halves meet with no ones between them.
  const int pad = length / 4 - kOverlap / 2;
  if (n < pad || n >= length - pad) return 0;
  if (n < pad + kOverlap) return mdct.window()[n - pad];
  if (n >= length - pad - kOverlap) return mdct.window()[length - pad - 1 - n];
  return 1;
}

double basis(int length, int n, int k) {
  return std::cos(2 * M_PI / length * (n + 0.5 + length / 4.0) * (k + 0.5));
}

double gain(int length) {
  // At length 240 sigma^2 is about 1.07e-5, which moves a coefficient of 1000 by about 0.01, more
  // than the 2e-3 the forward test allows.
  const double sigma = 2 * M_PI * 0.125 / length;
  return 1 + sigma * sigma;
}

std::vector<float> noise(int count, unsigned seed, float amplitude) {
  std::vector<float> v(count);
  for (float& x : v) {
    seed = seed * 1664525u + 1013904223u;
    // The top 24 bits of the seed fit a float exactly; dividing by 2^23 and subtracting 1 gives
    // values from -amplitude to just below amplitude.
    x = amplitude * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
  }
  return v;
}

class MdctTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(mdct_.init(kN, kOverlap, 2)); }
  Mdct mdct_;
};

TEST_F(MdctTest, WindowIsPowerComplementary) {
  const float* w = mdct_.window();
  EXPECT_NEAR(w[0], 6.7287e-5, 1e-8);
  // The exact value is about 1 - 2.3e-9, which rounds to 1 in a float.
  EXPECT_EQ(w[kOverlap - 1], 1.0f);
  for (int i = 0; i < kOverlap; i++) {
    EXPECT_NEAR(w[i] * w[i] + w[kOverlap - 1 - i] * w[kOverlap - 1 - i], 1.0, 1e-6) << i;
  }
}

TEST_F(MdctTest, ForwardAndInverseMatchTheDefiningSums) {
  for (int shift : {0, 2}) {
    const int length = kN >> shift;
    const int half = length / 2;
    const int pad = length / 4 - kOverlap / 2;
    const std::vector<float> in = noise(half + kOverlap, 7u + shift, 20000.0f);
    std::vector<float> out(half);
    mdct_.forward(in.data(), out.data(), shift);
    double peak = 0;
    for (int k = 0; k < half; k++) {
      double want = 0;
      for (int m = 0; m < half + kOverlap; m++) {
        want += full_window(mdct_, length, m + pad) * in[m] * basis(length, m + pad, k);
      }
      want *= 4.0 / length * gain(length);
      EXPECT_NEAR(out[k], want, 2e-3) << "shift " << shift << " k " << k;
      peak = std::max(peak, std::abs(want));
    }
    EXPECT_GT(peak, 1000.0);

    const std::vector<float> coefficients = noise(half, 99u + shift, 3000.0f);
    std::vector<float> synthesis(half + kOverlap);
    mdct_.inverse(coefficients.data(), synthesis.data(), shift);
    for (int m = 0; m < half + kOverlap; m++) {
      double want = 0;
      for (int k = 0; k < half; k++) want += coefficients[k] * basis(length, m + pad, k);
      want *= gain(length) * full_window(mdct_, length, m + pad);
      EXPECT_NEAR(synthesis[m], want, 0.05) << "shift " << shift << " m " << m;
    }
  }
}

TEST_F(MdctTest, OverlapAddReconstructsTheInput) {
  // Two consecutive long blocks overlap in 120 samples; forward then inverse
  // and overlap-add gives back the input times (1 + sigma^2)^2.
  const int half = kN / 2;
  const std::vector<float> signal = noise(2 * half + kOverlap, 3u, 10000.0f);
  std::vector<float> first(half + kOverlap), second(half + kOverlap), coefficients(half);
  mdct_.forward(signal.data(), coefficients.data(), 0);
  mdct_.inverse(coefficients.data(), first.data(), 0);
  mdct_.forward(signal.data() + half, coefficients.data(), 0);
  mdct_.inverse(coefficients.data(), second.data(), 0);
  const double g = gain(kN) * gain(kN);
  // The tail of the first block and the head of the second carry opposite aliasing, which cancels
  // because the squared window halves add up to 1.
  for (int m = 0; m < kOverlap; m++) {
    EXPECT_NEAR(first[half + m] + second[m], g * signal[half + m], 0.02) << m;
  }
  // Past the overlap the window is flat, so the second block alone must return the signal.
  for (int m = kOverlap; m < half; m++) EXPECT_NEAR(second[m], g * signal[half + m], 0.02) << m;
}

// Each call changes one argument of the 960, 120, 2 that the fixture's init accepts.
TEST(Mdct, RejectsParametersItCannotServe) {
  Mdct mdct;
  EXPECT_FALSE(mdct.init(960, 120, 4));
  EXPECT_FALSE(mdct.init(960, 122, 2));
  EXPECT_FALSE(mdct.init(960, 0, 2));
  EXPECT_FALSE(mdct.init(964, 120, 2));
  EXPECT_FALSE(mdct.init(4096, 120, 2));
  EXPECT_FALSE(mdct.init(960, 240, 2));  // longer than a short block's half
}

}  // namespace
}  // namespace celt081
