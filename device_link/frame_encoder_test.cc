/*
 * Tests of the link's encoder: that its frames decode and stay within their size, that the
 * reference speech codes to the reference stream, and that null arguments give CELT_BAD_ARG. Each
 * test creates its own encoder, because state carries from frame to frame and one instance must be
 * given its stream in order.
 */
#include "device_link/frame_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "celt/testing/reference_mode.h"
#include "celt/testing/vector_files.h"
#include "device_link/frame_decoder.h"
#include "device_link/link_format.h"

namespace device_link {
namespace {

TEST(FrameEncoder, EveryFrameDecodesAtTheLinkSize) {
  std::unique_ptr<FrameEncoder> encoder;
  std::unique_ptr<FrameDecoder> decoder;
  ASSERT_EQ(FrameEncoder::Create(&encoder), CELT_OK);
  ASSERT_EQ(FrameDecoder::Create(&decoder), CELT_OK);
  std::array<int16_t, kFrameSamples> pcm;
  // One byte longer than a frame: the last byte is a guard that shows a write past the end.
  std::array<uint8_t, kCeltFrameBytes + 1> frame;
  std::array<int16_t, kFrameSamples> decoded;
  for (int n = 0; n < 20; ++n) {
    for (int i = 0; i < kFrameSamples; ++i) {
      // Even frames carry a sine and odd ones silence, so each frame after the first is an abrupt
      // change for both codec states.
      pcm[i] = n % 2 ? 0 : static_cast<int16_t>(8000 * std::sin(0.13 * (n * kFrameSamples + i)));
    }
    frame.back() = 0x5a;
    ASSERT_EQ(encoder->Encode(pcm.data(), frame.data()), CELT_OK);
    EXPECT_EQ(frame.back(), 0x5a) << "wrote past the 32 bytes";
    EXPECT_EQ(decoder->Decode(frame.data(), decoded.data()), CELT_OK);
  }
}

// The link codes as the codec's reference vectors' set a, which the codec's
// tests check against the original: the reference speech becomes the
// reference stream, byte for byte.
TEST(FrameEncoder, CodesAsTheReferenceVectorsSetA) {
  // Checked when compiling, so a changed link setting fails here with its name instead of as a
  // puzzling byte mismatch below.
  static_assert(kSampleRateHz == celt081::testing::kSampleRateHz &&
                kFrameSamples == celt081::testing::kFrameSamples &&
                kCeltFrameBytes == celt081::testing::kFrameBytes &&
                kCeltComplexity == celt081::testing::kSetA.complexity &&
                kCeltPrediction == celt081::testing::kSetA.prediction);
  const std::vector<int16_t> speech =
      celt081::testing::read_pcm(celt081::testing::vector_path("input/speech.s16"));
  const std::vector<unsigned char> expected =
      celt081::testing::read_bytes(celt081::testing::vector_path("streams/speech.a.bit"));
  // Equal frame counts keep the speech index in the loop within range; both divisions drop a
  // partial frame at the end.
  ASSERT_EQ(speech.size() / kFrameSamples, expected.size() / kCeltFrameBytes);
  // An empty stream would let the loop pass without comparing anything.
  ASSERT_FALSE(expected.empty());
  std::unique_ptr<FrameEncoder> encoder;
  ASSERT_EQ(FrameEncoder::Create(&encoder), CELT_OK);
  std::array<uint8_t, kCeltFrameBytes> frame;
  for (size_t f = 0; f < expected.size() / kCeltFrameBytes; f++) {
    ASSERT_EQ(encoder->Encode(&speech[f * kFrameSamples], frame.data()), CELT_OK);
    ASSERT_TRUE(std::equal(frame.begin(), frame.end(), &expected[f * kCeltFrameBytes]))
        << "frame " << f;
  }
}

TEST(FrameEncoder, NullArgumentsAreRefused) {
  EXPECT_EQ(FrameEncoder::Create(nullptr), CELT_BAD_ARG);
  std::unique_ptr<FrameEncoder> encoder;
  ASSERT_EQ(FrameEncoder::Create(&encoder), CELT_OK);
  std::array<uint8_t, kCeltFrameBytes> frame{};
  std::array<int16_t, kFrameSamples> pcm{};
  EXPECT_EQ(encoder->Encode(nullptr, frame.data()), CELT_BAD_ARG);
  EXPECT_EQ(encoder->Encode(pcm.data(), nullptr), CELT_BAD_ARG);
}

}  // namespace
}  // namespace device_link
