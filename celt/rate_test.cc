/*
 * Pins the integer helpers to known values: the logarithm against std::log2 and a width table, the
 * pulse ladder at the edges of its groups, and the cost search at ties and beyond both ends of the
 * row.
 */
#include "celt/rate.h"

#include <gtest/gtest.h>

#include <cmath>

namespace celt081 {
namespace {

TEST(Log2Frac, RoundsUpAndIsExactOnPowersOfTwo) {
  EXPECT_EQ(log2_frac(1, 3), 0);
  EXPECT_EQ(log2_frac(4, 3), 16);
  EXPECT_EQ(log2_frac(1u << 31, 3), 31 * 8);
  // The band widths of the standard layout give the documented logN.
  const int widths[] = {2, 4, 6, 8, 12, 18, 22};
  const int expected[] = {8, 16, 21, 24, 29, 34, 36};
  for (int k = 0; k < 7; k++) EXPECT_EQ(log2_frac(widths[k], 3), expected[k]) << widths[k];
  // Never below the true value, never more than one step above it.
  for (uint32_t v : {3u, 5u, 7u, 100u, 65537u, 123456789u, 0xFFFFFFFFu}) {
    const double exact = std::log2(static_cast<double>(v)) * 8;
    EXPECT_GE(log2_frac(v, 3), exact - 1e-9) << v;
    EXPECT_LE(log2_frac(v, 3), exact + 1.0) << v;
  }
  EXPECT_EQ(log2_frac(0, 3), 0);
}

TEST(GetPulses, FollowsThePseudoPulseLadder) {
  // From q = 16 on, each group of eight doubles the spacing: 17 gives (8 + 1) << 1 = 18 and 39
  // gives (8 + 7) << 3 = 120.
  const int q[] = {0, 7, 8, 15, 16, 17, 23, 24, 31, 32, 39};
  const int K[] = {0, 7, 8, 15, 16, 18, 30, 32, 60, 64, 120};
  for (int k = 0; k < 11; k++) EXPECT_EQ(get_pulses(q[k]), K[k]) << q[k];
}

TEST(Bits2Pulses, PicksTheNearestCostLowerOnTies) {
  // Cost row of a 4-bin piece.
  const int16_t row[kMaxPseudo] = {0,   24,  40,  52,  61,  68,  74,  80,  84,  88,
                                   92,  95,  98,  101, 103, 106, 108, 112, 116, 119,
                                   122, 125, 127, 130, 132, 136, 140, 143, 146, 149,
                                   151, 154, 156, 160, 164, 167, 170, 173, 175, 178};
  struct Case {
    int bits;
    int q;
  };
  // 12 lies midway between costs 0 and 24, and 32 midway between 24 and 40, so both take the lower
  // index; 500 stops at the last one.
  for (const Case& c : {Case{-5, 0}, Case{0, 0}, Case{12, 0}, Case{13, 1}, Case{32, 1}, Case{33, 2},
                        Case{61, 4}, Case{500, 39}}) {
    EXPECT_EQ(bits2pulses(row, c.bits), c.q) << c.bits;
  }
  EXPECT_EQ(bits2pulses(nullptr, 50), 0);
  EXPECT_EQ(pulses2bits(row, 0), 0);
  EXPECT_EQ(pulses2bits(row, 4), 61);
}

}  // namespace
}  // namespace celt081
