// Integer helpers of the bit budget: the rounded-up log2, and the mapping
// between a band's budget in eighth-bits and its pseudo-pulse index q.
//
// Stable interface: log2_frac, get_pulses, bits2pulses, pulses2bits,
// kMaxPseudo, kBitRes.
#ifndef CELT_RATE_H_
#define CELT_RATE_H_

#include <cstdint>

namespace celt081 {

inline constexpr int kBitRes = 3;      // budgets are in 1/8 bit
inline constexpr int kMaxPseudo = 40;  // entries per bits-cache row

// log2(val) rounded up conservatively, with frac fractional bits; val >= 1.
int log2_frac(uint32_t val, int frac);

// The pulse count of pseudo-pulse index q (0..kMaxPseudo-1).
inline int get_pulses(int q) {
  return q < 8 ? q : (8 + (q & 7)) << ((q >> 3) - 1);
}

// cache: a kMaxPseudo-entry row of the bits cache. The q whose cost is
// nearest to bits (the lower one on a tie); 0 for bits <= 0.
int bits2pulses(const int16_t* cache, int bits);
inline int pulses2bits(const int16_t* cache, int q) {
  return q == 0 ? 0 : cache[q];
}

}  // namespace celt081

#endif  // CELT_RATE_H_
