#include "device_link/frame_decoder.h"

#include <gtest/gtest.h>

#include <array>

#include "device_link/link_format.h"

namespace device_link {
namespace {

// Whatever 32 bytes a device sends must come back as a result code, never a
// crash: the decoder is fed straight from the network.
TEST(FrameDecoder, ArbitraryBytesGiveAResultCode) {
  std::unique_ptr<FrameDecoder> decoder;
  ASSERT_EQ(FrameDecoder::Create(&decoder), CELT_OK);
  std::array<int16_t, kFrameSamples> pcm;
  std::array<uint8_t, kCeltFrameBytes> frame;
  for (int pattern : {0x00, 0xff, 0xa5}) {
    frame.fill(static_cast<uint8_t>(pattern));
    int rc = decoder->Decode(frame.data(), pcm.data());
    EXPECT_TRUE(rc == CELT_OK || rc == CELT_CORRUPTED_DATA) << pattern << ": " << rc;
  }
}

TEST(FrameDecoder, NullArgumentsAreRefused) {
  EXPECT_EQ(FrameDecoder::Create(nullptr), CELT_BAD_ARG);
  std::unique_ptr<FrameDecoder> decoder;
  ASSERT_EQ(FrameDecoder::Create(&decoder), CELT_OK);
  std::array<uint8_t, kCeltFrameBytes> frame{};
  std::array<int16_t, kFrameSamples> pcm{};
  EXPECT_EQ(decoder->Decode(nullptr, pcm.data()), CELT_BAD_ARG);
  EXPECT_EQ(decoder->Decode(frame.data(), nullptr), CELT_BAD_ARG);
}

}  // namespace
}  // namespace device_link
