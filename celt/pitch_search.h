// The concealment's period search: where the end of the synthesis history
// repeats best, found on a half-rate copy of it, first coarsely at quarter
// rate, then at half rate around the two best coarse lags.
#ifndef CELT_PITCH_SEARCH_H_
#define CELT_PITCH_SEARCH_H_

#include "celt/mode.h"

namespace celt081 {

inline constexpr int kMinPeriod = 102;
inline constexpr int kMaxSearchPeriod = kMaxPeriod / 2;

// history: the kMaxPeriod samples before the lost frame. Returns the period,
// kMinPeriod..kMaxSearchPeriod samples (the longest when nothing repeats).
int search_period(const float* history);

}  // namespace celt081

#endif  // CELT_PITCH_SEARCH_H_
