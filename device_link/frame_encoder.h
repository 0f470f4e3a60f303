// Encodes 10 ms of audio into one 32-byte frame at the link's settings
// (link_format.h: complexity, prediction, constant bit rate). One instance
// serves one stream: the encoder keeps state between frames.
#ifndef DEVICE_LINK_FRAME_ENCODER_H_
#define DEVICE_LINK_FRAME_ENCODER_H_

#include <cstdint>
#include <memory>

#include "celt/celt.h"

namespace device_link {

class FrameEncoder {
 public:
  // Returns CELT_OK and sets *encoder, or a CELT error code.
  static int Create(std::unique_ptr<FrameEncoder>* encoder);
  ~FrameEncoder();
  FrameEncoder(const FrameEncoder&) = delete;
  FrameEncoder& operator=(const FrameEncoder&) = delete;

  // pcm: kFrameSamples samples; frame: room for kCeltFrameBytes bytes.
  // Returns CELT_OK or a CELT error code.
  int Encode(const int16_t* pcm, uint8_t* frame);

 private:
  FrameEncoder(CELTMode* mode, CELTEncoder* encoder);
  CELTMode* mode_;
  CELTEncoder* encoder_;
};

}  // namespace device_link

#endif  // DEVICE_LINK_FRAME_ENCODER_H_
