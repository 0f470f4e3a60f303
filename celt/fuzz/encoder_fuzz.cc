// Encoder input: the first bytes pick the frame size in bytes and the
// settings, the rest is PCM (int16, or raw float bits, so NaN, infinities
// and huge values arrive too). Every frame must decode again.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "celt/celt.h"
#include "celt/testing/reference_mode.h"

namespace {

constexpr int kFrameSize = celt081::testing::kFrameSamples;

// Members are initialised in declaration order, so mode has to stay ahead of the encoder and
// decoder created from it.
struct Codec {
  CELTMode* mode = celt_mode_create(celt081::testing::kSampleRateHz, kFrameSize, nullptr);
  CELTEncoder* encoder = celt_encoder_create(mode, 1, nullptr);
  CELTDecoder* decoder = celt_decoder_create(mode, 1, nullptr);
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Codec codec;
  if (size < 3) return 0;
  // Gives 3..202, from the encoder's minimum up to the size of the frame buffer below; a first
  // byte of 255 gives 3 + 55 = 58.
  const int bytes = 3 + data[0] % 200;
  const bool as_float = (data[1] & 1) != 0;
  // Bit 0 already chose the sample format, so the remaining bits choose 0..2: a byte of 5 means
  // float input with prediction 2.
  const int prediction = (data[1] >> 1) % 3;
  const int complexity = (data[2] % 11);
  data += 3;
  size -= 3;
  // The codec outlives a single input, so state and controls are set anew to make a result
  // reproducible from its input alone.
  celt_encoder_ctl(codec.encoder, CELT_RESET_STATE);
  celt_encoder_ctl(codec.encoder, CELT_SET_PREDICTION(prediction));
  celt_encoder_ctl(codec.encoder, CELT_SET_COMPLEXITY(complexity));
  celt_decoder_ctl(codec.decoder, CELT_RESET_STATE);

  const size_t sample_bytes = as_float ? sizeof(float) : sizeof(celt_int16);
  const size_t frame_input = kFrameSize * sample_bytes;
  unsigned char frame[202];
  celt_int16 pcm[kFrameSize];
  float pcm_float[kFrameSize];
  // At most eight frames are run; a short last one is padded with zeros.
  for (size_t at = 0; at < size && at < 8 * frame_input; at += frame_input) {
    const size_t n = size - at < frame_input ? size - at : frame_input;
    int ret;
    if (as_float) {
      std::memset(pcm_float, 0, sizeof pcm_float);
      std::memcpy(pcm_float, data + at, n);
      ret = celt_encode_float(codec.encoder, pcm_float, kFrameSize, frame, bytes);
      bool in_range = true;
      // Comparisons with NaN are false, so NaN counts as out of range, while exactly 65536 is
      // still accepted.
      for (float x : pcm_float) in_range &= x >= -65536.0f && x <= 65536.0f;
      if (!in_range) {
        if (ret != CELT_BAD_ARG) __builtin_trap();
        // A refused frame has no bytes to decode, so the decoder skips it and the next frame is
        // tried.
        continue;
      }
    } else {
      std::memset(pcm, 0, sizeof pcm);
      std::memcpy(pcm, data + at, n);
      ret = celt_encode(codec.encoder, pcm, kFrameSize, frame, bytes);
    }
    if (ret != bytes) __builtin_trap();
    if (celt_decode(codec.decoder, frame, bytes, pcm, kFrameSize) != CELT_OK) __builtin_trap();
  }
  return 0;
}
