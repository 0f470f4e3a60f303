#include "celt/synthesis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace celt081 {
namespace {

constexpr int kN = 480;
constexpr int kOverlap = 120;

class SynthesisTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(mdct_.init(2 * kN, kOverlap, 2)); }

  // A smooth tone through analysis and synthesis, frame by frame: after
  // the first frame the output is the input delayed by the overlap, times
  // the transform's own gain (1 + sigma^2)^2.
  void check_reconstruction(int short_blocks) {
    const int frames = 4;
    std::vector<float> signal((frames + 1) * kN);
    for (size_t j = 0; j < signal.size(); j++) signal[j] = 8000.f * std::sin(0.01f * j);
    std::vector<float> memory(synthesis_memory_size(mdct_), 0.f);
    std::vector<float> in(kN + kOverlap, 0.f);
    std::vector<float> freq(kN);
    const double sigma = 2 * M_PI * 0.125 / (short_blocks ? 240 : 960);
    const double gain = (1 + sigma * sigma) * (1 + sigma * sigma);
    for (int f = 0; f < frames; f++) {
      std::copy(in.begin() + kN, in.end(), in.begin());
      std::copy(signal.begin() + f * kN, signal.begin() + (f + 1) * kN, in.begin() + kOverlap);
      compute_mdcts(mdct_, {kN, short_blocks}, in.data(), freq.data());
      synthesise_frame(mdct_, {kN, short_blocks}, freq.data(), 0, 0, memory.data());
      if (f == 0) continue;
      const float* out = memory.data() + synthesis_output_offset({kN, short_blocks});
      for (int j = 0; j < kN; j++) {
        ASSERT_NEAR(out[j], gain * signal[f * kN + j - kOverlap], 0.05)
            << "frame " << f << " sample " << j;
      }
    }
  }

  Mdct mdct_;
};

TEST_F(SynthesisTest, LongBlocksReconstructTheInput) {
  check_reconstruction(0);
}
TEST_F(SynthesisTest, ShortBlocksReconstructTheInput) {
  check_reconstruction(4);
}

TEST_F(SynthesisTest, ShortBlocksAreInterleaved) {
  // A signal only in the last short block's window leaves the first block
  // nearly empty: coefficient j of block b is at 4j + b.
  std::vector<float> in(kN + kOverlap, 0.f);
  for (int j = 360; j < 600; j++) in[j] = 1000.f * std::sin(0.3f * j);
  std::vector<float> freq(kN);
  compute_mdcts(mdct_, {kN, 4}, in.data(), freq.data());
  double first = 0;
  double last = 0;
  for (int j = 0; j < 120; j++) {
    first += freq[4 * j] * freq[4 * j];
    last += freq[4 * j + 3] * freq[4 * j + 3];
  }
  EXPECT_EQ(first, 0.0);
  EXPECT_GT(last, 1e6);
}

TEST_F(SynthesisTest, RefusesShapesTheTransformCannotServe) {
  std::vector<float> memory(synthesis_memory_size(mdct_), 3.f);
  std::vector<float> freq(kN, 1.f);
  synthesise_frame(mdct_, {kN, 3}, freq.data(), 0, 0, memory.data());
  synthesise_frame(mdct_, {2 * kN, 0}, freq.data(), 0, 0, memory.data());
  for (float v : memory) ASSERT_EQ(v, 3.f);
}

}  // namespace
}  // namespace celt081
