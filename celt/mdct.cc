/*
 * Computes forward and inverse MDCTs of several lengths, each through a complex FFT of a quarter
 * of the transform length. Mdct::init builds the window and, for each length, the twiddles and
 * FFT; the transforms then only read these tables and keep their working data on the stack. The
 * forward path windows and folds the input, twiddles it into FFT order, runs the FFT, twiddles
 * again and interleaves the result. The inverse path starts at the twiddle and ends by unfolding
 * and windowing. SSE loops take four values at a time and scalar loops finish the remainder with
 * the same arithmetic.
 */
#include "celt/mdct.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>

namespace celt081 {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The twiddle steps work on four consecutive values at a time. Each lane
// does exactly the float operations of the one-value form, so the results
// are the same whichever form a value goes through.
using V4 = __m128;

// Flips the sign bit, as scalar unary minus does; subtracting from zero would turn +0 into +0
// instead of -0.
inline V4 negate(V4 v) {
  return _mm_xor_ps(v, _mm_set1_ps(-0.0f));
}

// (yr - yi*sigma, yi + yr*sigma): the small rotation of the fast algorithm.
inline void sigma_rotate(float yr, float yi, float sigma, float* re, float* im) {
  *re = yr - yi * sigma;
  *im = yi + yr * sigma;
}

// Stores four complex values (re[k], im[k]) at buf[slot[i + k]].
inline void scatter(V4 re, V4 im, const Fft& fft, int i, FftComplex* buf) {
  // Interleaves into lo = re0 im0 re1 im1 and hi = re2 im2 re3 im3, so each half register is one
  // FftComplex. Writing through slot() puts the values in the order the FFT expects, with no
  // separate reordering pass. This relies on re and im being adjacent floats.
  const V4 lo = _mm_unpacklo_ps(re, im);
  const V4 hi = _mm_unpackhi_ps(re, im);
  _mm_storel_pi(reinterpret_cast<__m64*>(&buf[fft.slot(i)]), lo);
  _mm_storeh_pi(reinterpret_cast<__m64*>(&buf[fft.slot(i + 1)]), lo);
  _mm_storel_pi(reinterpret_cast<__m64*>(&buf[fft.slot(i + 2)]), hi);
  _mm_storeh_pi(reinterpret_cast<__m64*>(&buf[fft.slot(i + 3)]), hi);
}

// Reads buf[i..i+3] as separate real and imaginary parts.
inline void gather(const FftComplex* buf, int i, V4* re, V4* im) {
  const V4 a = _mm_loadu_ps(&buf[i].re);
  const V4 b = _mm_loadu_ps(&buf[i + 2].re);
  *re = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
  *im = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
}

// x[at], x[at+2], x[at+4], x[at+6].
inline V4 load_even(const float* x, int at) {
  // Loads x[at] to x[at+7], one float beyond the last value used, so that float must be readable
  // too. In inverse() the last block ends exactly at in[half - 1].
  return _mm_shuffle_ps(_mm_loadu_ps(x + at), _mm_loadu_ps(x + at + 4), _MM_SHUFFLE(2, 0, 2, 0));
}

// x[at], x[at-2], x[at-4], x[at-6].
inline V4 load_backwards(const float* x, int at) {
  // Loads down to x[at-7], one float below the last value used. In inverse() the last block has at
  // = 7, so the lowest read is in[0].
  return _mm_shuffle_ps(_mm_loadu_ps(x + at - 3), _mm_loadu_ps(x + at - 7),
                        _MM_SHUFFLE(1, 3, 1, 3));
}

// After the FFT: rotates value i by the twiddle and sigma, giving the
// coefficient (forward) or sample (inverse) for position 2i in even[i] and
// for position 2*quarter-1-2i in odd[i].
template <bool kInverse>
void post_twiddle(const FftComplex* buf, const float* cos, const float* sin, float sigma,
                  int quarter, float* even, float* odd) {
  const V4 sigma4 = _mm_set1_ps(sigma);
  int i = 0;
  for (; i + 4 <= quarter; i += 4) {
    V4 re;
    V4 im;
    gather(buf, i, &re, &im);
    const V4 c = _mm_loadu_ps(cos + i);
    const V4 s = _mm_loadu_ps(sin + i);
    if (kInverse) {
      const V4 yr = _mm_sub_ps(_mm_mul_ps(re, c), _mm_mul_ps(im, s));
      const V4 yi = _mm_add_ps(_mm_mul_ps(im, c), _mm_mul_ps(re, s));
      // These are aligned stores: even and odd must start on a 16-byte boundary, as the callers'
      // alignas(16) arrays do. The twiddle tables are vectors and are loaded unaligned.
      _mm_store_ps(even + i, negate(_mm_sub_ps(yr, _mm_mul_ps(yi, sigma4))));
      _mm_store_ps(odd + i, _mm_add_ps(yi, _mm_mul_ps(yr, sigma4)));
    } else {
      const V4 yr = _mm_add_ps(_mm_mul_ps(im, s), _mm_mul_ps(re, c));
      const V4 yi = _mm_sub_ps(_mm_mul_ps(re, s), _mm_mul_ps(im, c));
      _mm_store_ps(even + i, _mm_sub_ps(yr, _mm_mul_ps(yi, sigma4)));
      _mm_store_ps(odd + i, _mm_add_ps(yi, _mm_mul_ps(yr, sigma4)));
    }
  }
  // Needed whenever quarter is not a multiple of 4: a transform of length 120 has quarter = 30, so
  // 28 values go through the loop above and 2 come here.
  for (; i < quarter; i++) {
    const float re = buf[i].re;
    const float im = buf[i].im;
    if (kInverse) {
      const float yr = re * cos[i] - im * sin[i];
      const float yi = im * cos[i] + re * sin[i];
      even[i] = -(yr - yi * sigma);
      odd[i] = yi + yr * sigma;
    } else {
      const float yr = im * sin[i] + re * cos[i];
      const float yi = re * sin[i] - im * cos[i];
      even[i] = yr - yi * sigma;
      odd[i] = yi + yr * sigma;
    }
  }
}

// out[2i] = even[i], out[2*quarter-1-2i] = odd[i].
void weave(const float* even, const float* odd, int quarter, float* out) {
  // One array fills the even positions upwards, the other the odd positions downwards. With
  // quarter = 4, even lands on 0, 2, 4, 6 and odd on 7, 5, 3, 1.
  for (int i = 0; i < quarter; i++) {
    out[2 * i] = even[i];
    out[2 * quarter - 1 - 2 * i] = odd[i];
  }
}

}  // namespace

