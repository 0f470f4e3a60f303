#include "celt/emphasis.h"

#include <emmintrin.h>

#include <cmath>

namespace celt081 {

namespace {

constexpr float kInt16Scale = 32768.f;

// The original converts an int16 sample to float and back by the same
// scale, which keeps it exact; a float sample only by the way in.
inline float from_int16(int16_t v) { return (v * (1 / kInt16Scale)) * kInt16Scale; }
inline float from_float(float v) { return v * kInt16Scale; }

template <typename Sample, float (*kToInternal)(Sample)>
void pre_emphasis(const Sample* pcm, int n, float* out, float* memory) {
  if (pcm == nullptr || out == nullptr || memory == nullptr) return;
  float previous = *memory;
  for (int j = 0; j < n; j++) {
    const float s = kToInternal(pcm[j]);
    out[j] = s - kEmphasisCoefficient * previous;
    previous = s;
  }
  *memory = previous;
}

inline int16_t to_int16(float d) {
  float t = (d * (1 / kInt16Scale)) * kInt16Scale;
  // Written so that NaN ends at the lower rail, as in the original.
  if (!(t > -32768.f)) t = -32768.f;
  if (!(t < 32767.f)) t = 32767.f;
  return static_cast<int16_t>(std::lrint(t));
}

inline float to_float(float d) { return d * (1 / kInt16Scale); }

template <typename Sample, Sample (*kToOutput)(float)>
void de_emphasis(const float* in, int n, Sample* pcm, float* memory) {
  if (in == nullptr || pcm == nullptr || memory == nullptr) return;
  float d = *memory;
  for (int j = 0; j < n; j++) {
    d = in[j] + kEmphasisCoefficient * d;
    pcm[j] = kToOutput(d);
  }
  *memory = d;
}

// Four samples of to_int16 at once: the same clamps (max and min return the
// bound for NaN, as the scalar comparisons do), rounding half to even.
inline void to_int16_x4(const float* d, int16_t* pcm) {
  const __m128 t = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(d), _mm_set1_ps(-32768.f)), _mm_set1_ps(32767.f));
  const __m128i rounded = _mm_cvtps_epi32(t);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(pcm), _mm_packs_epi32(rounded, rounded));
}

}  // namespace

void pre_emphasis_int16(const int16_t* pcm, int n, float* out, float* memory) {
  pre_emphasis<int16_t, from_int16>(pcm, n, out, memory);
}

void pre_emphasis_float(const float* pcm, int n, float* out, float* memory) {
  pre_emphasis<float, from_float>(pcm, n, out, memory);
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
  de_emphasis<float, to_float>(in, n, pcm, memory);
}

}  // namespace celt081
