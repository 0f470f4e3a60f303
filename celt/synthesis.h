// The frame's transforms: the encoder's analysis MDCTs of its 600-sample
// buffer, and the decoder's inverse MDCTs with overlap-add into the
// synthesis memory.
#ifndef CELT_SYNTHESIS_H_
#define CELT_SYNTHESIS_H_

#include "celt/mdct.h"
#include "celt/mode.h"

namespace celt081 {

struct FrameShape {
  int frame_size;    // N, samples per frame (half the long MDCT)
  int short_blocks;  // 0 for one long MDCT, otherwise the number of short ones
};

// Size of the synthesis memory for an MDCT set-up: kMaxPeriod samples of
// past output (the longest pitch lag), then the overlap tail of the last
// block.
inline int synthesis_memory_size(const Mdct& mdct) {
  return kMaxPeriod + mdct.overlap();
}

// freq[0..N-1] from in[0..N+overlap-1]. With short blocks, coefficient j of
// block b lands at freq[j*short_blocks + b].
void compute_mdcts(const Mdct& mdct, FrameShape shape, const float* in, float* freq);

// Shifts out_mem (synthesis_memory_size floats) by N, runs the inverse
// MDCT(s) of freq, applies the onset gain when transient_shift > 0 and
// overlap-adds the result. The frame's output before de-emphasis is then
// out_mem[kMaxPeriod - N .. kMaxPeriod - 1].
void synthesise_frame(const Mdct& mdct, FrameShape shape, const float* freq, int transient_time,
                      int transient_shift, float* out_mem);

// Start of the frame's finished output inside out_mem.
inline int synthesis_output_offset(FrameShape shape) {
  return kMaxPeriod - shape.frame_size;
}

}  // namespace celt081

#endif  // CELT_SYNTHESIS_H_
