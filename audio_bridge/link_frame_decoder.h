#ifndef AUDIO_BRIDGE_LINK_FRAME_DECODER_H_
#define AUDIO_BRIDGE_LINK_FRAME_DECODER_H_

#include <cstdint>
#include <memory>

#include "audio_bridge/capture_frame_decoder.h"
#include "device_link/frame_decoder.h"

namespace webrtc {

// The capture clock's decoder on the real link: the link's CELT decoder,
// which conceals a lost frame as CELT 0.8.1 does.
class LinkFrameDecoder : public CaptureFrameDecoder {
 public:
  // Returns CELT_OK and sets *decoder, or the codec's error code.
  static int Create(std::unique_ptr<LinkFrameDecoder>* decoder);

  int Decode(const uint8_t* frame, int16_t* pcm) override;
  int Conceal(int16_t* pcm) override;

 private:
  explicit LinkFrameDecoder(std::unique_ptr<device_link::FrameDecoder> decoder)
      : decoder_(std::move(decoder)) {}
  std::unique_ptr<device_link::FrameDecoder> decoder_;
};

}  // namespace webrtc

#endif  // AUDIO_BRIDGE_LINK_FRAME_DECODER_H_
