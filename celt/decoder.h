// One decoder: the per-frame procedure from the bytes to PCM, and the state
// it keeps between frames.
#ifndef CELT_DECODER_H_
#define CELT_DECODER_H_

#include <cstdint>

#include "celt/concealment.h"
#include "celt/frame_synthesis.h"
#include "celt/frame_trace.h"
#include "celt/mode.h"

namespace celt081 {

class Decoder {
 public:
  explicit Decoder(const Mode& mode) : mode_(mode) {}

  const Mode& mode() const { return mode_; }
  void reset();
  // Takes over the state of `other` (a decoder of the same mode): what this
  // one decodes or conceals next comes out exactly as it would from `other`.
  void copy_state_from(const Decoder& other);
  // The band energies the next frame's coarse energies are predicted from
  // (oldBandE, one per band): for figures that try what other values would
  // make of the frames after a loss.
  const float* band_energies() const { return oldBandE_; }
  float* band_energies() { return oldBandE_; }

  // Decodes len bytes (1..kMaxFrameBytes) into frame_size samples (the
  // mode's frame size); a null data pointer stands for a lost frame, which
  // is concealed whatever len says. Returns CELT_OK, or an error code
  // without touching pcm or the state: CELT_BAD_ARG for a null pcm or
  // another frame size, CELT_CORRUPTED_DATA for a length no frame can have.
  int decode(const unsigned char* data, int len, int16_t* pcm, int frame_size,
             FrameTrace* trace = nullptr);
  int decode(const unsigned char* data, int len, float* pcm, int frame_size,
             FrameTrace* trace = nullptr);

 private:
  template <typename Sample>
  int decode_frame(const unsigned char* data, int len, Sample* pcm, int frame_size,
                   FrameTrace* trace);

  const Mode& mode_;
  float oldBandE_[kMaxBands] = {};
  DecoderSignalState signal_;
  ConcealmentState loss_;
  // Per-frame scratch, kept here so a frame allocates nothing.
  float X_[kMaxFrameSize] = {};
  float pitch_freq_[kMaxFrameSize] = {};
};

}  // namespace celt081

#endif  // CELT_DECODER_H_
