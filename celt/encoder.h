// One encoder: the per-frame procedure from PCM to the bytes, its controls
// and the state it keeps between frames.
#ifndef CELT_ENCODER_H_
#define CELT_ENCODER_H_

#include <cstdint>

#include "celt/frame_analysis.h"
#include "celt/frame_trace.h"
#include "celt/mode.h"

namespace celt081 {

class Encoder {
 public:
  explicit Encoder(const Mode& mode) : mode_(mode) {}

  const Mode& mode() const { return mode_; }
  // Clears the signal and energy state; the controls are kept.
  void reset();

  // 0..10; CELT_BAD_ARG outside. Every complexity codes the same frames:
  // what it would add is the pitch predictor, which this encoder never sends.
  int set_complexity(int complexity);
  // 0 (every frame intra), 1 (energy prediction), 2 (also pitch, which this
  // encoder never sends); CELT_BAD_ARG outside.
  int set_prediction(int prediction);

  // Encodes frame_size samples (the mode's frame size) into exactly
  // nbCompressedBytes bytes (kMinFrameBytes..kMaxFrameBytes). Returns the
  // byte count or an error code (CELT_BAD_ARG for bad arguments).
  int encode(const int16_t* pcm, int frame_size, unsigned char* compressed, int nbCompressedBytes,
             FrameTrace* trace = nullptr);
  // Float samples: full scale is 1.0. A frame with a sample that is not a
  // number or beyond kMaxFloatSample is refused (CELT_BAD_ARG).
  int encode(const float* pcm, int frame_size, unsigned char* compressed, int nbCompressedBytes,
             FrameTrace* trace = nullptr);
  static constexpr float kMaxFloatSample = 65536.0f;

  // Two bytes cannot hold the side information of a frame with time-domain
  // transient shaping (flags, shift and position: about 16.3 bits).
  static constexpr int kMinFrameBytes = 3;

 private:
  template <typename Sample>
  int encode_frame(const Sample* pcm, int frame_size, unsigned char* compressed,
                   int nbCompressedBytes, FrameTrace* trace);

  const Mode& mode_;
  bool force_intra_ = false;
  float oldBandE_[kMaxBands] = {};
  bool delayed_intra_ = true;
  EncoderSignalState signal_;
  // Per-frame scratch, kept here so a frame allocates nothing.
  FrameAnalysis analysis_;
};

}  // namespace celt081

#endif  // CELT_ENCODER_H_
