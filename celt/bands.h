// Coding of the normalised band shapes, band by band: the budget each band
// gets, the time/frequency reorganisation of its coefficients, the recursive
// split into halves with a coded gain angle, and the PVQ leaves, with empty
// bands filled by folding the already-coded spectrum below them.
#ifndef CELT_BANDS_H_
#define CELT_BANDS_H_

#include "celt/frame_trace.h"
#include "celt/mode.h"
#include "celt/range_coder.h"

namespace celt081 {

struct BandFrame {
  int LM = 0;            // log2 of the short MDCTs per frame
  int short_blocks = 0;  // 0 (one long MDCT) or 1 << LM
  bool has_fold = true;
  const int* pulses = nullptr;  // per-band budget targets, 1/8 bit
  const int* tf_res = nullptr;  // per-band tf change
  int total_bits = 0;           // 8 * frame length in bytes
};

// Decodes the unit-norm shape of every band into X (M * eBands[nbEBands]
// bins; bins above them up to frame_size are set to 0).
void quant_all_bands_decode(const Mode& mode, const BandFrame& frame, float* X, RangeDecoder& dec,
                            FrameTrace* trace = nullptr);

// Codes the shapes of X (normalised per band), which it uses as scratch.
// With resynth, X ends as the decoder will see it (needed only to run a
// decoder's synthesis in the encoder).
void quant_all_bands_encode(const Mode& mode, const BandFrame& frame, float* X, bool resynth,
                            RangeEncoder& enc, FrameTrace* trace = nullptr);

// bitexact_cos(x) for x in 0..16384: 32768 * cos(pi/2 * x / 16384) with the
// original's integer rounding (the gains of a split's two halves).
int bitexact_cos(int x);

}  // namespace celt081

#endif  // CELT_BANDS_H_
