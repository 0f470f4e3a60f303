/*
 * Computes complex FFTs in place for sizes whose only prime factors are 2, 3 and 5. init splits
 * the size into radix stages and builds the input order and one twiddle table per direction;
 * transform then runs the stages from the smallest span to the largest through run_stage, which
 * hands pairs of butterflies to the radix functions. transform does not reorder anything: input
 * element i must already be at position slot_[i], and the result comes out in natural order. init
 * must have succeeded first, otherwise transform leaves the buffer alone.
 */
#include "celt/fft.h"

#include <xmmintrin.h>

#include <cmath>

namespace celt081 {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Two butterflies run side by side, one per half of an SSE register holding
// [re, im] of each. Every lane performs exactly the float operations of the
// one-butterfly form (a product with a sign flip instead of a subtraction
// gives the same rounding), so the result does not depend on the pairing.
// Where no partner exists, both lanes take the same element.
using V = __m128;

#define CELT_INLINE inline __attribute__((always_inline))
#define CELT_INLINE_LAMBDA __attribute__((always_inline))

using Complex = FftComplex;

// a fills the low half of the register and b the high half. They may be the same element, as both
// halves then hold equal values and store writes the same result twice.
struct Lanes {
  Complex* a;
  Complex* b;
};

CELT_INLINE V load(Lanes x, int offset) {
  const V low = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(x.a + offset));
  return _mm_loadh_pi(low, reinterpret_cast<const __m64*>(x.b + offset));
}

CELT_INLINE void store(Lanes x, int offset, V v) {
  _mm_storeh_pi(reinterpret_cast<__m64*>(x.b + offset), v);
  _mm_storel_pi(reinterpret_cast<__m64*>(x.a + offset), v);
}

// [im, re] of each lane.
CELT_INLINE V swap(V v) {
  return _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1));
}

CELT_INLINE V signs(float re, float im) {
  return _mm_setr_ps(re, im, re, im);
}

// The twiddles of both lanes as {[wr, wr], [-wi, wi]} pairs.
struct Twiddle {
  V rr;
  V ii;
};

CELT_INLINE Twiddle twiddle(const Complex* tw, int ka, int kb) {
  const V low = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(tw + ka));
  const V w = _mm_loadh_pi(low, reinterpret_cast<const __m64*>(tw + kb));
  // For w = [ar, ai, br, bi] this gives rr = [ar, ar, br, br] and ii = [-ai, ai, -bi, bi], so mul
  // needs only products and one addition.
  return {_mm_shuffle_ps(w, w, _MM_SHUFFLE(2, 2, 0, 0)),
          _mm_mul_ps(_mm_shuffle_ps(w, w, _MM_SHUFFLE(3, 3, 1, 1)), signs(-1.f, 1.f))};
}

// (a.re*w.re - a.im*w.im, a.re*w.im + a.im*w.re) per lane.
CELT_INLINE V mul(V a, Twiddle w) {
  // For (1 + 2j)(3 + 4j) the products are [3, 6] and [-8, 4], and their sum is [-5, 10].
  return _mm_add_ps(_mm_mul_ps(a, w.rr), _mm_mul_ps(swap(a), w.ii));
}

CELT_INLINE V splat(float v) {
  return _mm_set1_ps(v);
}

// Twiddle index of element q in each lane.
struct Step {
  int ua;
  int ub;
  int fstride;
  // The index stays inside the table: q < radix, u < m and radix * m * fstride = nfft, so q * u *
  // fstride is below nfft without a modulo.
  CELT_INLINE Twiddle of(const Complex* tw, int q) const {
    return twiddle(tw, q * ua * fstride, q * ub * fstride);
  }
};

CELT_INLINE void radix2(Lanes x, int m, Step step, const Complex* tw) {
  const V t = mul(load(x, m), step.of(tw, 1));
  const V f0 = load(x, 0);
  store(x, m, _mm_sub_ps(f0, t));
  store(x, 0, _mm_add_ps(f0, t));
}

