/*
 * Checks that band shapes survive a trip through the encoder and decoder. Random spectra,
 * unit-norm in each band, are coded into a byte buffer and read back, and the two sides must agree
 * on traced budgets, symbols and pulse vectors, and on the rebuilt bins. The encoder must finish
 * the buffer before the decoder opens it. Separate cases pin the integer cosine, feed in NaN and
 * infinities, and pass frames that must be refused untouched.
 */
#include "celt/bands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <vector>

#include "celt/band_energy.h"
#include "celt/frame_analysis.h"

namespace celt081 {
namespace {

// Inputs 1 and 16383 are the angles nearest the ends; code_split handles 0 and 16384 itself. For
// 1, t is 0 and the result is capped at 32766 + 1 = 32767.
TEST(BitexactCos, MatchesTheOriginalsIntegerValues) {
  const int cases[][2] = {{1, 32767},    {1024, 32610},  {4096, 30274},
                          {8192, 23171}, {12288, 12540}, {16383, 3}};
  for (const auto& c : cases) EXPECT_EQ(bitexact_cos(c[0]), c[1]) << c[0];
}

struct FrameSetup {
  const char* name;
  int bytes;
  int short_blocks;
  bool has_fold;
  // Positive merges short blocks, negative divides the band in time. Without folding the spread is
  // 0, so the Haar steps have no rows to work on.
  int tf_res;  // the same tf change in every band
};

// GoogleTest finds this by argument-dependent lookup and uses it to describe the parameter.
void PrintTo(const FrameSetup& setup, std::ostream* out) {
  *out << setup.bytes << " bytes, " << (setup.short_blocks != 0 ? "short" : "long") << " blocks, "
       << (setup.has_fold ? "folding" : "no folding") << ", tf change " << setup.tf_res;
}

class BandsTest : public ::testing::TestWithParam<FrameSetup> {
 protected:
  void SetUp() override { ASSERT_EQ(mode_init(&mode_, 48000, 480), 0); }

  // A plausible shape: random values, normalised per band.
  std::vector<float> random_shape(unsigned seed) const {
    std::vector<float> X(mode_.frame_size, 0.f);
    for (int j = 0; j < 400; j++) {
      seed = seed * 1664525u + 1013904223u;
      // The top 24 bits fit a float exactly and map to [-1, 1): 12582912 / 8388608 - 1 = 0.5.
      X[j] = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
    }
    for (int i = 0; i < mode_.nbEBands; i++) {
      // The factor 4 is 1 << LM and must match the frame.LM = 2 used for coding.
      renormalise_vector(X.data() + 4 * mode_.eBands[i],
                         4 * (mode_.eBands[i + 1] - mode_.eBands[i]));
    }
    return X;
  }

