// Pyramid vector quantisation of one band piece: the encoder's pulse search,
// the decoder's reconstruction, and the spreading rotation both apply so
// that a few pulses do not sound like isolated tones.
#ifndef CELT_VQ_H_
#define CELT_VQ_H_

#include "celt/range_coder.h"

namespace celt081 {

enum class RotationDirection { kEncode, kDecode };

// Rotates x[0..n-1], seen as `stride` consecutive sub-vectors, by an angle
// that shrinks as K grows; does nothing when 2K >= n or stride <= 0. The two
// directions are the original's and are not exact inverses.
void exp_rotation(float* x, int n, RotationDirection direction, int stride, int K);

// Encoder: finds the integer vector iy (sum |iy| = K, K >= 1) that best
// matches the direction of x and codes it. x is rotated in place first when
// spread != 0; with resynth, x is then replaced by the unit-norm codeword as
// the decoder will see it. iy receives the n coded values.
void alg_quant(float* x, int n, int K, int spread, bool resynth, int* iy, RangeEncoder& enc);

// Decoder: reads the vector of K pulses, writes its unit-norm, rotated
// version to x and the coded values to iy.
void alg_unquant(float* x, int n, int K, int spread, int* iy, RangeDecoder& dec);

}  // namespace celt081

#endif  // CELT_VQ_H_