CELT_INLINE void radix4(Lanes x, int m, Step step, const Complex* tw, V rotate) {
  const V s0 = mul(load(x, m), step.of(tw, 1));
  const V s1 = mul(load(x, 2 * m), step.of(tw, 2));
  const V s2 = mul(load(x, 3 * m), step.of(tw, 3));
  V f0 = load(x, 0);
  const V s5 = _mm_sub_ps(f0, s1);
  f0 = _mm_add_ps(f0, s1);
  const V s3 = _mm_add_ps(s0, s2);
  // The only step that depends on direction apart from the twiddles: rotate turns s0 - s2 by -j
  // forward and by +j inverse. The wrong sign would exchange outputs m and 3m.
  const V s4 = _mm_mul_ps(swap(_mm_sub_ps(s0, s2)), rotate);
  store(x, 2 * m, _mm_sub_ps(f0, s3));
  store(x, 0, _mm_add_ps(f0, s3));
  store(x, m, _mm_add_ps(s5, s4));
  store(x, 3 * m, _mm_sub_ps(s5, s4));
}

CELT_INLINE void radix3(Lanes x, int m, Step step, const Complex* tw, V sine) {
  const V s1 = mul(load(x, m), step.of(tw, 1));
  const V s2 = mul(load(x, 2 * m), step.of(tw, 2));
  const V f0 = load(x, 0);
  const V sum = _mm_add_ps(s1, s2);
  const V diff = swap(_mm_mul_ps(_mm_sub_ps(s1, s2), sine));
  // The factor 0.5 comes from cos(120 degrees) = -0.5, shared by outputs m and 2m. They differ
  // only in the sign of the sine term, whose direction comes from the table.
  const V mid = _mm_sub_ps(f0, _mm_mul_ps(sum, splat(0.5f)));
  store(x, 0, _mm_add_ps(f0, sum));
  store(x, 2 * m, _mm_add_ps(mid, _mm_mul_ps(diff, signs(1.f, -1.f))));
  store(x, m, _mm_add_ps(mid, _mm_mul_ps(diff, signs(-1.f, 1.f))));
}

CELT_INLINE void radix5(Lanes x, int m, Step step, const Complex* tw, Complex ya, Complex yb) {
  const V a = load(x, 0);
  const V s1 = mul(load(x, m), step.of(tw, 1));
  const V s2 = mul(load(x, 2 * m), step.of(tw, 2));
  const V s3 = mul(load(x, 3 * m), step.of(tw, 3));
  const V s4 = mul(load(x, 4 * m), step.of(tw, 4));
  const V s7 = _mm_add_ps(s1, s4);
  const V s10 = _mm_sub_ps(s1, s4);
  const V s8 = _mm_add_ps(s2, s3);
  const V s9 = _mm_sub_ps(s2, s3);
  store(x, 0, _mm_add_ps(a, _mm_add_ps(s7, s8)));
  const V s5 =
      _mm_add_ps(_mm_add_ps(a, _mm_mul_ps(s7, splat(ya.re))), _mm_mul_ps(s8, splat(yb.re)));
  const V t6 = _mm_add_ps(_mm_mul_ps(s10, splat(ya.im)), _mm_mul_ps(s9, splat(yb.im)));
  const V s6 = _mm_mul_ps(swap(t6), signs(1.f, -1.f));
  store(x, m, _mm_sub_ps(s5, s6));
  store(x, 4 * m, _mm_add_ps(s5, s6));
  const V s11 =
      _mm_add_ps(_mm_add_ps(a, _mm_mul_ps(s7, splat(yb.re))), _mm_mul_ps(s8, splat(ya.re)));
  // Output 2 uses the fourth power of the root for s2, which has the cosine of ya but the opposite
  // sine. Hence ya and yb trade places and this is a subtraction where t6 has an addition.
  const V t12 = _mm_sub_ps(_mm_mul_ps(s10, splat(yb.im)), _mm_mul_ps(s9, splat(ya.im)));
  const V s12 = _mm_mul_ps(swap(t12), signs(-1.f, 1.f));
  store(x, 2 * m, _mm_add_ps(s11, s12));
  store(x, 3 * m, _mm_sub_ps(s11, s12));
}