  Mode mode_;
};

// A failed ASSERT leaves only this function, and the caller carries on. The size checks come first
// because the loops index both traces.
void expect_same_events(const FrameTrace& a, const FrameTrace& b) {
  ASSERT_EQ(a.bands.size(), b.bands.size());
  for (size_t i = 0; i < a.bands.size(); i++) {
    EXPECT_EQ(a.bands[i].values, b.bands[i].values) << "band " << i;
    ASSERT_EQ(a.bands[i].events.size(), b.bands[i].events.size()) << "band " << i;
    for (size_t e = 0; e < a.bands[i].events.size(); e++) {
      EXPECT_EQ(a.bands[i].events[e].type, b.bands[i].events[e].type);
      EXPECT_EQ(a.bands[i].events[e].values, b.bands[i].events[e].values)
          << "band " << i << " event " << e;
      EXPECT_EQ(a.bands[i].events[e].iy, b.bands[i].events[e].iy) << "band " << i << " event " << e;
    }
  }
}

int count_events(const FrameTrace& trace, const std::string& type) {
  int count = 0;
  for (const BandTrace& band : trace.bands) {
    for (const TraceEvent& e : band.events) count += e.type == type;
  }
  return count;
}

// Whatever the encoder decides, the decoder must read the same symbols and
// rebuild exactly the shape the encoder's own resynthesis gives.
TEST_P(BandsTest, DecoderRebuildsTheEncodersShape) {
  const FrameSetup setup = GetParam();
  int pulses[kMaxBands];
  int tf_res[kMaxBands];
  // Budget targets in proportion to the band sizes, most of the frame.
  const int budget = setup.bytes * 8 * 8 * 3 / 4;
  for (int i = 0; i < mode_.nbEBands; i++) {
    // In 1/8 bits: 32 bytes give a budget of 1536, so a band one unit wide out of 100 gets 15.
    // Rounding down keeps the sum within the budget.
    pulses[i] = budget * (mode_.eBands[i + 1] - mode_.eBands[i]) / mode_.eBands[mode_.nbEBands];
    tf_res[i] = setup.tf_res;
  }
  BandFrame frame;
  frame.LM = 2;
  frame.short_blocks = setup.short_blocks;
  frame.has_fold = setup.has_fold;
  frame.pulses = pulses;
  frame.tf_res = tf_res;
  // Whole bits, unlike pulses; code_all shifts it to 1/8 bits.
  frame.total_bits = 8 * setup.bytes;

  int splits = 0;
  int folds = 0;
  for (unsigned seed = 1; seed <= 4; seed++) {
    std::vector<float> X = random_shape(seed);
    std::vector<unsigned char> buffer(setup.bytes);
    RangeEncoder enc;
    enc.init(buffer.data(), setup.bytes);
    FrameTrace sent;
    // With resynth, X is overwritten by the shape the decoder should produce, which is what Y is
    // compared with below.
    quant_all_bands_encode(mode_, frame, X.data(), /*resynth=*/true, enc, &sent);
    enc.finish();
    ASSERT_FALSE(enc.overflowed());

    RangeDecoder dec;
    dec.init(buffer.data(), setup.bytes);
    // Filled with 1 so that the zeros expected above the bands must have been written by the
    // decoder.
    std::vector<float> Y(mode_.frame_size, 1.f);
    FrameTrace received;
    quant_all_bands_decode(mode_, frame, Y.data(), dec, &received);
    expect_same_events(sent, received);
    // Exact equality matters because later bands fold from earlier ones, so a small difference
    // would spread.
    for (int j = 0; j < 400; j++) ASSERT_EQ(Y[j], X[j]) << "bin " << j;
    for (int j = 400; j < mode_.frame_size; j++) ASSERT_EQ(Y[j], 0.f);
    EXPECT_LE(dec.tell(), 8 * setup.bytes);
    splits += count_events(received, "split");
    for (const BandTrace& band : received.bands) {
      // The type test must come first: only pvq events carry the "fold" key.
      for (const TraceEvent& e : band.events) folds += e.type == "pvq" && e.values.at("fold") == 1;
    }
  }
  // A split needs more than 32 bits in one piece. At 200 bytes a band three units wide already
  // gets 288 eighths, or 36 bits; smaller frames may have no split.
  if (setup.bytes >= 200) {
    EXPECT_GT(splits, 0);
  }
  // Goes into the test report only; neither count is checked here.
  RecordProperty("splits", splits);
  RecordProperty("folds", folds);
}

// Positive tf changes need several blocks, so they appear only with short blocks: 2 takes the
// spread from 4 to 1.
INSTANTIATE_TEST_SUITE_P(
    Frames, BandsTest,
    ::testing::Values(
        FrameSetup{"long32", 32, 0, true, 0}, FrameSetup{"long32_nofold", 32, 0, false, 0},
        FrameSetup{"long32_tf2", 32, 0, true, -2}, FrameSetup{"long64_tf3", 64, 0, true, -3},
        FrameSetup{"short32", 32, 4, true, 0}, FrameSetup{"short32_tf", 32, 4, true, 2},
        FrameSetup{"long200", 200, 0, true, 0}, FrameSetup{"long200_tf2", 200, 0, true, -2},
        FrameSetup{"long200_nofold_tf3", 200, 0, false, -3},
        FrameSetup{"short200", 200, 4, true, 0}, FrameSetup{"short200_tf", 200, 4, true, 2},
        FrameSetup{"long1000", 1000, 0, true, 0}),
    [](const ::testing::TestParamInfo<FrameSetup>& info) { return std::string(info.param.name); });

// Whatever reaches the encoder (overflowed or NaN spectra from a broken
// input), it still writes a frame the decoder reads the same way.
TEST(Bands, NonFiniteShapesStillCodeAValidFrame) {
  Mode mode;
  ASSERT_EQ(mode_init(&mode, 48000, 480), 0);
  int pulses[kMaxBands];
  int tf_res[kMaxBands] = {};
  // 600 eighths is 75 bits, above the 32-bit split threshold, so code_theta gets to see the bad
  // values.
  for (int i = 0; i < mode.nbEBands; i++) pulses[i] = 600;
  BandFrame frame;
  frame.LM = 2;
  frame.pulses = pulses;
  frame.tf_res = tf_res;
  frame.total_bits = 8 * 400;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (float bad : {nan, inf, -inf}) {
    std::vector<float> X(480, 0.05f);
    // Bands are at least 4 bins wide, so a step of 3 puts a bad value in every one.
    for (int j = 0; j < 400; j += 3) X[j] = bad;
    std::vector<unsigned char> buffer(400);
    RangeEncoder enc;
    enc.init(buffer.data(), 400);
    FrameTrace sent;
    quant_all_bands_encode(mode, frame, X.data(), /*resynth=*/true, enc, &sent);
    enc.finish();
    ASSERT_FALSE(enc.overflowed());
    RangeDecoder dec;
    dec.init(buffer.data(), 400);
    std::vector<float> Y(480);
    FrameTrace received;
    quant_all_bands_decode(mode, frame, Y.data(), dec, &received);
    // Compares symbols and budgets only, not the spectra. A NaN angle is coded as 0, so both sides
    // still follow the same path.
    expect_same_events(sent, received);
    EXPECT_GT(count_events(received, "split"), 0);
  }
}

TEST(Bands, RefusesFramesItCannotHold) {
  Mode mode;
  ASSERT_EQ(mode_init(&mode, 48000, 480), 0);
  int pulses[kMaxBands] = {};
  int tf_res[kMaxBands] = {};
  BandFrame frame;
  frame.LM = 2;
  frame.pulses = pulses;
  frame.tf_res = tf_res;
  frame.total_bits = 256;
  unsigned char buffer[32] = {};
  RangeDecoder dec;
  dec.init(buffer, 32);
  std::vector<float> X(480, 7.f);
  BandFrame bad = frame;
  // Too large for the mode: 100 << 5 is 3200 bins against a frame of 480.
  bad.LM = 5;
  quant_all_bands_decode(mode, bad, X.data(), dec);
  bad = frame;
  bad.pulses = nullptr;
  quant_all_bands_decode(mode, bad, X.data(), dec);
  EXPECT_EQ(X[0], 7.f);
  // A freshly initialised decoder reports 1, so neither refused call read a symbol.
  EXPECT_EQ(dec.tell(), 1);
  // The frame itself is valid here; the null output alone must cause the early return.
  quant_all_bands_decode(mode, frame, nullptr, dec);
}

}  // namespace
}  // namespace celt081
