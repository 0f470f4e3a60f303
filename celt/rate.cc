/*
 * Rounds base-2 logarithms up and bisects a cost row using integers only, so the results do not
 * hang on floating-point behaviour.
 */
#include "celt/rate.h"

#include "celt/range_coder.h"

namespace celt081 {

int log2_frac(uint32_t val, int frac) {
  if (val == 0 || frac < 0 || frac > 8) return 0;
  int l = ilog(val);
  if ((val & (val - 1)) == 0) return (l - 1) << frac;
  if (l > 16) {
    const int shift = l - 16;
    val = (val >> shift) + (((val & ((1u << shift) - 1)) + (1u << shift) - 1) >> shift);
  } else {
    val <<= 16 - l;
  }
  l = (l - 1) << frac;
  for (int current = frac; current >= 0; current--) {
    // Squaring doubles the logarithm, so each pass settles the next fraction bit; halving first
    // keeps the square within 32 bits. For val = 3 and frac = 3, l goes from 8 to 12, and the
    // leftover above 0x8000 makes it 13 (exact: 12.68).
    const uint32_t b = val >> 16;
    l += static_cast<int>(b << current);
    val = (val + b) >> b;
    val = (val * val + 0x7FFF) >> 15;
  }
  return l + (val > 0x8000 ? 1 : 0);
}

int bits2pulses(const int16_t* cache, int bits) {
  if (cache == nullptr) return 0;
  int lo = 0;
  int hi = kMaxPseudo - 1;
  // Six halvings shrink the 39 steps between the end indices to at most one, provided the row
  // ascends.
  for (int step = 0; step < 6; step++) {
    const int mid = (lo + hi) >> 1;
    if (cache[mid] >= bits) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  return bits - cache[lo] <= cache[hi] - bits ? lo : hi;
}

}  // namespace celt081
