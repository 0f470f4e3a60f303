#include "celt/emphasis.h"

#include <emmintrin.h>

#include <cmath>

namespace celt081 {

namespace {

constexpr float kInt16Scale = 32768.f;

inline int16_t to_int16(float d) {
  // The original scales by 1/32768 and back (exact); NaN ends at the lower
  // rail, as its comparisons are written.
  float t = (d * (1 / kInt16Scale)) * kInt16Scale;
  if (!(t > -32768.f)) t = -32768.f;
  if (!(t < 32767.f)) t = 32767.f;
  return static_cast<int16_t>(std::lrint(t));
}

// Four samples of to_int16 at once: the same clamps (max and min return the
// bound for NaN, as the scalar comparisons do), rounding half to even.
inline void to_int16_x4(const float* d, int16_t* pcm) {
  const __m128 t =
      _mm_min_ps(_mm_max_ps(_mm_loadu_ps(d), _mm_set1_ps(-32768.f)), _mm_set1_ps(32767.f));
  const __m128i rounded = _mm_cvtps_epi32(t);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(pcm), _mm_packs_epi32(rounded, rounded));
}

// Four int16 samples as floats.
inline __m128 load_int16_x4(const int16_t* pcm) {
  const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pcm));
  return _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16));
}

}  // namespace

void pre_emphasis_int16(const int16_t* pcm, int n, float* out, float* memory) {
  if (pcm == nullptr || out == nullptr || memory == nullptr || n <= 0) return;
  // The original converts a sample to float and back through the same
  // power-of-two scale, which is exact: the value itself. There is no
  // recursion, so four outputs at a time, each rounded as one alone.
  out[0] = static_cast<float>(pcm[0]) - kEmphasisCoefficient * *memory;
  const __m128 coefficient = _mm_set1_ps(kEmphasisCoefficient);
  int j = 1;
  for (; j + 4 <= n; j += 4) {
    _mm_storeu_ps(out + j, _mm_sub_ps(load_int16_x4(pcm + j),
                                      _mm_mul_ps(coefficient, load_int16_x4(pcm + j - 1))));
  }
  for (; j < n; j++)
    out[j] = static_cast<float>(pcm[j]) - kEmphasisCoefficient * static_cast<float>(pcm[j - 1]);
  *memory = static_cast<float>(pcm[n - 1]);
}

void pre_emphasis_float(const float* pcm, int n, float* out, float* memory) {
  if (pcm == nullptr || out == nullptr || memory == nullptr) return;
  float previous = *memory;
  for (int j = 0; j < n; j++) {
    const float s = pcm[j] * kInt16Scale;
    out[j] = s - kEmphasisCoefficient * previous;
    previous = s;
  }
  *memory = previous;
}

void de_emphasis_int16(const float* in, int n, int16_t* pcm, float* memory) {
  if (in == nullptr || pcm == nullptr || memory == nullptr) return;
  // The recursion is serial; the clipping and rounding after it are not.
  constexpr int kChunk = 64;
  float d[kChunk];
  float previous = *memory;
  for (int start = 0; start < n; start += kChunk) {
    const int count = n - start < kChunk ? n - start : kChunk;
    for (int j = 0; j < count; j++) {
      previous = in[start + j] + kEmphasisCoefficient * previous;
      d[j] = previous;
    }
    int j = 0;
    for (; j + 4 <= count; j += 4) to_int16_x4(d + j, pcm + start + j);
    for (; j < count; j++) pcm[start + j] = to_int16(d[j]);
  }
  *memory = previous;
}

void de_emphasis_float(const float* in, int n, float* pcm, float* memory) {
  if (in == nullptr || pcm == nullptr || memory == nullptr) return;
  float d = *memory;
  for (int j = 0; j < n; j++) {
    d = in[j] + kEmphasisCoefficient * d;
    pcm[j] = d * (1 / kInt16Scale);
  }
  *memory = d;
}

}  // namespace celt081
