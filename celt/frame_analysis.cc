/*
 * Turns one frame of samples into a spectrum, band energies and unit shapes, and picks the block
 * size, folding or MDCT weighting on the way. Both public overloads run the same template and
 * differ only in the pre-emphasis function they hand it. The detector runs before the transform
 * because its verdict sets the block size, while folding and weighting need the normalised shapes
 * and come last. The state links each frame to the one before, so frames must be passed in order
 * and once each.
 */
#include "celt/frame_analysis.h"

#include <algorithm>

#include "celt/band_energy.h"
#include "celt/emphasis.h"
#include "celt/synthesis.h"

namespace celt081 {

namespace {

bool mode_fits(const Mode& mode) {
  return mode.frame_size > 0 && mode.frame_size <= kMaxFrameSize && mode.overlap > 0 &&
         mode.overlap <= kMaxOverlap && mode.mdct.length() == 2 * mode.frame_size &&
         mode.nbShortMdcts > 0 && mode.nbEBands > 0 && mode.nbEBands <= kMaxBands;
}

template <typename Sample>
bool analyse(const Mode& mode, EncoderSignalState& state, const Sample* pcm, FrameAnalysis* out,
             void (*pre_emphasis)(const Sample*, int, float*, float*)) {
  if (pcm == nullptr || out == nullptr || !mode_fits(mode)) return false;
  const int n = mode.frame_size;
  const int overlap = mode.overlap;
  const int length = n + overlap;

  float in[kMaxFrameSize + kMaxOverlap];
  // The window is the saved tail followed by n new samples; its last `overlap` samples, from in +
  // n, become the next frame's tail.
  std::copy(state.in_mem, state.in_mem + overlap, in);
  pre_emphasis(pcm, n, in + overlap, &state.preemph_mem);
  // The memory keeps the samples before any transient gain is applied.
  std::copy(in + n, in + length, state.in_mem);

  // A caller may reuse out from frame to frame, and the paths below set only some of these fields,
  // so stale values are cleared first.
  out->transient = {};
  out->short_blocks = 0;
  out->transient_shift = 0;
  out->transient_time = 0;
  out->mdct_weight = {};
  out->has_fold = true;
  out->folding = {};
  // A mode with a single short MDCT has nothing to switch to, so the detector is skipped and
  // frame_max keeps its value.
  if (mode.nbShortMdcts > 1) {
    out->transient = transient_analysis(in, length, n, &state.frame_max);
    if (out->transient.is_transient) {
      out->short_blocks = mode.nbShortMdcts;
      out->transient_shift = out->transient.shift;
      out->transient_time = out->transient.time;
      if (out->transient_shift > 0)
        attenuate_after_onset(in, length, out->transient_time, out->transient_shift);
    }
  }

  compute_mdcts(mode.mdct, {n, out->short_blocks}, in, out->freq);
  const BandLayout layout = band_layout(mode);
  compute_band_energies(layout, out->freq, out->bandE);
  compute_band_log_energies(layout, out->bandE, out->bandLogE);
  normalise_bands(layout, out->freq, out->bandE, out->X, n);

  // Long blocks decide folding and update its smoothed state. Short blocks leave that state alone,
  // and has_fold stays true; they get the MDCT weighting only if no time-domain attenuation was
  // chosen.
  if (out->short_blocks == 0) {
    out->has_fold = folding_decision(layout, out->X, &state.folding, &out->folding);
  } else if (out->transient_shift == 0) {
    out->mdct_weight = mdct_weight_encode(layout, out->X, n);
  }
  return true;
}

}  // namespace

BandLayout band_layout(const Mode& mode) {
  return {mode.eBands, mode.nbEBands, mode.nbShortMdcts};
}

bool analyse_frame(const Mode& mode, EncoderSignalState& state, const int16_t* pcm,
                   FrameAnalysis* out) {
  return analyse(mode, state, pcm, out, pre_emphasis_int16);
}

bool analyse_frame(const Mode& mode, EncoderSignalState& state, const float* pcm,
                   FrameAnalysis* out) {
  return analyse(mode, state, pcm, out, pre_emphasis_float);
}

}  // namespace celt081
