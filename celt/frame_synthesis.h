// The decoder's signal path for one frame, from the decoded band shapes and
// energies to PCM: MDCT weighting, denormalisation, pitch prediction,
// inverse MDCTs with the onset gain, overlap-add and de-emphasis.
#ifndef CELT_FRAME_SYNTHESIS_H_
#define CELT_FRAME_SYNTHESIS_H_

#include <cstdint>

#include "celt/frame_analysis.h"
#include "celt/mode.h"

namespace celt081 {

// Everything the synthesis carries from frame to frame.
struct DecoderSignalState {
  float out_mem[kMaxPeriod + kMaxOverlap] = {};  // past output, then the overlap tail
  float deemph_mem = 0;

  void reset() { *this = DecoderSignalState(); }
};

struct SynthesisParams {
  int short_blocks = 0;  // 0 or M
  int transient_time = 0;
  int transient_shift = 0;
  MdctWeight mdct_weight;
  bool has_pitch = false;
  int gain_id = 0;
};

// Before the band shapes are decoded (it reads the memory as it was at the
// end of the previous frame): the MDCT of the pitch source. Returns false
// if the index is out of range (pitch_freq is then zeroed).
bool compute_frame_pitch(const Mode& mode, const DecoderSignalState& state, int pitch_index,
                         float* pitch_freq);

// X: the decoded shapes (mode.frame_size bins; the MDCT weighting changes
// them), bandE: the quantised linear band energies, pitch_freq: from
// compute_frame_pitch (read only when params.has_pitch). Writes
// mode.frame_size samples. Returns false, leaving state untouched, for a
// mode outside what the buffers hold.
bool synthesise(const Mode& mode, DecoderSignalState& state, float* X, const float* bandE,
                const SynthesisParams& params, const float* pitch_freq, int16_t* pcm);
bool synthesise(const Mode& mode, DecoderSignalState& state, float* X, const float* bandE,
                const SynthesisParams& params, const float* pitch_freq, float* pcm);

}  // namespace celt081

#endif  // CELT_FRAME_SYNTHESIS_H_
