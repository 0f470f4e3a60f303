/*
 * Turns a frame's bit budget into per-band shares, in eighths of a bit, with integer arithmetic
 * alone. It bisects for two neighbouring table rows, then for a step between them, and spreads
 * what is left over the bands. Last, each band's share is divided into fine energy bits and a
 * shape budget.
 */
#include "celt/allocation.h"

namespace celt081 {
namespace {

constexpr int kFineOffset = 25;
constexpr int kMaxFineBits = 7;

}  // namespace

void compute_allocation(const Mode& mode, int total, int LM, Allocation* out) {
  Allocation& a = *out;
  const int bands = mode.nbEBands;
  if (LM < 0 || LM > mode.maxLM) LM = mode.maxLM;
  const int M = 1 << LM;
  const int budget = total * 8;

  int lo = 0;
  int hi = mode.nbAllocVectors - 1;
  // Row lo is taken to fit and row hi to exceed the budget, without testing either end. The loop
  // stops at neighbours, so the table needs at least two rows.
  while (hi - lo != 1) {
    const int mid = (lo + hi) >> 1;
    if (mode.alloc_row_total[LM][mid] > budget) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  int bits1[kMaxBands];
  int bits2[kMaxBands];
  int N[kMaxBands];
  for (int i = 0; i < bands; i++) {
    N[i] = M * (mode.eBands[i + 1] - mode.eBands[i]);
    bits1[i] = N[i] * mode.allocVectors[lo][i];
    bits2[i] = N[i] * mode.allocVectors[hi][i];
  }
  a.lo = lo;
  a.hi = hi;

  int step_lo = 0;
  int step_hi = 1 << kBitRes;
  while (step_hi - step_lo != 1) {
    const int mid = (step_lo + step_hi) >> 1;
    int psum = 0;
    for (int i = 0; i < bands; i++) psum += ((8 - mid) * bits1[i] + mid * bits2[i]) >> 3;
    if (psum > budget) {
      step_hi = mid;
    } else {
      step_lo = mid;
    }
  }
  a.interp = step_lo;
  int bits[kMaxBands];
  int psum = 0;
  for (int i = 0; i < bands; i++) {
    bits[i] = ((8 - step_lo) * bits1[i] + step_lo * bits2[i]) >> 3;
    psum += bits[i];
  }

  // Spread the remainder evenly, the odd eighth-bits to the lowest bands.
  int left = budget - psum;
  // With 50 left over 21 bands each gets 2, and the remaining 8 go to bands 0 to 7.
  const int perband = left / bands;
  for (int i = 0; i < bands; i++) bits[i] += perband;
  left -= bands * perband;
  for (int i = 0; i < left; i++) bits[i]++;

  const int logM = log2_frac(static_cast<uint32_t>(M), kBitRes);
  for (int i = 0; i < bands; i++) {
    const int d = N[i] << kBitRes;
    int offset = bits[i] - (kFineOffset - mode.logN[i] - logM) * N[i];
    if (offset < 0) offset = 0;
    // Rounds offset / d to the nearest: d = 64 and offset 100 give 2 with priority 1, offset 70
    // gives 1 with priority 0.
    int fine = (2 * offset + d) / (2 * d);
    a.fine_priority[i] = fine * d >= offset ? 1 : 0;
    // A single bin keeps one bit for its sign: 24 eighths give 2 fine bits and leave 8.
    if (N[i] == 1) fine = (bits[i] >> kBitRes) - 1;
    if (fine > (bits[i] >> kBitRes)) fine = bits[i] >> kBitRes;
    if (fine > kMaxFineBits) fine = kMaxFineBits;
    a.fine_quant[i] = fine;
    bits[i] -= fine << kBitRes;
    if (bits[i] < 0) bits[i] = 0;
    a.pulses[i] = bits[i];
  }
}

}  // namespace celt081
