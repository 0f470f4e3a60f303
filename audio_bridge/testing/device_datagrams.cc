/*
 * Encodes a sine through a single CELT frame encoder and puts each frame behind filler bytes in
 * its own datagram.
 */
#include "audio_bridge/testing/device_datagrams.h"

#include <cmath>
#include <memory>
#include <numbers>

#include "device_link/frame_encoder.h"
#include "device_link/link_format.h"

namespace webrtc {

std::vector<std::vector<uint8_t>> DeviceToneDatagrams(size_t count) {
  using namespace device_link;
  std::unique_ptr<FrameEncoder> encoder;
  std::vector<std::vector<uint8_t>> datagrams;
  // A refused encoder yields an empty vector, so callers can check the size.
  if (FrameEncoder::Create(&encoder) != CELT_OK) {
    return datagrams;
  }
  int16_t mono[kFrameSamples];
  for (size_t n = 0; n < count; ++n) {
    for (int i = 0; i < kFrameSamples; ++i) {
      // The phase counts samples across the whole stream, so the sine has no jump between
      // datagrams.
      mono[i] =
          static_cast<int16_t>(12000 * std::sin(2 * std::numbers::pi * 440 *
                                                double(n * kFrameSamples + i) / kSampleRateHz));
    }
    std::vector<uint8_t> datagram(kDatagramBytes, static_cast<uint8_t>(0xA5 + n));
    encoder->Encode(mono, datagram.data() + kCeltFrameOffset);
    datagrams.push_back(std::move(datagram));
  }
  return datagrams;
}

}  // namespace webrtc
