#include "celt/encoder.h"

#include <cmath>

#include "celt/allocation.h"
#include "celt/bands.h"
#include "celt/celt.h"
#include "celt/quant_energy.h"
#include "celt/side_info.h"
#include "celt/tf.h"

namespace celt081 {
namespace {

// A frame whose energies moved this much (sum of squared log2 steps) makes
// the next frame intra: after such a jump, prediction from the previous
// frame gains little, and an intra frame stops the effect of a lost frame.
constexpr float kIntraThreshold = 42.0f;

// The frame's flags from its analysis. Intra energy when forced, or when
// the previous frame asked for it (`delayed_intra`) and the frame has more
// bytes than bands; this frame then sets `delayed_intra` for the next one.
FrameSideInfo choose_side_info(const FrameAnalysis& fa, const float* oldBandE, int bands, int len,
                               bool force_intra, bool* delayed_intra) {
  FrameSideInfo side;
  side.isTransient = fa.short_blocks != 0 ? 1 : 0;
  side.has_fold = side.isTransient || fa.has_fold ? 1 : 0;
  side.has_pitch = 0;
  side.intra_ener = force_intra || (*delayed_intra && len > bands) ? 1 : 0;
  if (side.isTransient) {
    *delayed_intra = true;
  } else {
    float change = 0;
    for (int i = 0; i < bands; i++) {
      const float d = fa.bandLogE[i] - oldBandE[i];
      change += d * d;
    }
    *delayed_intra = change > kIntraThreshold;
  }
  if (side.isTransient) {
    side.transient_shift = fa.transient_shift;
    side.transient_time = fa.transient_time;
    side.mdct_weight_shift = fa.mdct_weight.shift;
    side.mdct_weight_pos = fa.mdct_weight.pos;
  }
  return side;
}

}  // namespace

void Encoder::reset() {
  for (float& e : oldBandE_) e = 0;
  delayed_intra_ = true;
  signal_.reset();
}

int Encoder::set_complexity(int complexity) {
  return complexity < 0 || complexity > 10 ? CELT_BAD_ARG : CELT_OK;
}

int Encoder::set_prediction(int prediction) {
  if (prediction < 0 || prediction > 2) return CELT_BAD_ARG;
  force_intra_ = prediction == 0;
  return CELT_OK;
}

int Encoder::encode(const int16_t* pcm, int frame_size, unsigned char* compressed,
                    int nbCompressedBytes, FrameTrace* trace) {
  return encode_frame(pcm, frame_size, compressed, nbCompressedBytes, trace);
}

int Encoder::encode(const float* pcm, int frame_size, unsigned char* compressed,
                    int nbCompressedBytes, FrameTrace* trace) {
  // NaN, infinities and absurd levels would turn the band energies into
  // NaN; such a frame is refused before it touches the state.
  if (pcm != nullptr && frame_size == mode_.frame_size) {
    for (int k = 0; k < frame_size; k++) {
      if (!(std::fabs(pcm[k]) <= kMaxFloatSample)) return CELT_BAD_ARG;
    }
  }
  return encode_frame(pcm, frame_size, compressed, nbCompressedBytes, trace);
}

template <typename Sample>
int Encoder::encode_frame(const Sample* pcm, int frame_size, unsigned char* compressed,
                          int nbCompressedBytes, FrameTrace* trace) {
  if (pcm == nullptr || compressed == nullptr || frame_size != mode_.frame_size ||
      nbCompressedBytes < kMinFrameBytes || nbCompressedBytes > kMaxFrameBytes) {
    return CELT_BAD_ARG;
  }
  const int len = nbCompressedBytes;
  const int LM = mode_.maxLM;
  const int bands = mode_.nbEBands;
  if (trace != nullptr) trace->clear();

  FrameAnalysis& fa = analysis_;
  if (!analyse_frame(mode_, signal_, pcm, &fa)) return CELT_INTERNAL_ERROR;

  FrameSideInfo side = choose_side_info(fa, oldBandE_, bands, len, force_intra_, &delayed_intra_);

  RangeEncoder enc;
  enc.init(compressed, len);
  encode_side_info(side, FrameShape{frame_size, mode_.overlap, 1 << LM}, enc);

  TfDecisions tf;
  tf_analysis(bands, side.isTransient != 0, len, fa.bandLogE, oldBandE_, &tf);

  float error[kMaxBands];
  const float max_decay = static_cast<float>(0.125 * len);
  quant_coarse_energy(mode_, fa.bandLogE, oldBandE_, 4 * len - 8, side.intra_ener != 0, max_decay,
                      enc, error, side.qi);

  int tf_res[kMaxBands];
  tf_encode(bands, side.isTransient != 0, LM, len, &tf, enc, tf_res);

  Allocation alloc;
  compute_allocation(mode_, 8 * len - enc.tell() - 1, LM, &alloc);
  quant_fine_energy(mode_, oldBandE_, error, alloc.fine_quant, enc);

  const BandFrame band_frame{LM,           fa.short_blocks, side.has_fold != 0,
                             alloc.pulses, tf_res,          8 * len};
  quant_all_bands_encode(mode_, band_frame, fa.X, false, enc, trace);

  quant_energy_finalise(mode_, oldBandE_, error, alloc.fine_quant, alloc.fine_priority,
                        8 * len - enc.tell(), enc);
  float bandE[kMaxBands];
  energy_to_linear_and_floor(mode_, oldBandE_, bandE);
  // Whole unused bytes become zero raw bytes, as in the original; finish()
  // would zero them anyway, so this only keeps tell() as the original's.
  while (8 * len - enc.tell() >= 8) enc.enc_bits(0, 8);

  if (trace != nullptr) {
    trace->set("intra_ener", side.intra_ener);
    trace->set("isTransient", side.isTransient);
    trace->set("has_fold", side.has_fold);
    trace->set("delayedIntra", delayed_intra_ ? 1 : 0);
    trace->set_array("qi", side.qi, bands);
    trace->set("tf_select", tf.tf_select);
    trace->set_array("tf_res", tf_res, bands);
    trace->set_array("pulses", alloc.pulses, bands);
    trace->set_array("fine_quant", alloc.fine_quant, bands);
    trace->set_floats("bandLogE", fa.bandLogE, bands);
    trace->set_floats("oldBandE", oldBandE_, bands);
    trace->set("tell_final", enc.tell());
  }
  enc.finish();
  // The budget rules keep every frame within its bytes; if one ever did not
  // fit, the bytes are not a valid frame.
  if (enc.overflowed()) return CELT_INTERNAL_ERROR;
  return len;
}

}  // namespace celt081
