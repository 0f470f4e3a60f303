#include "celt/fft.h"

#include <emmintrin.h>

#include <cmath>

namespace celt081 {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The butterflies are tiny; a call per butterfly would cost as much as the
// arithmetic.
#define CELT_INLINE inline __attribute__((always_inline))
#define CELT_INLINE_LAMBDA __attribute__((always_inline))

// One complex value per SSE2 register: [re, im].
using V = __m128d;

CELT_INLINE V load(const FftComplex& c) { return _mm_load_pd(&c.re); }
CELT_INLINE void store(FftComplex& c, V v) { _mm_store_pd(&c.re, v); }
CELT_INLINE V swap(V v) { return _mm_shuffle_pd(v, v, 1); }

// a * w from the pair tw = {[wr, wr], [-wi, wi]}: [ar*wr - ai*wi, ai*wr + ar*wi].
CELT_INLINE V mul(V a, const FftComplex* tw) {
  return _mm_add_pd(_mm_mul_pd(a, load(tw[0])), _mm_mul_pd(swap(a), load(tw[1])));
}

// j * s * a for a real s: [-s*ai, s*ar]. sign_j = [-s, s] precomputed.
CELT_INLINE V mul_j(V a, V sign_j) { return _mm_mul_pd(swap(a), sign_j); }

CELT_INLINE V scale(V a, double s) { return _mm_mul_pd(a, _mm_set1_pd(s)); }

struct Directions {
  V quarter;  // multiplies a swapped value to give a * (-j) forward, a * (+j) inverse
  V sin3;     // [-s, s] for the radix-3 rotation
  V sin5a;
  V sin5b;
  double cos5a;
  double cos5b;
};

Directions directions(bool inverse) {
  const double sign = inverse ? 1.0 : -1.0;
  const double s3 = sign * std::sin(2 * kPi / 3);
  const double s5a = sign * std::sin(2 * kPi / 5);
  const double s5b = sign * std::sin(4 * kPi / 5);
  return {_mm_set_pd(sign, -sign), _mm_set_pd(s3, -s3), _mm_set_pd(s5a, -s5a), _mm_set_pd(s5b, -s5b),
          std::cos(2 * kPi / 5), std::cos(4 * kPi / 5)};
}

// Each butterfly combines x[0], x[m], ..., x[(p-1)m] after multiplying
// element q by its twiddle (pair tw[2q-2], tw[2q-1]), which is skipped when
// tw is null (u = 0, all twiddles 1).
CELT_INLINE void radix2(FftComplex* x, int m, const FftComplex* tw) {
  const V a = load(x[0]);
  const V b = tw != nullptr ? mul(load(x[m]), tw) : load(x[m]);
  store(x[0], _mm_add_pd(a, b));
  store(x[m], _mm_sub_pd(a, b));
}

CELT_INLINE void radix3(FftComplex* x, int m, const FftComplex* tw, const Directions& d) {
  const V a = load(x[0]);
  V b = load(x[m]);
  V c = load(x[2 * m]);
  if (tw != nullptr) {
    b = mul(b, tw);
    c = mul(c, tw + 2);
  }
  const V sum = _mm_add_pd(b, c);
  const V mid = _mm_sub_pd(a, scale(sum, 0.5));
  const V rot = mul_j(_mm_sub_pd(b, c), d.sin3);
  store(x[0], _mm_add_pd(a, sum));
  store(x[m], _mm_add_pd(mid, rot));
  store(x[2 * m], _mm_sub_pd(mid, rot));
}

CELT_INLINE void radix4(FftComplex* x, int m, const FftComplex* tw, const Directions& d) {
  V a = load(x[0]);
  V b = load(x[m]);
  V c = load(x[2 * m]);
  V e = load(x[3 * m]);
  if (tw != nullptr) {
    b = mul(b, tw);
    c = mul(c, tw + 2);
    e = mul(e, tw + 4);
  }
  const V t0 = _mm_add_pd(a, c);
  const V t1 = _mm_sub_pd(a, c);
  const V t2 = _mm_add_pd(b, e);
  const V t3 = _mm_mul_pd(swap(_mm_sub_pd(b, e)), d.quarter);
  store(x[0], _mm_add_pd(t0, t2));
  store(x[m], _mm_add_pd(t1, t3));
  store(x[2 * m], _mm_sub_pd(t0, t2));
  store(x[3 * m], _mm_sub_pd(t1, t3));
}

CELT_INLINE void radix5(FftComplex* x, int m, const FftComplex* tw, const Directions& d) {
  const double c1 = d.cos5a;
  const double c2 = d.cos5b;
  const V a = load(x[0]);
  V x1 = load(x[m]);
  V x2 = load(x[2 * m]);
  V x3 = load(x[3 * m]);
  V x4 = load(x[4 * m]);
  if (tw != nullptr) {
    x1 = mul(x1, tw);
    x2 = mul(x2, tw + 2);
    x3 = mul(x3, tw + 4);
    x4 = mul(x4, tw + 6);
  }
  const V sum14 = _mm_add_pd(x1, x4);
  const V diff14 = _mm_sub_pd(x1, x4);
  const V sum23 = _mm_add_pd(x2, x3);
  const V diff23 = _mm_sub_pd(x2, x3);
  const V mid1 = _mm_add_pd(a, _mm_add_pd(scale(sum14, c1), scale(sum23, c2)));
  const V mid2 = _mm_add_pd(a, _mm_add_pd(scale(sum14, c2), scale(sum23, c1)));
  const V rot1 = _mm_add_pd(mul_j(diff14, d.sin5a), mul_j(diff23, d.sin5b));
  const V rot2 = _mm_sub_pd(mul_j(diff14, d.sin5b), mul_j(diff23, d.sin5a));
  store(x[0], _mm_add_pd(a, _mm_add_pd(sum14, sum23)));
  store(x[m], _mm_add_pd(mid1, rot1));
  store(x[4 * m], _mm_sub_pd(mid1, rot1));
  store(x[2 * m], _mm_add_pd(mid2, rot2));
  store(x[3 * m], _mm_sub_pd(mid2, rot2));
}

template <typename Butterfly>
CELT_INLINE void run_stage(FftComplex* buf, int nfft, int radix, int m, const FftComplex* tw, Butterfly butterfly) {
  const int block = radix * m;
  const int pairs = 2 * (radix - 1);
  for (int base = 0; base < nfft; base += block) {
    FftComplex* x = buf + base;
    butterfly(x, m, nullptr);
    for (int u = 1; u < m; u++) butterfly(x + u, m, tw + u * pairs);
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
      stages_[stages++] = {radix, remaining, 0};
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
  for (auto& table : twiddles_) table.clear();
  for (int s = 0; s < stages; s++) {
    const int radix = stages_[s].radix;
    const int m = stages_[s].span;
    stages_[s].twiddle_base = static_cast<int>(twiddles_[0].size());
    for (int u = 0; u < m; u++) {
      for (int q = 1; q < radix; q++) {
        const double phase = -2 * kPi * q * u / (radix * m);
        for (int direction = 0; direction < 2; direction++) {
          const double wr = std::cos(phase);
          const double wi = direction == 0 ? std::sin(phase) : -std::sin(phase);
          twiddles_[direction].push_back({wr, wr});
          twiddles_[direction].push_back({-wi, wi});
        }
      }
    }
  }
  num_stages_ = stages;
  nfft_ = nfft;
  return true;
}

void Fft::transform(FftComplex* buf, bool inverse) const {
  if (nfft_ == 0 || buf == nullptr) return;
  const Directions d = directions(inverse);
  const std::vector<FftComplex>& table = twiddles_[inverse ? 1 : 0];
  for (int s = num_stages_ - 1; s >= 0; s--) {
    const Stage& stage = stages_[s];
    const FftComplex* tw = table.data() + stage.twiddle_base;
    switch (stage.radix) {
      case 2:
        run_stage(buf, nfft_, 2, stage.span, tw,
                  [](FftComplex* x, int m, const FftComplex* w) CELT_INLINE_LAMBDA { radix2(x, m, w); });
        break;
      case 3:
        run_stage(buf, nfft_, 3, stage.span, tw,
                  [&d](FftComplex* x, int m, const FftComplex* w) CELT_INLINE_LAMBDA { radix3(x, m, w, d); });
        break;
      case 4:
        run_stage(buf, nfft_, 4, stage.span, tw,
                  [&d](FftComplex* x, int m, const FftComplex* w) CELT_INLINE_LAMBDA { radix4(x, m, w, d); });
        break;
      default:
        run_stage(buf, nfft_, 5, stage.span, tw,
                  [&d](FftComplex* x, int m, const FftComplex* w) CELT_INLINE_LAMBDA { radix5(x, m, w, d); });
        break;
    }
  }
}

}  // namespace celt081
