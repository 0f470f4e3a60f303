// Decodes one 32-byte frame of the device link into 10 ms of audio. The
// decoder keeps state between frames, so one instance serves one stream.
#ifndef TOOLS_CELTFRAME_FRAME_DECODER_H_
#define TOOLS_CELTFRAME_FRAME_DECODER_H_

#include <cstdint>
#include <memory>

#include "celt/celt.h"

namespace peergate {

class FrameDecoder {
 public:
  // Returns CELT_OK and sets *decoder, or a CELT error code.
  static int Create(std::unique_ptr<FrameDecoder>* decoder);
  ~FrameDecoder();
  FrameDecoder(const FrameDecoder&) = delete;
  FrameDecoder& operator=(const FrameDecoder&) = delete;

  // frame: kFrameBytes bytes; pcm: room for kFrameSamples samples.
  // Returns CELT_OK or the decoder's error code (pcm is then unspecified).
  int Decode(const uint8_t* frame, int16_t* pcm);

 private:
  FrameDecoder(CELTMode* mode, CELTDecoder* decoder);
  CELTMode* mode_;
  CELTDecoder* decoder_;
};

}  // namespace peergate

#endif  // TOOLS_CELTFRAME_FRAME_DECODER_H_
