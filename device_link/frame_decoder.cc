/*
 * Wraps a CELT mode and a mono decoder that are created together and released together. Decode and
 * Conceal both advance the same decoder state, so they must be called in stream order, one call
 * per frame period.
 */
#include "device_link/frame_decoder.h"

#include "device_link/link_format.h"

namespace device_link {

int FrameDecoder::Create(std::unique_ptr<FrameDecoder>* decoder) {
  if (decoder == nullptr) return CELT_BAD_ARG;
  int error = CELT_OK;
  CELTMode* mode = celt_mode_create(kSampleRateHz, kFrameSamples, &error);
  // If creation fails but error still reads CELT_OK, CELT_ALLOC_FAIL is returned, so a failure
  // cannot look like success.
  if (mode == nullptr) return error != CELT_OK ? error : CELT_ALLOC_FAIL;
  CELTDecoder* celt = celt_decoder_create(mode, 1, &error);
  if (celt == nullptr) {
    celt_mode_destroy(mode);
    return error != CELT_OK ? error : CELT_ALLOC_FAIL;
  }
  decoder->reset(new FrameDecoder(mode, celt));
  return CELT_OK;
}

FrameDecoder::FrameDecoder(CELTMode* mode, CELTDecoder* decoder) : mode_(mode), decoder_(decoder) {}

FrameDecoder::~FrameDecoder() {
  // The decoder was created from the mode, so it goes first.
  celt_decoder_destroy(decoder_);
  celt_mode_destroy(mode_);
}

int FrameDecoder::Decode(const uint8_t* frame, int16_t* pcm) {
  if (frame == nullptr || pcm == nullptr) return CELT_BAD_ARG;
  return celt_decode(decoder_, frame, kCeltFrameBytes, pcm, kFrameSamples);
}

int FrameDecoder::Conceal(int16_t* pcm) {
  if (pcm == nullptr) return CELT_BAD_ARG;
  // A null frame is how celt_decode is told that the packet was lost.
  return celt_decode(decoder_, nullptr, kCeltFrameBytes, pcm, kFrameSamples);
}

}  // namespace device_link
