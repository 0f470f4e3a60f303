#include "celt/vq.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>

#include "celt/cwrs.h"

namespace celt081 {

namespace {

constexpr double kHalfPi = 1.57079632679489661923;

// One sweep forward and one back over v[0..n-1], rotating each pair
// (v[j], v[j+distance]) by (c, s).
void rotate_pairs(float* v, int n, int distance, float c, float s) {
  for (int j = 0; j < n - distance; j++) {
    const float p = v[j];
    const float r = v[j + distance];
    v[j + distance] = c * r + s * p;
    v[j] = c * p - s * r;
  }
  for (int j = n - 2 * distance - 1; j >= 0; j--) {
    const float p = v[j];
    const float r = v[j + distance];
    v[j + distance] = c * r + s * p;
    v[j] = c * p - s * r;
  }
}

// x[j] = iy[j] / |iy|, then the rotation the encoder undid.
void normalise_codeword(float* x, const int* iy, int n, float energy, int K, int spread) {
  if (!(energy > 0)) {  // a codeword the codebook refused: nothing to scale
    for (int j = 0; j < n; j++) x[j] = 0;
    return;
  }
  const float g = 1.f / static_cast<float>(std::sqrt(static_cast<double>(energy)));
  const __m128 g4 = _mm_set1_ps(g);
  int j = 0;
  for (; j + 4 <= n; j += 4) {
    const __m128i pulses = _mm_loadu_si128(reinterpret_cast<const __m128i*>(iy + j));
    _mm_storeu_ps(x + j, _mm_mul_ps(g4, _mm_cvtepi32_ps(pulses)));
  }
  for (; j < n; j++) x[j] = g * static_cast<float>(iy[j]);
  if (spread != 0) exp_rotation(x, n, RotationDirection::kDecode, spread, K);
}

// The best pulse position so far: the largest num / den, compared without
// a division.
struct Candidate {
  float num = -1e15f;
  float den = 0;
  int index = 0;