bool Mdct::init(int n, int overlap, int max_shift) {
  // Zero marks the object as unusable, and forward() and inverse() return at once on it. The
  // length is stored again only after every table is built, so a failed init leaves it unusable.
  n_ = 0;
  // Divisibility by 4 << max_shift gives every length a whole quarter. The overlap limit is half
  // the shortest length, which keeps the two windowed edges from crossing: n = 960 with max_shift
  // = 3 has a shortest length of 120 and allows an overlap of up to 60.
  if (max_shift < 0 || max_shift > kMaxShift || n < 4 || n > kMaxLength ||
      n % (4 << max_shift) != 0 || overlap < 4 || overlap % 4 != 0 ||
      overlap > ((n >> max_shift) / 2)) {
    return false;
  }
  // One quarter wave of cosine serves all lengths, read with stride 1 << shift; the sine is the
  // same table read backwards. The extra entry is for the sine at i = 0: with n = 960 and shift =
  // 3 that is trig[30 << 3] = trig[240], the last one.
  std::vector<float> trig(n / 4 + 1);
  for (int k = 0; k <= n / 4; k++) trig[k] = static_cast<float>(std::cos(2 * kPi * k / n));
  for (int shift = 0; shift <= max_shift; shift++) {
    const int length = n >> shift;
    const int quarter = length / 4;
    if (!fft_[shift].init(quarter)) return false;
    // The angle of an eighth of a twiddle step, used directly as a small-angle rotation with its
    // cosine taken as 1. For length 120 it is about 0.0065.
    sigma_[shift] = static_cast<float>(2 * kPi * 0.125f / length);
    cos_[shift].resize(quarter);
    sin_[shift].resize(quarter);
    for (int i = 0; i < quarter; i++) {
      cos_[shift][i] = trig[i << shift];
      sin_[shift][i] = trig[(quarter - i) << shift];
    }
  }
  window_.resize(overlap);
  for (int i = 0; i < overlap; i++) {
    // The squares of window_[i] and window_[overlap - 1 - i] sum to 1, which overlap-add needs
    // when the window is applied in both directions. For overlap 4 the outer pair is about 0.060
    // and 0.998.
    const double s = std::sin(0.5 * kPi * (i + 0.5) / overlap);
    window_[i] = static_cast<float>(std::sin(0.5 * kPi * s * s));
  }
  n_ = n;
  overlap_ = overlap;
  max_shift_ = max_shift;
  return true;
}

