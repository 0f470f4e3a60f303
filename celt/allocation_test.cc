/*
 * Pins the allocation to one fully worked frame and then sweeps budgets for range violations. Both
 * tests use the 48000 Hz, 480-sample mode and look at its 21 bands.
 */
#include "celt/allocation.h"

#include <gtest/gtest.h>

#include <vector>

#include "celt/celt.h"

namespace celt081 {
namespace {

std::vector<int> as_vector(const int* values) {
  // Copying into a vector makes EXPECT_EQ compare the values instead of the addresses.
  return std::vector<int>(values, values + 21);
}

TEST(Allocation, MatchesTheOriginalsWorkedExample) {
  Mode mode;
  ASSERT_EQ(mode_init(&mode, 48000, 480), CELT_OK);
  Allocation a;
  // 191 bits are 1528 eighths, and none get lost: the expected pulses add up to 1272 and the 32
  // fine bits to 256.
  compute_allocation(mode, 191, 2, &a);
  EXPECT_EQ(a.lo, 4);
  EXPECT_EQ(a.hi, 5);
  EXPECT_EQ(a.interp, 5);
  EXPECT_EQ(as_vector(a.pulses), (std::vector<int>{56, 61,  69, 75, 75, 62, 51, 45, 106, 117, 107,
                                                   91, 149, 75, 41, 33, 33, 17, 7,  1,   1}));
  EXPECT_EQ(as_vector(a.fine_quant),
            (std::vector<int>{1, 1, 2, 2, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 3, 0, 0}));
  EXPECT_EQ(as_vector(a.fine_priority),
            (std::vector<int>{1, 0, 1, 1, 0, 0, 1, 1, 1, 1, 1, 1, 0, 1, 0, 1, 1, 0, 1, 0, 0}));
}

// Negative and huge budgets (tiny and very long frames) stay within what
// the later stages accept.
TEST(Allocation, StaysInRangeForAnyBudget) {
  Mode mode;
  ASSERT_EQ(mode_init(&mode, 48000, 480), CELT_OK);
  // Tries each total up to 5000, where rounding and clamping matter most, then goes on in steps of
  // 997.
  for (int total = -600; total <= 600000; total += total < 5000 ? 1 : 997) {
    Allocation a;
    compute_allocation(mode, total, 2, &a);
    for (int i = 0; i < 21; i++) {
      ASSERT_GE(a.pulses[i], 0) << total;
      ASSERT_LE(a.fine_quant[i], 7) << total;
      ASSERT_TRUE(a.fine_priority[i] == 0 || a.fine_priority[i] == 1) << total;
    }
  }
}

}  // namespace
}  // namespace celt081
