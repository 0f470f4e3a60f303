// Encodes 10 ms of audio into one 32-byte frame with the settings the
// gateway's bridge uses (complexity 2, prediction 1, constant bit rate), so
// the frames are the same kind a device gets from a gateway.
#ifndef TOOLS_CELTFRAME_FRAME_ENCODER_H_
#define TOOLS_CELTFRAME_FRAME_ENCODER_H_

#include <cstdint>
#include <memory>

#include "celt/celt.h"

namespace peergate {

class FrameEncoder {
 public:
  // Returns CELT_OK and sets *encoder, or a CELT error code.
  static int Create(std::unique_ptr<FrameEncoder>* encoder);
  ~FrameEncoder();
  FrameEncoder(const FrameEncoder&) = delete;
  FrameEncoder& operator=(const FrameEncoder&) = delete;

  // pcm: kFrameSamples samples; frame: room for kFrameBytes bytes.
  // Returns CELT_OK or a CELT error code.
  int Encode(const int16_t* pcm, uint8_t* frame);

 private:
  FrameEncoder(CELTMode* mode, CELTEncoder* encoder);
  CELTMode* mode_;
  CELTEncoder* encoder_;
};

}  // namespace peergate

#endif  // TOOLS_CELTFRAME_FRAME_ENCODER_H_
