#include "celt/fft.h"

#include <cmath>

namespace celt081 {

namespace {

constexpr double kPi = 3.14159265358979323846;

using Complex = FftComplex;

inline Complex mul(Complex a, Complex w) { return {a.re * w.re - a.im * w.im, a.re * w.im + a.im * w.re}; }
inline Complex add(Complex a, Complex b) { return {a.re + b.re, a.im + b.im}; }
inline Complex sub(Complex a, Complex b) { return {a.re - b.re, a.im - b.im}; }

// The butterflies combine x[0], x[m], ... after multiplying element q by
// tw[q * u * fstride]. `tw` holds the direction's twiddles.
void radix2(Complex* x, int m, int fstride, const Complex* tw) {
  for (int u = 0; u < m; u++) {
    const Complex t = mul(x[u + m], tw[u * fstride]);
    x[u + m] = sub(x[u], t);
    x[u] = add(x[u], t);
  }
}

void radix4(Complex* x, int m, int fstride, const Complex* tw, bool inverse) {
  for (int u = 0; u < m; u++) {
    Complex* f = x + u;
    const Complex s0 = mul(f[m], tw[u * fstride]);
    const Complex s1 = mul(f[2 * m], tw[2 * u * fstride]);
    const Complex s2 = mul(f[3 * m], tw[3 * u * fstride]);
    const Complex s5 = sub(f[0], s1);
    f[0] = add(f[0], s1);
    const Complex s3 = add(s0, s2);
    const Complex s4 = sub(s0, s2);
    f[2 * m] = sub(f[0], s3);
    f[0] = add(f[0], s3);
    if (inverse) {
      f[m] = {s5.re - s4.im, s5.im + s4.re};
      f[3 * m] = {s5.re + s4.im, s5.im - s4.re};
    } else {
      f[m] = {s5.re + s4.im, s5.im - s4.re};
      f[3 * m] = {s5.re - s4.im, s5.im + s4.re};
    }
  }
}

void radix3(Complex* x, int m, int fstride, const Complex* tw) {
  const float s = tw[fstride * m].im;
  for (int u = 0; u < m; u++) {
    Complex* f = x + u;
    const Complex s1 = mul(f[m], tw[u * fstride]);
    const Complex s2 = mul(f[2 * m], tw[2 * u * fstride]);
    const Complex sum = add(s1, s2);
    const Complex diff = {(s1.re - s2.re) * s, (s1.im - s2.im) * s};
    const Complex mid = {f[0].re - sum.re * 0.5f, f[0].im - sum.im * 0.5f};
    f[0] = add(f[0], sum);
    f[2 * m] = {mid.re + diff.im, mid.im - diff.re};
    f[m] = {mid.re - diff.im, mid.im + diff.re};
  }
}

void radix5(Complex* x, int m, int fstride, const Complex* tw) {
  const Complex ya = tw[fstride * m];
  const Complex yb = tw[2 * fstride * m];
  for (int u = 0; u < m; u++) {
    Complex* f = x + u;
    const Complex a = f[0];
    const Complex s1 = mul(f[m], tw[u * fstride]);
    const Complex s2 = mul(f[2 * m], tw[2 * u * fstride]);
    const Complex s3 = mul(f[3 * m], tw[3 * u * fstride]);
    const Complex s4 = mul(f[4 * m], tw[4 * u * fstride]);
    const Complex s7 = add(s1, s4);
    const Complex s10 = sub(s1, s4);
    const Complex s8 = add(s2, s3);
    const Complex s9 = sub(s2, s3);
    f[0] = {a.re + (s7.re + s8.re), a.im + (s7.im + s8.im)};
    const Complex s5 = {a.re + s7.re * ya.re + s8.re * yb.re, a.im + s7.im * ya.re + s8.im * yb.re};
    const Complex s6 = {s10.im * ya.im + s9.im * yb.im, -(s10.re * ya.im) - s9.re * yb.im};
    f[m] = sub(s5, s6);
    f[4 * m] = add(s5, s6);
    const Complex s11 = {a.re + s7.re * yb.re + s8.re * ya.re, a.im + s7.im * yb.re + s8.im * ya.re};
    const Complex s12 = {-(s10.im * yb.im) + s9.im * ya.im, s10.re * yb.im - s9.re * ya.im};
    f[2 * m] = add(s11, s12);
    f[3 * m] = sub(s11, s12);
  }
}

}  // namespace

bool Fft::init(int nfft) {
  nfft_ = 0;
  num_stages_ = 0;
  if (nfft < 1 || nfft > kMaxSize) return false;
  int remaining = nfft;
  int stages = 0;
  for (int radix : {4, 2, 3, 5}) {
    while (remaining % radix == 0) {
      if (stages == kMaxStages) return false;
      remaining /= radix;
      stages_[stages++] = {radix, remaining};
    }
  }
  if (remaining != 1) return false;

  slot_.assign(nfft, 0);
  for (int i = 0; i < nfft; i++) {
    int position = 0;
    int rest = i;
    for (int s = 0; s < stages; s++) {
      position += (rest % stages_[s].radix) * stages_[s].span;
      rest /= stages_[s].radix;
    }
    slot_[i] = position;
  }
  twiddles_[0].resize(nfft);
  twiddles_[1].resize(nfft);
  for (int k = 0; k < nfft; k++) {
    const double phase = -2 * kPi * k / nfft;
    const float re = static_cast<float>(std::cos(phase));
    const float im = static_cast<float>(std::sin(phase));
    twiddles_[0][k] = {re, im};
    twiddles_[1][k] = {re, -im};
  }
  num_stages_ = stages;
  nfft_ = nfft;
  return true;
}

void Fft::transform(Complex* buf, bool inverse) const {
  if (nfft_ == 0 || buf == nullptr) return;
  const Complex* tw = twiddles_[inverse ? 1 : 0].data();
  for (int s = num_stages_ - 1; s >= 0; s--) {
    const int radix = stages_[s].radix;
    const int m = stages_[s].span;
    const int block = radix * m;
    const int fstride = nfft_ / block;
    for (int base = 0; base < nfft_; base += block) {
      switch (radix) {
        case 2: radix2(buf + base, m, fstride, tw); break;
        case 3: radix3(buf + base, m, fstride, tw); break;
        case 4: radix4(buf + base, m, fstride, tw, inverse); break;
        default: radix5(buf + base, m, fstride, tw); break;
      }
    }
  }
}

}  // namespace celt081
