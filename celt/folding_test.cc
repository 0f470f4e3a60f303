#include "celt/folding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace celt081 {
namespace {

// One band of 16 bins (M = 1).
const int16_t kEdges[] = {0, 16};
const BandLayout kLayout = {kEdges, 1, 1};

std::vector<float> tonal() {
  std::vector<float> x(16, 0.01f);
  x[7] = 1.f;
  return x;
}

std::vector<float> flat() {
  return std::vector<float>(16, 0.25f);
}

TEST(FoldingDecision, TonalSpectraTurnFoldingOffWithHysteresis) {
  FoldingState state;
  FoldingAnalysis analysis;
  EXPECT_TRUE(folding_decision(kLayout, flat().data(), &state, &analysis));
  EXPECT_LT(analysis.ratio, 1.8f);
  // A sharp peak switches folding off at once.
  EXPECT_FALSE(folding_decision(kLayout, tonal().data(), &state, &analysis));
  EXPECT_GT(analysis.band_ratio, 3.f);
  // Back to flat: the smoothed ratio decays, and folding stays off while it
  // is between 1.8 and 3 (it would have stayed on there).
  bool held_off = false;
  while (!folding_decision(kLayout, flat().data(), &state, &analysis)) {
    held_off = held_off || analysis.ratio < 3.0f;
  }
  EXPECT_TRUE(held_off);
  EXPECT_LT(state.tonal_average, 1.8f);
}

TEST(FoldingDecision, NarrowBandsAloneDecideNothing) {
  const int16_t edges[] = {0, 4, 8};
  const BandLayout narrow = {edges, 2, 1};
  FoldingState state;
  state.fold = false;
  const std::vector<float> x(8, 1.f);
  EXPECT_FALSE(folding_decision(narrow, x.data(), &state));
  EXPECT_EQ(state.tonal_average, 1.0f);
}

}  // namespace
}  // namespace celt081