  void offer(float candidate_num, float candidate_den, int j) {
    if (den * candidate_num > candidate_den * num) {
      den = candidate_den;
      num = candidate_num;
      index = j;
    }
  }
};

// The start of a search for many pulses: the projection of x (its
// magnitudes) onto the pyramid, scaled to K - 1 pulses, so that the greedy
// search only places the last few. Fills iy, y (twice the pulses, as the
// search keeps them), xy and yy; returns the pulses placed.
int project_onto_pyramid(float* x, int n, int K, int* iy, float* y, float* xy, float* yy) {
  float sum = 0;
  for (int j = 0; j < n; j++) sum = sum + x[j];
  if (!(sum > 1e-15f)) {
    x[0] = 1;
    for (int j = 1; j < n; j++) x[j] = 0;
    sum = 1;
  }
  const float r = static_cast<float>(K - 1) * (1.f / sum);
  int left = K;
  for (int j = 0; j < n; j++) {
    const float pulses = std::floor(r * x[j]);
    // Only a non-finite input can give a value outside 0..left.
    iy[j] = pulses >= 0 && pulses <= static_cast<float>(left) ? static_cast<int>(pulses) : 0;
    y[j] = static_cast<float>(iy[j]);
    *yy = *yy + y[j] * y[j];
    *xy = *xy + x[j] * y[j];
    y[j] = 2 * y[j];
    left -= iy[j];
  }
  return K - left;
}

// Where `p` more pulses raise the correlation most against the energy
// (`yy` already counts them). Four candidates are scored at once; only a
// group where one of them beats the best so far is walked one by one, so
// the choice (the first of equals) is the one-by-one search's.
Candidate best_position(const float* x, const float* y, int n, float xy, float yy, float p) {
  Candidate best;
  int j = 0;
  const __m128 xy4 = _mm_set1_ps(xy);
  const __m128 yy4 = _mm_set1_ps(yy);
  const __m128 p4 = _mm_set1_ps(p);
  for (; j + 4 <= n; j += 4) {
    const __m128 rxy = _mm_add_ps(xy4, _mm_mul_ps(p4, _mm_loadu_ps(x + j)));
    const __m128 ryy = _mm_add_ps(yy4, _mm_mul_ps(p4, _mm_loadu_ps(y + j)));
    const __m128 num = _mm_mul_ps(rxy, rxy);
    const __m128 beats = _mm_cmpgt_ps(_mm_mul_ps(_mm_set1_ps(best.den), num),
                                      _mm_mul_ps(ryy, _mm_set1_ps(best.num)));
    if (_mm_movemask_ps(beats) == 0) continue;
    alignas(16) float nums[4];
    alignas(16) float dens[4];
    _mm_store_ps(nums, num);
    _mm_store_ps(dens, ryy);
    for (int k = 0; k < 4; k++) best.offer(nums[k], dens[k], j + k);
  }
  for (; j < n; j++) {
    const float rxy = xy + p * x[j];
    best.offer(rxy * rxy, yy + p * y[j], j);
  }
  return best;
}

}  // namespace

void exp_rotation(float* x, int n, RotationDirection direction, int stride, int K) {
  if (x == nullptr || stride <= 0 || n <= 0 || 2 * K >= n) return;
  const float gain = static_cast<float>(n) / static_cast<float>(n + 10 * K);
  const float theta = 0.5f * (gain * gain);
  const float c = static_cast<float>(std::cos(kHalfPi * theta));
  const float s = static_cast<float>(std::cos(kHalfPi * (1.0f - theta)));
  int stride2 = 0;
  if (n >= 8 * stride) {
    stride2 = 1;
    while ((stride2 * stride2 + stride2) * stride + (stride >> 2) < n) stride2++;
  }
  const int sub_length = n / stride;
  for (int k = 0; k < stride; k++) {
    float* v = x + k * sub_length;
    if (direction == RotationDirection::kDecode) {
      if (stride2 != 0) rotate_pairs(v, sub_length, stride2, s, c);
      rotate_pairs(v, sub_length, 1, c, s);
    } else {
      rotate_pairs(v, sub_length, 1, c, -s);
      if (stride2 != 0) rotate_pairs(v, sub_length, stride2, s, -c);
    }
  }
}

void alg_quant(float* x, int n, int K, int spread, bool resynth, int* iy, RangeEncoder& enc) {
  constexpr int kMaxN = 1024;
  if (x == nullptr || iy == nullptr || n < 2 || n > kMaxN || K < 1 || K > kMaxPulses) return;
  if (!pvq_fits_in32(n, K)) {
    // Only an oversized budget asks for a codebook beyond 32 bits: nothing
    // is coded, and the decoder rebuilds zeros, so the encoder does too.
    std::fill(iy, iy + n, 0);
    if (resynth) std::fill(x, x + n, 0.f);
    return;
  }
  if (spread != 0) exp_rotation(x, n, RotationDirection::kEncode, spread, K);

  bool negative[kMaxN];
  float y[kMaxN];
  for (int j = 0; j < n; j++) {
    negative[j] = !(x[j] > 0);
    if (negative[j]) x[j] = -x[j];
    iy[j] = 0;
    y[j] = 0;
  }

  float xy = 0;
  float yy = 0;
  int left = K;
  if (K > (n >> 1)) left -= project_onto_pyramid(x, n, K, iy, y, &xy, &yy);

  while (left > 0) {
    int step = (left * (512 / n)) >> 9;
    if (step < 1) step = 1;
    const float p = static_cast<float>(step);
    yy = yy + p * p;
    const Candidate best = best_position(x, y, n, xy, yy, p);
    xy = xy + p * x[best.index];
    yy = yy + p * y[best.index];
    y[best.index] = y[best.index] + 2 * p;
    iy[best.index] += step;
    left -= step;
  }

  for (int j = 0; j < n; j++) {
    if (negative[j]) {
      x[j] = -x[j];
      iy[j] = -iy[j];
    }
  }
  encode_pulses(iy, n, K, enc);
  if (resynth) normalise_codeword(x, iy, n, yy, K, spread);
}

void alg_unquant(float* x, int n, int K, int spread, int* iy, RangeDecoder& dec) {
  if (x == nullptr || iy == nullptr || n < 2 || K < 1 || K > kMaxPulses) return;
  decode_pulses(iy, n, K, dec);
  float energy = 0;
  for (int j = 0; j < n; j++)
    energy = energy + static_cast<float>(iy[j]) * static_cast<float>(iy[j]);
  normalise_codeword(x, iy, n, energy, K, spread);
}

}  // namespace celt081
