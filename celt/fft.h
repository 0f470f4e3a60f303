// Complex FFT of one fixed size, used by the MDCT.
//
// A mixed-radix decimation-in-time FFT in float, organised like the
// original's: the size is factored into radices 4 (as long as possible),
// then 2, 3 and 5; the input goes in digit-reversed order and the stages run
// from the last factor to the first, with float twiddles exp(-2*pi*j*k/n).
// The encoder's decisions compare float values of the spectrum (quiet bands
// carry the transform's rounding noise), so its bytes depend on rounding
// like the original's, not merely on an accurate transform.
#ifndef CELT_FFT_H_
#define CELT_FFT_H_

#include <vector>

namespace celt081 {

struct FftComplex {
  float re;
  float im;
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
    int span;  // length of the sub-transforms this stage combines
  };

  void transform(FftComplex* buf, bool inverse) const;

  int nfft_ = 0;
  int num_stages_ = 0;
  Stage stages_[kMaxStages] = {};
  std::vector<int> slot_;  // digit-reversed position of input i
  // exp(-2*pi*j*k/nfft) and its conjugate, k = 0..nfft-1, as floats of
  // double-precision values.
  std::vector<FftComplex> twiddles_[2];
};

}  // namespace celt081

#endif  // CELT_FFT_H_
