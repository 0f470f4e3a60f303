// The codec's MDCT with its low-overlap window.
//
// A transform of length L = n >> shift reads L/2 + overlap input samples and
// gives L/2 coefficients (forward), or the reverse (inverse), windowed at both
// ends with the `overlap`-sample power-complementary window. Both directions
// are evaluated in float with the fold, pre-twiddle, quarter-length complex
// FFT and post-twiddle of the original, in its order of operations, because
// the encoder's decisions (and so its bytes) depend on the rounding.
#ifndef CELT_MDCT_H_
#define CELT_MDCT_H_

#include <vector>

#include "celt/fft.h"

namespace celt081 {

class Mdct {
 public:
  static constexpr int kMaxShift = 3;
  // Longest transform (a 1024-sample frame); bounds the stack buffers.
  static constexpr int kMaxLength = 2048;

  // n: the long transform's length (twice the frame size); overlap: the
  // window length, a multiple of 4 no larger than n / 2 >> max_shift;
  // max_shift: shortest transform is n >> max_shift. Returns false on
  // parameters it cannot serve.
  bool init(int n, int overlap, int max_shift);

  int length() const { return n_; }
  int overlap() const { return overlap_; }
  int max_shift() const { return max_shift_; }
  // The rising half of the window, overlap() values.
  const float* window() const { return window_.data(); }

  // in: (n >> shift) / 2 + overlap samples; out: (n >> shift) / 2
  // coefficients. Nothing happens if shift is out of range.
  void forward(const float* in, float* out, int shift) const;
  // in: (n >> shift) / 2 coefficients; out: (n >> shift) / 2 + overlap
  // windowed samples, to be overlap-added by the caller.
  void inverse(const float* in, float* out, int shift) const;

 private:
  struct Sizes {
    int length;   // of the transform
    int half;     // coefficients
    int quarter;  // FFT points
    int overlap;
    int overlap_half;
  };
  Sizes sizes(int shift) const {
    const int length = n_ >> shift;
    return {length, length / 2, length / 4, overlap_, overlap_ / 2};
  }

  int n_ = 0;
  int overlap_ = 0;
  int max_shift_ = -1;
  // Per transform length, the pre- and post-twiddle cos(2*pi*i/L) and
  // cos(2*pi*(L/4 - i)/L), i = 0..L/4-1, as floats of cos(2*pi*k/n).
  std::vector<float> cos_[kMaxShift + 1];
  std::vector<float> sin_[kMaxShift + 1];
  std::vector<float> window_;
  Fft fft_[kMaxShift + 1];
  float sigma_[kMaxShift + 1] = {};
};

}  // namespace celt081

#endif  // CELT_MDCT_H_
