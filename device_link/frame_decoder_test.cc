#include "device_link/frame_decoder.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "device_link/frame_encoder.h"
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
  EXPECT_EQ(decoder->Conceal(nullptr), CELT_BAD_ARG);
}

double rms(const std::array<int16_t, kFrameSamples>& pcm) {
  double sum = 0;
  for (int16_t s : pcm) sum += static_cast<double>(s) * s;
  return std::sqrt(sum / kFrameSamples);
}

// A lost frame of a steady tone carries on at the tone's level; a run of
// losses fades to silence within six frames, and the link's frames decode
// again after it. With nothing decoded yet there is nothing to carry on.
TEST(FrameDecoder, ConcealsLostFramesFromTheAudioSoFar) {
  std::unique_ptr<FrameEncoder> encoder;
  std::unique_ptr<FrameDecoder> decoder;
  ASSERT_EQ(FrameEncoder::Create(&encoder), CELT_OK);
  ASSERT_EQ(FrameDecoder::Create(&decoder), CELT_OK);
  std::array<int16_t, kFrameSamples> pcm;
  ASSERT_EQ(decoder->Conceal(pcm.data()), CELT_OK);
  EXPECT_EQ(rms(pcm), 0);

  std::array<uint8_t, kCeltFrameBytes> frame;
  std::array<int16_t, kFrameSamples> tone;
  int n = 0;
  auto decode_next = [&] {
    for (int i = 0; i < kFrameSamples; ++i) {
      tone[i] = static_cast<int16_t>(
          8000 * std::sin(2 * M_PI * 1000 * (n * kFrameSamples + i) / kSampleRateHz));
    }
    n++;
    ASSERT_EQ(encoder->Encode(tone.data(), frame.data()), CELT_OK);
    ASSERT_EQ(decoder->Decode(frame.data(), pcm.data()), CELT_OK);
  };
  for (int f = 0; f < 30; ++f) decode_next();
  const double level = rms(pcm);
  ASSERT_GT(level, 2000);
  ASSERT_EQ(decoder->Conceal(pcm.data()), CELT_OK);
  EXPECT_NEAR(20 * std::log10(rms(pcm) / level), 0, 3);
  for (int lost = 2; lost <= 7; ++lost) ASSERT_EQ(decoder->Conceal(pcm.data()), CELT_OK);
  EXPECT_EQ(rms(pcm), 0);
  for (int f = 0; f < 10; ++f) decode_next();
  EXPECT_GT(rms(pcm), level / 2);
}

}  // namespace
}  // namespace device_link
