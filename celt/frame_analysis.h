// The encoder's analysis of one frame, up to the normalised spectrum: what
// the bitstream side needs to code the frame (block size and transient
// fields, folding, band energies and the band shapes).
#ifndef CELT_FRAME_ANALYSIS_H_
#define CELT_FRAME_ANALYSIS_H_

#include <cstdint>

#include "celt/folding.h"
#include "celt/mode.h"
#include "celt/transient.h"

namespace celt081 {

inline constexpr int kMaxOverlap = 256;
inline constexpr int kMaxFrameSize = 1024;

// Everything the analysis carries from frame to frame.
struct EncoderSignalState {
  float in_mem[kMaxOverlap] = {};  // last `overlap` pre-emphasised samples
  float preemph_mem = 0;           // last raw input sample
  float frame_max = 0;             // the previous frame's peak (transient detector)
  FoldingState folding;

  void reset() { *this = EncoderSignalState(); }
};

struct FrameAnalysis {
  TransientDecision transient;  // as detected
  int short_blocks = 0;         // 0 or M
  int transient_shift = 0;      // coded only with short blocks
  int transient_time = 0;
  MdctWeight mdct_weight;  // short blocks without transient_shift only
  bool has_fold = true;
  FoldingAnalysis folding;  // set in long-block frames
  float freq[kMaxFrameSize] = {};
  float bandE[kMaxBands] = {};     // unquantised amplitudes
  float bandLogE[kMaxBands] = {};  // and their log2
  float X[kMaxFrameSize] = {};     // the shapes to code, after the MDCT weighting
};

// Returns false (state and out untouched) if the mode is outside what the
// analysis buffers hold. pcm: mode.frame_size samples, int16 or float in
// [-1, 1].
bool analyse_frame(const Mode& mode, EncoderSignalState& state, const int16_t* pcm,
                   FrameAnalysis* out);
bool analyse_frame(const Mode& mode, EncoderSignalState& state, const float* pcm,
                   FrameAnalysis* out);

// The layout of the mode's bands at its full frame size.
BandLayout band_layout(const Mode& mode);

}  // namespace celt081

#endif  // CELT_FRAME_ANALYSIS_H_
