#include "celt/emphasis.h"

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

}  // namespace

void pre_emphasis_int16(const int16_t* pcm, int n, float* out, float* memory) {
  pre_emphasis<int16_t, from_int16>(pcm, n, out, memory);
}

void pre_emphasis_float(const float* pcm, int n, float* out, float* memory) {
  pre_emphasis<float, from_float>(pcm, n, out, memory);
}

void de_emphasis_int16(const float* in, int n, int16_t* pcm, float* memory) {
  de_emphasis<int16_t, to_int16>(in, n, pcm, memory);
}

void de_emphasis_float(const float* in, int n, float* pcm, float* memory) {
  de_emphasis<float, to_float>(in, n, pcm, memory);
}

}  // namespace celt081
