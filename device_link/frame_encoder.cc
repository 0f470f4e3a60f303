/*
 * Wraps a CELT mode and a mono encoder set to the link's complexity and prediction. Create hands
 * out an object only after every setting is accepted; Encode then turns one frame of samples into
 * one frame of bytes, carrying encoder state to the next call.
 */
#include "device_link/frame_encoder.h"

#include "device_link/link_format.h"

namespace device_link {

int FrameEncoder::Create(std::unique_ptr<FrameEncoder>* encoder) {
  if (encoder == nullptr) return CELT_BAD_ARG;
  int error = CELT_OK;
  CELTMode* mode = celt_mode_create(kSampleRateHz, kFrameSamples, &error);
  if (mode == nullptr) return error != CELT_OK ? error : CELT_ALLOC_FAIL;
  CELTEncoder* celt = celt_encoder_create(mode, 1, &error);
  if (celt == nullptr) {
    celt_mode_destroy(mode);
    return error != CELT_OK ? error : CELT_ALLOC_FAIL;
  }
  // The || stops at the first refused setting, so error holds that setting's code. No FrameEncoder
  // owns the two handles yet, so they are released by hand here.
  if ((error = celt_encoder_ctl(celt, CELT_SET_COMPLEXITY(kCeltComplexity))) != CELT_OK ||
      (error = celt_encoder_ctl(celt, CELT_SET_PREDICTION(kCeltPrediction))) != CELT_OK) {
    celt_encoder_destroy(celt);
    celt_mode_destroy(mode);
    return error;
  }
  encoder->reset(new FrameEncoder(mode, celt));
  return CELT_OK;
}

FrameEncoder::FrameEncoder(CELTMode* mode, CELTEncoder* encoder) : mode_(mode), encoder_(encoder) {}

FrameEncoder::~FrameEncoder() {
  celt_encoder_destroy(encoder_);
  celt_mode_destroy(mode_);
}

int FrameEncoder::Encode(const int16_t* pcm, uint8_t* frame) {
  if (pcm == nullptr || frame == nullptr) return CELT_BAD_ARG;
  int written = celt_encode(encoder_, pcm, kFrameSamples, frame, kCeltFrameBytes);
  if (written < 0) return written;
  // celt_encode returns a byte count or a negative error. A shorter count is an error too, since
  // the link's frame has a fixed size.
  return written == kCeltFrameBytes ? CELT_OK : CELT_INTERNAL_ERROR;
}

}  // namespace device_link
