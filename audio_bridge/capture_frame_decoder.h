#ifndef AUDIO_BRIDGE_CAPTURE_FRAME_DECODER_H_
#define AUDIO_BRIDGE_CAPTURE_FRAME_DECODER_H_

#include <cstdint>

namespace webrtc {

// What the capture clock asks of the link's decoder at each 10 ms: decode the
// frame that came, or conceal the one that did not. The decoder keeps its
// state across both, so the frames after a concealed one continue from it.
// The clock's tests stand a scripted decoder in for the codec.
class CaptureFrameDecoder {
 public:
  virtual ~CaptureFrameDecoder() = default;

  // `frame`: device_link::kCeltFrameBytes bytes; `pcm`: room for
  // device_link::kFrameSamples samples. Each returns CELT_OK or a CELT error
  // code; on an error `pcm` holds nothing usable.
  virtual int Decode(const uint8_t* frame, int16_t* pcm) = 0;
  virtual int Conceal(int16_t* pcm) = 0;
};

}  // namespace webrtc

#endif  // AUDIO_BRIDGE_CAPTURE_FRAME_DECODER_H_
