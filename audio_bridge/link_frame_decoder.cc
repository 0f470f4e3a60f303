/*
 * Wraps the device link's CELT decoder behind the capture clock's interface; Create builds that
 * decoder first, so an object made here holds one.
 */
#include "audio_bridge/link_frame_decoder.h"

#include "celt/celt.h"

namespace webrtc {

int LinkFrameDecoder::Create(std::unique_ptr<LinkFrameDecoder>* decoder) {
  if (decoder == nullptr) return CELT_BAD_ARG;
  std::unique_ptr<device_link::FrameDecoder> frame_decoder;
  const int error = device_link::FrameDecoder::Create(&frame_decoder);
  // A failure leaves *decoder holding whatever it held before.
  if (error != CELT_OK) return error;
  decoder->reset(new LinkFrameDecoder(std::move(frame_decoder)));
  return CELT_OK;
}

int LinkFrameDecoder::Decode(const uint8_t* frame, int16_t* pcm) {
  return decoder_->Decode(frame, pcm);
}

int LinkFrameDecoder::Conceal(int16_t* pcm) {
  return decoder_->Conceal(pcm);
}

}  // namespace webrtc
