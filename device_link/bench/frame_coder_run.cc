// Encodes or decodes whole files of frames at the link's settings (through
// device_link's frame encoder and decoder, as the bridge does), for
// instruction counting:
//   frame_coder_run encode INPUT.s16...   (48 kHz mono s16, 32-byte frames)
//   frame_coder_run decode STREAM.bit...
//   frame_coder_run lose1|lose5 STREAM.bit...  (the last 1 or 5 of every 10
//                                           frames lost and concealed)
// Prints the number of frames processed (for lose1|lose5: concealed).
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "celt/celt.h"
#include "celt/testing/vector_files.h"
#include "device_link/frame_decoder.h"
#include "device_link/frame_encoder.h"
#include "device_link/link_format.h"

namespace {

constexpr int kFrameSize = device_link::kFrameSamples;
constexpr size_t kFrameBytes = device_link::kCeltFrameBytes;

// Of every 10 frames, how many at the end are lost for the command.
int lost_per_ten(const char* command) {
  if (std::strcmp(command, "lose1") == 0) return 1;
  if (std::strcmp(command, "lose5") == 0) return 5;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || (std::strcmp(argv[1], "encode") != 0 && std::strcmp(argv[1], "decode") != 0 &&
                   lost_per_ten(argv[1]) == 0)) {
    std::fprintf(stderr, "usage: %s encode|decode|lose1|lose5 FILE...\n", argv[0]);
    return 2;
  }
  const bool encode = std::strcmp(argv[1], "encode") == 0;
  const int lost = lost_per_ten(argv[1]);
  std::unique_ptr<device_link::FrameEncoder> encoder;
  std::unique_ptr<device_link::FrameDecoder> decoder;
  const int created = encode ? device_link::FrameEncoder::Create(&encoder)
                             : device_link::FrameDecoder::Create(&decoder);
  if (created != CELT_OK) {
    std::fprintf(stderr, "cannot create the codec: %s\n", celt_strerror(created));
    return 1;
  }
  long frames = 0;
  celt_int16 pcm[kFrameSize];
  unsigned char frame[kFrameBytes];
  for (int a = 2; a < argc; a++) {
    const std::vector<unsigned char> data = celt081::testing::read_bytes(argv[a]);
    if (data.empty()) {
      std::fprintf(stderr, "cannot read %s\n", argv[a]);
      return 1;
    }
    const size_t step = encode ? sizeof pcm : kFrameBytes;
    for (size_t at = 0, n = 0; at + step <= data.size(); at += step, n++) {
      const bool lose = static_cast<int>(n % 10) >= 10 - lost;
      int ret;
      if (encode) {
        std::memcpy(pcm, &data[at], step);
        ret = encoder->Encode(pcm, frame);
      } else {
        ret = lose ? decoder->Conceal(pcm) : decoder->Decode(&data[at], pcm);
      }
      if (ret < 0) {
        std::fprintf(stderr, "%s: %s\n", argv[a], celt_strerror(ret));
        return 1;
      }
      if (lost == 0 || lose) frames++;
    }
  }
  std::printf("%ld\n", frames);
  return 0;
}
