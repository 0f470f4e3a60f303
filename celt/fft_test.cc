/*
 * Checks the fast transform against a direct double-precision sum, in both directions and for
 * sizes that mix the radices 2 to 5. Pseudo-random input is placed through slot(), the transform
 * runs in place, and its output is compared bin by bin in natural order. A second test gives
 * init() sizes that it must refuse.
 */
#include "celt/fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace celt081 {
namespace {

// Direct DFT in double, the reference the fast transform must agree with.
std::vector<double> direct_dft(const std::vector<float>& in, int n, double sign) {
  std::vector<double> out(2 * n);
  for (int k = 0; k < n; k++) {
    double re = 0;
    double im = 0;
    for (int i = 0; i < n; i++) {
      const double phase = sign * 2 * M_PI * static_cast<double>(i) * k / n;
      re += in[2 * i] * std::cos(phase) - in[2 * i + 1] * std::sin(phase);
      im += in[2 * i] * std::sin(phase) + in[2 * i + 1] * std::cos(phase);
    }
    out[2 * k] = re;
    out[2 * k + 1] = im;
  }
  return out;
}

TEST(Fft, MatchesDirectTransformForEveryRadixMix) {
  for (int n : {1, 2, 3, 4, 5, 8, 12, 60, 120, 240, 480, 500}) {
    Fft fft;
    ASSERT_TRUE(fft.init(n)) << n;
    std::vector<float> in(2 * n);
    // The seed depends on n alone, so a failure repeats with the same input.
    unsigned seed = 12345u + n;
    for (float& v : in) {
      seed = seed * 1103515245u + 12345u;
      // The remainder 0..20000 maps to -100..100 in steps of 0.01, which is the amplitude the
      // tolerance below counts on.
      v = static_cast<float>((seed >> 8) % 20001) / 100.0f - 100.0f;
    }
    for (bool inverse : {false, true}) {
      std::vector<FftComplex> out(n);
      // The input is placed afresh for each direction because the transform overwrites its buffer.
      for (int i = 0; i < n; i++) out[fft.slot(i)] = {in[2 * i], in[2 * i + 1]};
      if (inverse) {
        fft.inverse(out.data());
      } else {
        fft.forward(out.data());
      }
      const std::vector<double> want = direct_dft(in, n, inverse ? 1.0 : -1.0);
      for (int k = 0; k < n; k++) {
        // Float rounding through log2(n) stages of values up to 100 * n.
        const double tolerance = 1e-6 * 100 * n;
        EXPECT_NEAR(out[k].re, want[2 * k], tolerance) << "n=" << n << " k=" << k;
        EXPECT_NEAR(out[k].im, want[2 * k + 1], tolerance) << "n=" << n << " k=" << k;
      }
    }
  }
}

TEST(Fft, RejectsSizesItCannotFactor) {
  Fft fft;
  // 14 = 2 * 7 and 242 = 2 * 11 * 11 keep a bad factor once the 2s are out; 1024 is all 2s and
  // fails on size alone.
  for (int n : {0, -4, 7, 14, 242, Fft::kMaxSize * 2}) EXPECT_FALSE(fft.init(n)) << n;
}

}  // namespace
}  // namespace celt081
