// Transients: the encoder's detector, the time-domain gain that flattens an
// onset before the short MDCTs (and its inverse in the decoder), and the
// per-block MDCT weighting used for short blocks without that gain.
#ifndef CELT_TRANSIENT_H_
#define CELT_TRANSIENT_H_

#include "celt/band_energy.h"

namespace celt081 {

// The only time-domain gain the encoder uses: 2^3.
inline constexpr int kTransientShift = 3;
// Length of the ramp that leads into the gain step.
inline constexpr int kTransientRampLength = 16;

struct TransientDecision {
  bool is_transient = false;
  int shift = 0;  // kTransientShift when the onset gets the time-domain gain
  int time = -1;  // onset position in the analysis buffer, -1 if none
  float ratio = 0;
};

// Looks for a sudden onset in the analysis buffer in[0..length-1]
// (frame_size new samples plus the overlap). *frame_max carries the previous
// frame's peak and is updated with this frame's peak of in[0..frame_size-1].
TransientDecision transient_analysis(const float* in, int length, int frame_size, float* frame_max);

// Encoder: divides in[time-16 .. time-1] by the rising ramp and everything
// from `time` to the end by 2^shift.
void attenuate_after_onset(float* in, int length, int time, int shift);
// Decoder: the inverse gain on the synthesised block y[0..length-1]; any
// time in 0..length-1 is accepted (ramp positions below 0 are skipped).
void amplify_after_onset(float* y, int length, int time, int shift);

struct MdctWeight {
  int shift = 0;  // 0 (none), 1 or 2
  int pos = 0;    // the last short block that keeps its level in the encoder
};

// Encoder, short blocks without the time-domain gain: compares the levels of
// the short blocks in X (interleaved, layout.M blocks, frame_bins bins) and,
// when a block is much louder than the one before, scales the later blocks
// down. Returns the weighting, which is coded.
MdctWeight mdct_weight_encode(const BandLayout& layout, float* X, int frame_bins);
// Decoder: scales the blocks up to weight.pos down and renormalises every band.
void mdct_weight_decode(const BandLayout& layout, float* X, int frame_bins, MdctWeight weight);

}  // namespace celt081

#endif  // CELT_TRANSIENT_H_
