// Pre-emphasis of the encoder's input and de-emphasis of the decoder's output.
//
// Everything inside the codec is in int16 units (a float 1.0 is one LSB);
// the float entry points scale by 32768 on the way in and out.
#ifndef CELT_EMPHASIS_H_
#define CELT_EMPHASIS_H_

#include <cstdint>

namespace celt081 {

inline constexpr float kEmphasisCoefficient = 0.8f;

// out[j] = s[j] - 0.8 * s[j-1] for the n input samples, s[-1] = *memory;
// afterwards *memory holds the last input sample.
void pre_emphasis_int16(const int16_t* pcm, int n, float* out, float* memory);
void pre_emphasis_float(const float* pcm, int n, float* out, float* memory);

// d[j] = in[j] + 0.8 * d[j-1], d[-1] = *memory; *memory keeps the last,
// unclipped d. The int16 output is clipped and rounded half to even; the
// float output is d / 32768.
void de_emphasis_int16(const float* in, int n, int16_t* pcm, float* memory);
void de_emphasis_float(const float* in, int n, float* pcm, float* memory);

}  // namespace celt081

#endif  // CELT_EMPHASIS_H_