// Runs one stage: every block of radix * span values, every u in the span.
// Pairs go across neighbouring blocks (same twiddles) while there are two,
// otherwise across neighbouring u.
template <typename Butterfly>
CELT_INLINE void run_stage(Complex* buf, int nfft, int radix, int m, Butterfly butterfly) {
  const int block = radix * m;
  const int fstride = nfft / block;
  const int blocks = nfft / block;
  int b = 0;
  for (; b + 2 <= blocks; b += 2) {
    Complex* first = buf + b * block;
    for (int u = 0; u < m; u++) butterfly(Lanes{first + u, first + block + u}, Step{u, u, fstride});
  }
  if (b < blocks) {
    Complex* last = buf + b * block;
    int u = 0;
    for (; u + 2 <= m; u += 2) butterfly(Lanes{last + u, last + u + 1}, Step{u, u + 1, fstride});
    // An odd span leaves one u over. For nfft = 15 the radix-3 stage has one block with m = 5: u
    // pairs as (0, 1) and (2, 3), and 4 runs alone in both lanes.
    if (u < m) butterfly(Lanes{last + u, last + u}, Step{u, u, fstride});
  }
}

}  // namespace

bool Fft::init(int nfft) {
  // Cleared first and set again only at the end, so after a failed init transform does nothing.
  nfft_ = 0;
  num_stages_ = 0;
  if (nfft < 1 || nfft > kMaxSize) return false;
  int remaining = nfft;
  int stages = 0;
  // Trying 4 before 2 leaves at most one radix-2 stage. 120 splits into 4, 2, 3, 5 with spans 30,
  // 15, 5, 1; a size such as 7 leaves a remainder and is refused.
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
      // Takes the digits of i from the lowest up and gives the first digit the largest span. For
      // nfft = 8 (radix 4 with span 2, then radix 2 with span 1), i = 5 goes to 1 * 2 + 1 * 1 = 3.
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

// No scaling is applied in either direction, so a forward and an inverse pass together multiply
// the data by nfft.
void Fft::transform(Complex* buf, bool inverse) const {
  if (nfft_ == 0 || buf == nullptr) return;
  const Complex* tw = twiddles_[inverse ? 1 : 0].data();
  // Multiplying a swapped value by this gives a * (-j) forward, a * (+j) inverse.
  const V rotate = inverse ? signs(-1.f, 1.f) : signs(1.f, -1.f);
  // The last stage has span 1 and must run first, since each stage combines the finished blocks of
  // the one after it in the list.
  for (int s = num_stages_ - 1; s >= 0; s--) {
    const int radix = stages_[s].radix;
    const int m = stages_[s].span;
    const int fstride = nfft_ / (radix * m);
    switch (radix) {
      case 2:
        run_stage(buf, nfft_, 2, m,
                  [&](Lanes x, Step step) CELT_INLINE_LAMBDA { radix2(x, m, step, tw); });
        break;
      case 3: {
        const V sine = splat(tw[fstride * m].im);
        run_stage(buf, nfft_, 3, m,
                  [&](Lanes x, Step step) CELT_INLINE_LAMBDA { radix3(x, m, step, tw, sine); });
        break;
      }
      case 4:
        run_stage(buf, nfft_, 4, m,
                  [&](Lanes x, Step step) CELT_INLINE_LAMBDA { radix4(x, m, step, tw, rotate); });
        break;
      // Radix 5, as init stores no radix other than 4, 2, 3 and 5.
      default: {
        const Complex ya = tw[fstride * m];
        const Complex yb = tw[2 * fstride * m];
        run_stage(buf, nfft_, 5, m,
                  [&](Lanes x, Step step) CELT_INLINE_LAMBDA { radix5(x, m, step, tw, ya, yb); });
        break;
      }
    }
  }
}

}  // namespace celt081
