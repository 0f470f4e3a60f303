// Coarse energy steps with a Laplace-shaped distribution: value 0 in
// [0, start), then +k and -k in pairs of intervals that shrink by decay/16384
// per step, out of a total of 32768.
#ifndef CELT_LAPLACE_H_
#define CELT_LAPLACE_H_

#include "celt/mode.h"
#include "celt/range_coder.h"

namespace celt081 {

// Codes value, clamped to the largest magnitude the model has; returns the
// value actually coded.
int laplace_encode(RangeEncoder& enc, int value, const LaplaceModel& model);
int laplace_decode(RangeDecoder& dec, const LaplaceModel& model);

}  // namespace celt081

#endif  // CELT_LAPLACE_H_
