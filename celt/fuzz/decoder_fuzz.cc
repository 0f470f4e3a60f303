// Any bytes of any length 0..1500 as one frame, and the same bytes split
// into a short stream, through one decoder (state carries between frames).
// The bytes after the stream's last whole frame say which of its frames
// were lost: bit n set, frame n is concealed instead of decoded.
#include <cstddef>
#include <cstdint>

#include "celt/celt.h"
#include "celt/testing/reference_mode.h"

namespace {

constexpr size_t kFrameBytes = celt081::testing::kFrameBytes;
constexpr int kFrameSize = celt081::testing::kFrameSamples;
constexpr size_t kMaxLength = 1500;

struct Codec {
  CELTMode* mode = celt_mode_create(celt081::testing::kSampleRateHz, kFrameSize, nullptr);
  CELTDecoder* decoder = celt_decoder_create(mode, 1, nullptr);
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Codec codec;
  if (size > kMaxLength) size = kMaxLength;
  celt_int16 pcm[kFrameSize];
  float pcm_float[kFrameSize];
  celt_decoder_ctl(codec.decoder, CELT_RESET_STATE);
  const int ret = celt_decode(codec.decoder, data, static_cast<int>(size), pcm, kFrameSize);
  if ((ret == CELT_OK) != (size > 0)) __builtin_trap();
  // The same bytes as 32-byte frames, alternating the two output formats.
  const size_t frames = size / kFrameBytes;
  const uint8_t* losses = data + kFrameBytes * frames;
  const size_t loss_bits = 8 * (size - kFrameBytes * frames);
  for (size_t n = 0; n < frames; n++) {
    const bool lost = n < loss_bits && ((losses[n / 8] >> (n % 8)) & 1) != 0;
    const uint8_t* frame = lost ? nullptr : data + kFrameBytes * n;
    const int status =
        n % 2 == 0
            ? celt_decode(codec.decoder, frame, kFrameBytes, pcm, kFrameSize)
            : celt_decode_float(codec.decoder, frame, kFrameBytes, pcm_float, kFrameSize);
    if (status != CELT_OK) __builtin_trap();
  }
  return 0;
}
