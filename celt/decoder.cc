/*
 * Turns one packet into PCM, or conceals a lost one, carrying band energies, signal history and
 * loss state from frame to frame. Both public decode overloads end in decode_frame, which passes a
 * single range decoder from stage to stage: each read starts where the previous one stopped, so
 * the stages cannot be reordered. The energies in oldBandE_ are built up in steps between those
 * reads, then converted and handed with X_ to the synthesis. The trace helpers copy out
 * intermediate values and return at once when trace is null.
 */
#include "celt/decoder.h"

#include <algorithm>
#include <iterator>

#include "celt/allocation.h"
#include "celt/bands.h"
#include "celt/celt.h"
#include "celt/quant_energy.h"
#include "celt/side_info.h"
#include "celt/tf.h"

namespace celt081 {
namespace {

// The frame's LM: the level whose short blocks add up to frame_size.
int frame_lm(const Mode& mode, int frame_size) {
  // With a shortMdctSize of 120 and a frame_size of 960 the match is LM 3, since 120 << 3 is 960.
  // A size that no level reaches gives -1.
  for (int LM = 0; LM <= mode.maxLM; LM++) {
    if (mode.shortMdctSize << LM == frame_size) return LM;
  }
  return -1;
}

// What the frame trace records at each step of a decode: the fields it read
// and the range decoder's position after them.
void trace_frame_start(FrameTrace* trace, int len, const float* oldBandE, int bands) {
  if (trace == nullptr) return;
  trace->clear();
  trace->set("len", len);
  // Has to be taken before the coarse energies are decoded, because that step works on the same
  // array.
  trace->set_floats("oldBandE_prev", oldBandE, bands);
}

void trace_side_info(FrameTrace* trace, const FrameSideInfo& side, int short_blocks, int tell_flags,
                     int tell) {
  if (trace == nullptr) return;
  trace->set("flag_bits", side.flag_bits);
  trace->set("intra_ener", side.intra_ener);
  trace->set("has_pitch", side.has_pitch);
  trace->set("isTransient", side.isTransient);
  trace->set("has_fold", side.has_fold);
  trace->set("shortBlocks", short_blocks);
  trace->set("tell_flags", tell_flags);
  trace->set("transient_shift", side.transient_shift);
  trace->set("transient_time", side.transient_time);
  trace->set("mdct_weight_shift", side.mdct_weight_shift);
  trace->set("mdct_weight_pos", side.mdct_weight_pos);
  trace->set("pitch_index", side.pitch_index);
  trace->set("gain_id", side.gain_id);
  trace->set("tell_header", tell);
}

void trace_coarse_energy(FrameTrace* trace, int budget, const FrameSideInfo& side,
                         const int* budget_exceeded, const float* oldBandE, int bands, int tell) {
  if (trace == nullptr) return;
  trace->set("budget", budget);
  // side.qi is recorded here and not with the side information because unquant_coarse_energy fills
  // it. Only the first bands entries of these kMaxBands arrays are recorded.
  trace->set_array("qi", side.qi, bands);
  trace->set_array("qi_budget_exceeded", budget_exceeded, bands);
  trace->set_floats("oldBandE_coarse", oldBandE, bands);
  trace->set("tell_coarse", tell);
}

void trace_tf(FrameTrace* trace, const TfDecisions& tf, const int* tf_res, int bands, int tell) {
  if (trace == nullptr) return;
  trace->set("tf_coded", tf.coded);
  trace->set_array("tf_res_coded", tf.raw, bands);
  trace->set("tf_select", tf.tf_select);
  trace->set_array("tf_res", tf_res, bands);
  trace->set("tell_tf", tell);
}

void trace_fine_energy(FrameTrace* trace, int bits, const Allocation& alloc, const int* fine_q2,
                       const float* oldBandE, int bands, int tell) {
  if (trace == nullptr) return;
  trace->set("bits", bits);
  trace->set("alloc_lo", alloc.lo);
  trace->set("alloc_hi", alloc.hi);
  trace->set("alloc_interp", alloc.interp);
  trace->set_array("pulses", alloc.pulses, bands);
  trace->set_array("fine_quant", alloc.fine_quant, bands);
  trace->set_array("fine_priority", alloc.fine_priority, bands);
  trace->set_array("fine_q2", fine_q2, bands);
  trace->set_floats("oldBandE_fine", oldBandE, bands);
  trace->set("tell_fine", tell);
}

void trace_bands(FrameTrace* trace, const RangeDecoder& dec) {
  if (trace == nullptr) return;
  trace->set("tell_bands", dec.tell());
  trace->set("tell_bands_frac", dec.tell_frac());
}

SynthesisParams synthesis_params(const FrameSideInfo& side, int short_blocks) {
  SynthesisParams params;
  params.short_blocks = short_blocks;
  params.transient_time = side.transient_time;
  params.transient_shift = side.transient_shift;
  params.mdct_weight = {side.mdct_weight_shift, side.mdct_weight_pos};
  params.has_pitch = side.has_pitch != 0;
  params.gain_id = side.gain_id;
  return params;
}

}  // namespace

// The scratch arrays X_ and pitch_freq_ are left alone. pitch_freq_ may hold an older frame's
// values at any time, and has_pitch tells the synthesis whether this frame computed it.
void Decoder::reset() {
  for (float& e : oldBandE_) e = 0;
  signal_.reset();
  loss_.reset();
}

void Decoder::copy_state_from(const Decoder& other) {
  std::copy(std::begin(other.oldBandE_), std::end(other.oldBandE_), oldBandE_);
  signal_ = other.signal_;
  loss_ = other.loss_;
}

int Decoder::decode(const unsigned char* data, int len, int16_t* pcm, int frame_size,
                    FrameTrace* trace) {
  return decode_frame(data, len, pcm, frame_size, trace);
}

int Decoder::decode(const unsigned char* data, int len, float* pcm, int frame_size,
                    FrameTrace* trace) {
  return decode_frame(data, len, pcm, frame_size, trace);
}

// The sample type matters only where pcm is written, in conceal_frame and synthesise; all the
// parsing before that is the same for both.
template <typename Sample>
int Decoder::decode_frame(const unsigned char* data, int len, Sample* pcm, int frame_size,
                          FrameTrace* trace) {
  if (pcm == nullptr) return CELT_BAD_ARG;
  // Only frames of the mode's own size: the synthesis is laid out for it.
  // (The original takes any other size of a lost frame as 1920 samples.)
  if (frame_size != mode_.frame_size || frame_lm(mode_, frame_size) != mode_.maxLM) {
    return CELT_BAD_ARG;
  }
  // Tested before len, so a lost frame may come with any length. The trace is cleared so that it
  // does not keep the fields of the frame before. Concealment advances signal_ and loss_ but is
  // not given oldBandE_.
  if (data == nullptr) {
    if (trace != nullptr) trace->clear();
    return conceal_frame(mode_, loss_, signal_, pcm) ? CELT_OK : CELT_INTERNAL_ERROR;
  }
  // An empty frame has not even the flags; the original aborts on it.
  if (len < 1 || len > kMaxFrameBytes) return CELT_CORRUPTED_DATA;
  const int LM = mode_.maxLM;
  const int bands = mode_.nbEBands;

  RangeDecoder dec;
  dec.init(data, len);
  trace_frame_start(trace, len, oldBandE_, bands);

  FrameSideInfo side;
  int tell_flags = 0;
  decode_side_info(dec, FrameShape{frame_size, mode_.overlap, 1 << LM}, &side, &tell_flags);
  // Zero stands for a frame without short blocks; a transient frame at LM 3 has 8.
  const int short_blocks = side.isTransient ? 1 << LM : 0;
  trace_side_info(trace, side, short_blocks, tell_flags, dec.tell());

  // Half of the frame's 8 * len bits, less 8: 392 for 100 bytes, 0 for two bytes and -4 for a
  // single one.
  const int budget = 4 * len - 8;
  int budget_exceeded[kMaxBands];
  unquant_coarse_energy(mode_, oldBandE_, budget, side.intra_ener != 0, dec, side.qi,
                        budget_exceeded);
  trace_coarse_energy(trace, budget, side, budget_exceeded, oldBandE_, bands, dec.tell());

  TfDecisions tf;
  int tf_res[kMaxBands];
  tf_decode(bands, side.isTransient != 0, LM, len, dec, &tf, tf_res);
  trace_tf(trace, tf, tf_res, bands, dec.tell());

  // What is left after the header, coarse energies and tf data, less one: 100 bytes with tell at
  // 150 leave 649. compute_allocation does not read from dec, it works from this number, the mode
  // and LM, so a tell that is off by one bit here can change the split and every later read.
  const int bits = 8 * len - dec.tell() - 1;
  Allocation alloc;
  compute_allocation(mode_, bits, LM, &alloc);
  int fine_q2[kMaxBands];
  unquant_fine_energy(mode_, oldBandE_, alloc.fine_quant, dec, fine_q2);
  trace_fine_energy(trace, bits, alloc, fine_q2, oldBandE_, bands, dec.tell());

  // Needs signal_ as the previous frame left it, so it must run before synthesise. It reads
  // nothing from dec.
  if (side.has_pitch) compute_frame_pitch(mode_, signal_, side.pitch_index, pitch_freq_);

  const BandFrame band_frame{LM, short_blocks, side.has_fold != 0, alloc.pulses, tf_res, 8 * len};
  quant_all_bands_decode(mode_, band_frame, X_, dec, trace);

  trace_bands(trace, dec);
  // Measured again because the band decoding has moved tell; this time no bit is held back.
  const int bits_left = 8 * len - dec.tell();
  int finalise[2 * kMaxBands][3];
  const int finalise_count = unquant_energy_finalise(mode_, oldBandE_, alloc.fine_quant,
                                                     alloc.fine_priority, bits_left, dec, finalise);
  if (trace != nullptr) {
    trace->set("finalise_bits_left", bits_left);
    // Only the first finalise_count rows are filled, three ints each, so 4 rows are recorded as 12
    // values.
    trace->set_array("finalise", &finalise[0][0], 3 * finalise_count);
    trace->set_floats("oldBandE_finalise", oldBandE_, bands);
  }
  float bandE[kMaxBands];
  energy_to_linear_and_floor(mode_, oldBandE_, bandE);
  if (trace != nullptr) {
    trace->set_floats("bandE", bandE, bands);
    // No later step is given oldBandE_, so these are the values the next frame's coarse energies
    // start from.
    trace->set_floats("oldBandE", oldBandE_, bands);
    trace->set("tell_final", dec.tell());
  }

  if (!synthesise(mode_, signal_, X_, bandE, synthesis_params(side, short_blocks), pitch_freq_,
                  pcm)) {
    return CELT_INTERNAL_ERROR;
  }
  // Clearing the count is enough: at zero, conceal_frame finds period and lpc afresh and starts
  // again without a fade.
  loss_.loss_count = 0;
  if (trace != nullptr) trace->set("ret", CELT_OK);
  return CELT_OK;
}

}  // namespace celt081
