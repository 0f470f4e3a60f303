/*
 * Rebuilds the samples of one frame from its band shapes and energies. The shapes are unweighted
 * and scaled, the pitch prediction is added, and the inverse transform runs through out_mem before
 * de-emphasis writes the pcm. The pitch spectrum is computed from that same memory, so
 * compute_frame_pitch() must run before synthesise() puts the new frame there. Both overloads
 * share one template and differ in the de-emphasis function.
 */
#include "celt/frame_synthesis.h"

#include <algorithm>

#include "celt/band_energy.h"
#include "celt/emphasis.h"
#include "celt/pitch.h"
#include "celt/synthesis.h"
#include "celt/transient.h"

namespace celt081 {

namespace {

bool mode_fits(const Mode& mode) {
  return mode.frame_size > 0 && mode.frame_size <= kMaxFrameSize && mode.frame_size <= kMaxPeriod &&
         mode.overlap > 0 && mode.overlap <= kMaxOverlap &&
         mode.mdct.length() == 2 * mode.frame_size && mode.nbShortMdcts > 0 && mode.nbEBands > 0 &&
         mode.nbEBands <= kMaxBands;
}

template <typename Sample>
bool synthesise_into(const Mode& mode, DecoderSignalState& state, float* X, const float* bandE,
                     const SynthesisParams& params, const float* pitch_freq, Sample* pcm,
                     void (*de_emphasis)(const float*, int, Sample*, float*)) {
  // All checks come before anything is written, so a refused call leaves the state, X and pcm
  // alone. A null pitch_freq is accepted when the frame has no pitch.
  if (X == nullptr || bandE == nullptr || pcm == nullptr ||
      (params.has_pitch && pitch_freq == nullptr) || !mode_fits(mode)) {
    return false;
  }
  const int n = mode.frame_size;
  const BandLayout layout = band_layout(mode);
  // This changes the caller's X in place, so passing the same X again would apply the weighting
  // twice. It must come before the scaling, which reads X.
  if (params.mdct_weight.shift > 0) mdct_weight_decode(layout, X, n, params.mdct_weight);
  float freq[kMaxFrameSize];
  denormalise_bands(layout, X, bandE, freq, n);
  // The prediction is added to the scaled spectrum, and only to the bins below nbShortMdcts *
  // pitchEnd.
  if (params.has_pitch) {
    add_pitch_prediction(freq, pitch_freq, mode.nbShortMdcts * mode.pitchEnd,
                         pitch_gain(params.gain_id));
  }
  const FrameShape shape = {n, params.short_blocks};
  synthesise_frame(mode.mdct, shape, freq, params.transient_time, params.transient_shift,
                   state.out_mem);
  // Where the finished samples start in out_mem depends on the frame's shape. deemph_mem carries
  // the filter into the next frame.
  de_emphasis(state.out_mem + synthesis_output_offset(shape), n, pcm, &state.deemph_mem);
  return true;
}

}  // namespace

bool compute_frame_pitch(const Mode& mode, const DecoderSignalState& state, int pitch_index,
                         float* pitch_freq) {
  if (pitch_freq == nullptr || !mode_fits(mode)) return false;
  if (compute_pitch_freq(mode.mdct, mode.frame_size, state.out_mem, pitch_index, pitch_freq))
    return true;
  // A refused pitch index leaves a zero spectrum, so adding it changes nothing. The early return
  // above does not write the buffer.
  std::fill(pitch_freq, pitch_freq + mode.frame_size, 0.f);
  return false;
}

bool synthesise(const Mode& mode, DecoderSignalState& state, float* X, const float* bandE,
                const SynthesisParams& params, const float* pitch_freq, int16_t* pcm) {
  return synthesise_into(mode, state, X, bandE, params, pitch_freq, pcm, de_emphasis_int16);
}

bool synthesise(const Mode& mode, DecoderSignalState& state, float* X, const float* bandE,
                const SynthesisParams& params, const float* pitch_freq, float* pcm) {
  return synthesise_into(mode, state, X, bandE, params, pitch_freq, pcm, de_emphasis_float);
}

}  // namespace celt081
