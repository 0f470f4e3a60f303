// The bit allocation: from the bits left after the tf stage to each band's
// shape budget, fine energy bits and finalisation priority. Encoder and
// decoder run it identically.
#ifndef CELT_ALLOCATION_H_
#define CELT_ALLOCATION_H_

#include "celt/mode.h"

namespace celt081 {

struct Allocation {
  int pulses[kMaxBands] = {};  // shape budget per band, 1/8 bit
  int fine_quant[kMaxBands] = {};
  int fine_priority[kMaxBands] = {};
  int lo = 0;  // table rows bracketing the budget
  int hi = 0;
  int interp = 0;  // interpolation step between them, 0..7
};

// total: whole bits available (may be negative for tiny frames); LM: the
// frame's level (M = 1 << LM short blocks).
void compute_allocation(const Mode& mode, int total, int LM, Allocation* out);

}  // namespace celt081

#endif  // CELT_ALLOCATION_H_
