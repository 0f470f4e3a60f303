// The PVQ codebook: an integer vector of n values with K pulses (sum of
// magnitudes) and its index among all V(n, K) such vectors.
//
// Stable interface: pvq_fits_in32, pvq_size, encode_pulses, decode_pulses.
// Callers only pass (n, K) pairs the bits cache allows (pvq_fits_in32 true);
// anything else is refused (encode writes nothing, decode gives zeros).
#ifndef CELT_CWRS_H_
#define CELT_CWRS_H_

#include <cstdint>

#include "celt/range_coder.h"

namespace celt081 {

// Largest pulse count the cache can ask for (get_pulses(39)).
inline constexpr int kMaxPulses = 128;

// Whether V(n, K) < 2^32 may be assumed (the cache's limit).
bool pvq_fits_in32(int n, int K);
// V(n, K); 0 if it does not fit in 32 bits or the arguments are invalid.
uint32_t pvq_size(int n, int K);

// iy: n values with sum |iy| = K, 2 <= n, 0 <= K <= kMaxPulses.
void encode_pulses(const int* iy, int n, int K, RangeEncoder& enc);
// Writes n values to iy.
void decode_pulses(int* iy, int n, int K, RangeDecoder& dec);

}  // namespace celt081

#endif  // CELT_CWRS_H_