void Mdct::forward(const float* in, float* out, int shift) const {
  if (n_ == 0 || shift < 0 || shift > max_shift_ || in == nullptr || out == nullptr) return;
  const auto [length, half, quarter, ov, ov_half] = sizes(shift);
  const int edge = ov / 4;  // complex values that mix two windowed samples
  const float* w = window_.data();
  const float* cos = cos_[shift].data();
  const float* sin = sin_[shift].data();
  const float sigma = sigma_[shift];
  const float scale = 1.0f / quarter;
  const Fft& fft = fft_[shift];

  // Fold the windowed input into quarter complex values.
  alignas(16) float fold_re[Mdct::kMaxLength / 4];
  alignas(16) float fold_im[Mdct::kMaxLength / 4];
  // Each value mixes samples mirrored about the middle of an overlap region: re from the trailing
  // one, im from the leading one. With half = 16 and ov = 8, i = 0 gives re = w[3] * in[20] + w[4]
  // * in[19] and im = w[4] * in[4] - w[3] * in[3].
  for (int i = 0; i < edge; i++) {
    const int a = ov_half + 2 * i;
    const int b = half + ov_half - 1 - 2 * i;
    fold_re[i] = w[ov_half - 1 - 2 * i] * in[a + half] + w[ov_half + 2 * i] * in[b];
    fold_im[i] = w[ov_half + 2 * i] * in[a] - w[ov_half - 1 - 2 * i] * in[b - half];
  }
  // These indices stay within in[ov] to in[half - 1], where the window is flat at 1, so no weight
  // is applied.
  for (int i = edge; i < quarter - edge; i++) {
    fold_re[i] = in[half + ov_half - 1 - 2 * i];
    fold_im[i] = in[ov_half + 2 * i];
  }
  // The regions swap roles here: re now folds the leading overlap and im the trailing one. With
  // half = 16 and ov = 8, i = 6 gives re = w[7] * in[7] - w[0] * in[0] and im = w[7] * in[16] +
  // w[0] * in[23].
  for (int i = std::max(edge, quarter - edge); i < quarter; i++) {
    const int a = ov_half + 2 * i;
    const int b = half + ov_half - 1 - 2 * i;
    const int q = 2 * (i - (quarter - edge));
    fold_re[i] = w[ov - 1 - q] * in[b] - w[q] * in[a - half];
    fold_im[i] = w[ov - 1 - q] * in[a] + w[q] * in[b + half];
  }

  // init() refuses lengths above kMaxLength, so quarter never exceeds the 512 entries of these
  // fixed arrays.
  FftComplex buf[Mdct::kMaxLength / 4];
  int i = 0;
  const V4 sigma4 = _mm_set1_ps(sigma);
  const V4 scale4 = _mm_set1_ps(scale);
  for (; i + 4 <= quarter; i += 4) {
    const V4 re = _mm_load_ps(fold_re + i);
    const V4 im = _mm_load_ps(fold_im + i);
    const V4 c = _mm_loadu_ps(cos + i);
    const V4 s = _mm_loadu_ps(sin + i);
    const V4 yr = _mm_sub_ps(negate(_mm_mul_ps(re, c)), _mm_mul_ps(im, s));
    const V4 yi = _mm_add_ps(negate(_mm_mul_ps(im, c)), _mm_mul_ps(re, s));
    const V4 zr = _mm_mul_ps(_mm_add_ps(yr, _mm_mul_ps(yi, sigma4)), scale4);
    const V4 zi = _mm_mul_ps(_mm_sub_ps(yi, _mm_mul_ps(yr, sigma4)), scale4);
    scatter(zr, zi, fft, i, buf);
  }
  for (; i < quarter; i++) {
    const float yr = -(fold_re[i] * cos[i]) - fold_im[i] * sin[i];
    const float yi = -(fold_im[i] * cos[i]) + fold_re[i] * sin[i];
    buf[fft.slot(i)] = {(yr + yi * sigma) * scale, (yi - yr * sigma) * scale};
  }

  fft.forward(buf);

  alignas(16) float even[Mdct::kMaxLength / 4];
  alignas(16) float odd[Mdct::kMaxLength / 4];
  post_twiddle<false>(buf, cos, sin, sigma, quarter, even, odd);
  weave(even, odd, quarter, out);
}

