// Complex FFT of one fixed size, used by the MDCT.
//
// The size is factored into radices 4 (as long as possible), then 2, 3 and 5,
// and evaluated as a decimation-in-time FFT after a digit-reversal
// permutation. The arithmetic is done in double and rounded to float only at
// the end: the encoder's decisions compare float values of the spectrum, and
// an (almost) exact transform reproduces the original's frames where a float
// FFT with a different operation order would not.
#ifndef CELT_FFT_H_
#define CELT_FFT_H_

#include <vector>

namespace celt081 {

struct alignas(16) FftComplex {
  double re;
  double im;
};

class Fft {
 public:
  // Largest transform the stack buffers hold (the 2048-point MDCT of a
  // 1024-sample frame needs 512).
  static constexpr int kMaxSize = 512;
  static constexpr int kMaxStages = 16;

  // Returns false (and leaves the object unusable) if nfft is not in
  // 1..kMaxSize or has a prime factor other than 2, 3 and 5.
  bool init(int nfft);

  int size() const { return nfft_; }

  // The transform runs in place on nfft complex values. Input value i must
  // be stored at position slot(i) (digit-reversed order); the output comes
  // out in natural order:
  //   out[k] = sum_i in[i] * exp(sign * 2*pi*j*i*k / nfft),
  // sign = -1 for forward and +1 for inverse, without scaling.
  int slot(int i) const { return slot_[i]; }
  void forward(FftComplex* buf) const { transform(buf, false); }
  void inverse(FftComplex* buf) const { transform(buf, true); }

 private:
  struct Stage {
    int radix;
    int span;          // length of the sub-transforms this stage combines
    int twiddle_base;  // first of its span * (radix - 1) twiddles
  };

  void transform(FftComplex* buf, bool inverse) const;

  int nfft_ = 0;
  int num_stages_ = 0;
  Stage stages_[kMaxStages] = {};
  std::vector<int> slot_;  // digit-reversed position of input i
  // Per stage, for u = 0..span-1 and q = 1..radix-1, the twiddle
  // exp(-+2*pi*j*q*u/block) (forward, inverse) as two pairs, [wr, wr] and
  // [-wi, wi], the operands of a complex product with SSE2.
  std::vector<FftComplex> twiddles_[2];
};

}  // namespace celt081

#endif  // CELT_FFT_H_
