/*
 * Checks the two sides of the coder against each other and against fixed bytes. Random operation
 * lists are encoded with the bit count noted after each step, then decoded and compared in order,
 * so a failure names the first step that drifts. Small hand-made frames pin down the raw-bit
 * layout and the behaviour at and beyond the buffer limits.
 */
#include "celt/range_coder.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace celt081 {
namespace {

enum class Op { kSymbol, kBin, kBitProb, kUint, kBits };

// param is the argument both sides must share: the stream does not carry it, so the decoding loop
// takes it from the list.
struct Step {
  Op op;
  uint32_t value;
  uint32_t param;  // ft, bits, probability or width
};

std::vector<Step> random_steps(std::mt19937& rng, int count) {
  std::vector<Step> steps;
  for (int k = 0; k < count; k++) {
    Step s{static_cast<Op>(rng() % 5), 0, 0};
    switch (s.op) {
      case Op::kSymbol:
        s.param = 2 + rng() % 300;
        break;
      case Op::kBin:
        s.param = 1 + rng() % 15;
        break;
      case Op::kBitProb:
        s.param = 1 + rng() % 65535;
        s.value = rng() % 2;
        break;
      case Op::kUint:
        // The largest total leaves 24 raw bits below the eight range-coded ones, the widest split
        // enc_uint() makes.
        s.param = k % 7 == 0 ? 0xFFFFFFFFu : 2 + rng() % 100000;
        break;
      case Op::kBits:
        s.param = 1 + rng() % 32;
        break;
    }
    if (s.op == Op::kSymbol || s.op == Op::kUint) s.value = rng() % s.param;
    if (s.op == Op::kBin) s.value = rng() % (1u << s.param);
    // Shifting a 32-bit one by 32 is undefined, so the full width uses the draw as it is.
    if (s.op == Op::kBits) s.value = s.param == 32 ? rng() : rng() % (1u << s.param);
    steps.push_back(s);
  }
  return steps;
}

TEST(RangeCoder, DecoderReadsBackEveryOperationWithTheSameTell) {
  std::mt19937 rng(20100);
  for (int trial = 0; trial < 300; trial++) {
    const int len = 32 + static_cast<int>(rng() % 400);
    std::vector<unsigned char> buffer(len);
    // A step costs about 32 bits at most, so len / 8 steps fill around half the frame and leave no
    // room for an overflow to disturb the comparison.
    const std::vector<Step> steps = random_steps(rng, len / 8);
    RangeEncoder enc;
    enc.init(buffer.data(), len);
    EXPECT_EQ(enc.tell(), 1);
    EXPECT_EQ(enc.tell_frac(), 8);
    std::vector<int> tells;
    for (const Step& s : steps) {
      switch (s.op) {
        case Op::kSymbol:
          enc.encode(s.value, s.value + 1, s.param);
          break;
        case Op::kBin:
          enc.encode_bin(s.value, s.value + 1, static_cast<int>(s.param));
          break;
        case Op::kBitProb:
          enc.bit_prob(static_cast<int>(s.value), s.param);
          break;
        case Op::kUint:
          enc.enc_uint(s.value, s.param);
          break;
        case Op::kBits:
          enc.enc_bits(s.value, static_cast<int>(s.param));
          break;
      }
      tells.push_back(enc.tell_frac());
    }
    ASSERT_LE(enc.tell(), 8 * len) << "trial " << trial;
    enc.finish();
    ASSERT_FALSE(enc.overflowed());

    RangeDecoder dec;
    dec.init(buffer.data(), len);
    EXPECT_EQ(dec.tell(), 1);
    for (size_t k = 0; k < steps.size(); k++) {
      const Step& s = steps[k];
      uint32_t got = 0;
      switch (s.op) {
        case Op::kSymbol:
          got = dec.decode(s.param);
          dec.update(got, got + 1, s.param);
          break;
        case Op::kBin:
          got = dec.decode_bin(static_cast<int>(s.param));
          dec.update(got, got + 1, 1u << s.param);
          break;
        case Op::kBitProb:
          got = static_cast<uint32_t>(dec.bit_prob(s.param));
          break;
        case Op::kUint:
          got = dec.dec_uint(s.param);
          break;
        case Op::kBits:
          got = dec.dec_bits(static_cast<int>(s.param));
          break;
      }
      ASSERT_EQ(got, s.value) << "trial " << trial << " step " << k;
      // Comparing eighth-bits can expose a drifting range before a decoded value goes wrong.
      ASSERT_EQ(dec.tell_frac(), tells[k]) << "trial " << trial << " step " << k;
    }
    EXPECT_FALSE(dec.damaged());
  }
}

TEST(RangeCoder, RawBitsFillTheFrameFromItsLastByteLsbFirst) {
  unsigned char buffer[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  RangeEncoder enc;
  enc.init(buffer, 4);
  enc.enc_bits(1, 1);
  enc.enc_bits(0x2D, 7);  // completes byte 3
  enc.enc_bits(0x5, 3);
  // 0x2D shifted above the first bit gives 0x5A, and 0x5A | 1 = 0x5B. No symbol was range coded,
  // so finish() emits no front byte and clears bytes 0 and 1.
  enc.finish();
  EXPECT_EQ(buffer[3], 0x5B);
  EXPECT_EQ(buffer[2], 0x05);
  EXPECT_EQ(buffer[1], 0x00);  // the gap is cleared
}

TEST(RangeCoder, EncoderStopsAtTheEndOfItsBufferInsteadOfOverrunning) {
  std::vector<unsigned char> buffer(8);
  RangeEncoder enc;
  enc.init(buffer.data(), 8);
  for (int k = 0; k < 40; k++) {
    // Each round needs about 24 bits, so the 64 available run out in the third.
    enc.enc_uint(12345, 100000);
    enc.enc_bits(0x7F, 7);
  }
  enc.finish();
  EXPECT_TRUE(enc.overflowed());
}

TEST(RangeCoder, DecoderReadsZerosPastBothEndsAndFlagsIt) {
  RangeDecoder dec;
  dec.init(nullptr, 0);
  EXPECT_EQ(dec.dec_uint(4), 0u);
  EXPECT_EQ(dec.dec_bits(13), 0u);
  EXPECT_TRUE(dec.damaged());
  EXPECT_GT(dec.tell(), 13);

  const unsigned char frame[2] = {0xFF, 0xFF};
  dec.init(frame, 2);
  // The two real bytes are taken first and form the high half; the zeros past the front form the
  // low half.
  EXPECT_EQ(dec.dec_bits(32), 0xFFFF0000u);
  EXPECT_TRUE(dec.damaged());
}

TEST(RangeCoder, DecUintClampsAnIndexBeyondItsRange) {
  // A stream of 1-bits: the top symbol, then raw bits all ones.
  const unsigned char frame[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  RangeDecoder dec;
  dec.init(frame, 8);
  // 257 splits into a symbol out of 129 and one raw bit: 128 * 2 + 1 = 257 exceeds the limit 256.
  EXPECT_EQ(dec.dec_uint(257), 256u);
  EXPECT_TRUE(dec.damaged());
}

}  // namespace
}  // namespace celt081
