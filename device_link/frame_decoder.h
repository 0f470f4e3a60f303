// Decodes one 32-byte frame of the device link into 10 ms of audio. The
// decoder keeps state between frames, so one instance serves one stream.
#ifndef DEVICE_LINK_FRAME_DECODER_H_
#define DEVICE_LINK_FRAME_DECODER_H_

#include <cstdint>
#include <memory>

#include "celt/celt.h"

namespace device_link {

class FrameDecoder {
 public:
  // Returns CELT_OK and sets *decoder, or a CELT error code.
  static int Create(std::unique_ptr<FrameDecoder>* decoder);
  ~FrameDecoder();
  FrameDecoder(const FrameDecoder&) = delete;
  FrameDecoder& operator=(const FrameDecoder&) = delete;

  // frame: kCeltFrameBytes bytes; pcm: room for kFrameSamples samples.
  // Returns CELT_OK or the decoder's error code (pcm is then unspecified).
  int Decode(const uint8_t* frame, int16_t* pcm);

  // Conceals one lost frame: writes kFrameSamples samples extrapolated from
  // the audio decoded so far, fading to silence over a run of losses. The
  // frames decoded after it continue from the concealed audio. Returns
  // CELT_OK or the decoder's error code.
  int Conceal(int16_t* pcm);

 private:
  FrameDecoder(CELTMode* mode, CELTDecoder* decoder);
  CELTMode* mode_;
  CELTDecoder* decoder_;
};

}  // namespace device_link

#endif  // DEVICE_LINK_FRAME_DECODER_H_