void Mdct::inverse(const float* in, float* out, int shift) const {
  if (n_ == 0 || shift < 0 || shift > max_shift_ || in == nullptr || out == nullptr) return;
  const auto [length, half, quarter, ov, ov_half] = sizes(shift);
  const float* w = window_.data();
  const float* cos = cos_[shift].data();
  const float* sin = sin_[shift].data();
  const float sigma = sigma_[shift];
  const Fft& fft = fft_[shift];
  const V4 sigma4 = _mm_set1_ps(sigma);

  FftComplex buf[Mdct::kMaxLength / 4];
  int i = 0;
  // Pairs even coefficients from the front with odd ones from the back: with half = 8, i = 0 takes
  // in[0] and in[7], i = 1 takes in[2] and in[5].
  for (; i + 4 <= quarter; i += 4) {
    const V4 a = load_even(in, 2 * i);
    const V4 b = load_backwards(in, half - 1 - 2 * i);
    const V4 c = _mm_loadu_ps(cos + i);
    const V4 s = _mm_loadu_ps(sin + i);
    const V4 yr = _mm_add_ps(negate(_mm_mul_ps(b, c)), _mm_mul_ps(a, s));
    const V4 yi = _mm_sub_ps(negate(_mm_mul_ps(b, s)), _mm_mul_ps(a, c));
    scatter(_mm_sub_ps(yr, _mm_mul_ps(yi, sigma4)), _mm_add_ps(yi, _mm_mul_ps(yr, sigma4)), fft, i,
            buf);
  }
  for (; i < quarter; i++) {
    const float a = in[2 * i];
    const float b = in[half - 1 - 2 * i];
    const float yr = -(b * cos[i]) + a * sin[i];
    const float yi = -(b * sin[i]) - a * cos[i];
    float re;
    float im;
    sigma_rotate(yr, yi, sigma, &re, &im);
    buf[fft.slot(i)] = {re, im};
  }

  fft.inverse(buf);

  alignas(16) float v[Mdct::kMaxLength / 2];
  alignas(16) float even[Mdct::kMaxLength / 4];
  alignas(16) float odd[Mdct::kMaxLength / 4];
  post_twiddle<true>(buf, cos, sin, sigma, quarter, even, odd);
  weave(even, odd, quarter, v);

  // Unfolds the half values of v into half + ov samples. The leading overlap mirrors v with a sign
  // change and the trailing one without, so that adding neighbouring frames cancels the aliasing.
  // With half = 8 and ov = 4, out[0] to out[3] are -w[0]v[1], -w[1]v[0], w[2]v[0], w[3]v[1].
  for (int m = 0; m < ov_half; m++) out[m] = -(w[m] * v[ov_half - 1 - m]);
  for (int m = ov_half; m < ov; m++) out[m] = w[m] * v[m - ov_half];
  // The flat middle, half - ov samples, is copied without a weight; nothing is copied when ov
  // equals half.
  std::copy(v + ov - ov_half, v + half - ov_half, out + ov);
  for (int m = half; m < half + ov_half; m++) out[m] = w[half + ov - 1 - m] * v[m - ov_half];
  // Runs back through v from its last value: with half = 8 and ov = 4, out[10] = w[1]v[7] and
  // out[11] = w[0]v[6].
  for (int m = half + ov_half; m < half + ov; m++)
    out[m] = w[half + ov - 1 - m] * v[length + ov_half - 1 - m];
}

}  // namespace celt081
