#include "celt/fft.h"

#include <cmath>

namespace celt081 {

namespace {

constexpr double kPi = 3.14159265358979323846;

using Complex = FftComplex;

inline Complex add(Complex a, Complex b) { return {a.re + b.re, a.im + b.im}; }
inline Complex sub(Complex a, Complex b) { return {a.re - b.re, a.im - b.im}; }
inline Complex mul(Complex a, Complex b) {
  return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}
// a * (-j) for the forward direction, a * (+j) for the inverse.
inline Complex rotate_quarter(Complex a, bool inverse) {
  return inverse ? Complex{-a.im, a.re} : Complex{a.im, -a.re};
}

void butterfly2(Complex* x, int m) {
  const Complex a = x[0];
  const Complex b = x[m];
  x[0] = add(a, b);
  x[m] = sub(a, b);
}

void butterfly4(Complex* x, int m, bool inverse) {
  const Complex t0 = add(x[0], x[2 * m]);
  const Complex t1 = sub(x[0], x[2 * m]);
  const Complex t2 = add(x[m], x[3 * m]);
  const Complex t3 = rotate_quarter(sub(x[m], x[3 * m]), inverse);
  x[0] = add(t0, t2);
  x[m] = add(t1, t3);
  x[2 * m] = sub(t0, t2);
  x[3 * m] = sub(t1, t3);
}

void butterfly3(Complex* x, int m, bool inverse) {
  const double s = inverse ? std::sin(2 * kPi / 3) : -std::sin(2 * kPi / 3);
  const Complex a = x[0];
  const Complex sum = add(x[m], x[2 * m]);
  const Complex diff = sub(x[m], x[2 * m]);
  const Complex mid = {a.re - 0.5 * sum.re, a.im - 0.5 * sum.im};
  const Complex rot = {-s * diff.im, s * diff.re};
  x[0] = add(a, sum);
  x[m] = add(mid, rot);
  x[2 * m] = sub(mid, rot);
}

void butterfly5(Complex* x, int m, bool inverse) {
  const double c1 = std::cos(2 * kPi / 5);
  const double c2 = std::cos(4 * kPi / 5);
  const double sign = inverse ? 1.0 : -1.0;
  const double s1 = sign * std::sin(2 * kPi / 5);
  const double s2 = sign * std::sin(4 * kPi / 5);
  const Complex a = x[0];
  const Complex sum14 = add(x[m], x[4 * m]);
  const Complex diff14 = sub(x[m], x[4 * m]);
  const Complex sum23 = add(x[2 * m], x[3 * m]);
  const Complex diff23 = sub(x[2 * m], x[3 * m]);
  const Complex mid1 = {a.re + c1 * sum14.re + c2 * sum23.re, a.im + c1 * sum14.im + c2 * sum23.im};
  const Complex mid2 = {a.re + c2 * sum14.re + c1 * sum23.re, a.im + c2 * sum14.im + c1 * sum23.im};
  // j * (s1 * diff14 + s2 * diff23) and j * (s2 * diff14 - s1 * diff23)
  const Complex rot1 = {-(s1 * diff14.im + s2 * diff23.im), s1 * diff14.re + s2 * diff23.re};
  const Complex rot2 = {-(s2 * diff14.im - s1 * diff23.im), s2 * diff14.re - s1 * diff23.re};
  x[0] = {a.re + sum14.re + sum23.re, a.im + sum14.im + sum23.im};
  x[m] = add(mid1, rot1);
  x[4 * m] = sub(mid1, rot1);
  x[2 * m] = add(mid2, rot2);
  x[3 * m] = sub(mid2, rot2);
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
  twiddle_re_.resize(nfft);
  twiddle_im_.resize(nfft);
  for (int k = 0; k < nfft; k++) {
    const double phase = -2 * kPi * k / nfft;
    twiddle_re_[k] = std::cos(phase);
    twiddle_im_[k] = std::sin(phase);
  }
  num_stages_ = stages;
  nfft_ = nfft;
  return true;
}

void Fft::transform(Complex* buf, bool inverse) const {
  if (nfft_ == 0 || buf == nullptr) return;
  const double conj = inverse ? -1.0 : 1.0;
  for (int s = num_stages_ - 1; s >= 0; s--) {
    const int radix = stages_[s].radix;
    const int m = stages_[s].span;
    const int block = radix * m;
    const int fstride = nfft_ / block;
    for (int base = 0; base < nfft_; base += block) {
      for (int u = 0; u < m; u++) {
        Complex* x = buf + base + u;
        for (int q = 1; q < radix; q++) {
          const int t = q * u * fstride;
          x[q * m] = mul(x[q * m], Complex{twiddle_re_[t], conj * twiddle_im_[t]});
        }
        switch (radix) {
          case 2: butterfly2(x, m); break;
          case 3: butterfly3(x, m, inverse); break;
          case 4: butterfly4(x, m, inverse); break;
          default: butterfly5(x, m, inverse); break;
        }
      }
    }
  }
}

}  // namespace celt081
