#include "gateway/logging/position_line_budget.h"

#include <gtest/gtest.h>

namespace peergate {
namespace {

TEST(PositionLineBudgetTest, EachPositionHasItsOwnBudgetAndCountsTheRest) {
  PositionLineBudget budget({2, 200});
  uint64_t held = 99;
  EXPECT_TRUE(budget.Admit("port.cc", 10, 3, 0, &held));
  EXPECT_EQ(held, 0u);
  EXPECT_TRUE(budget.Admit("port.cc", 10, 3, 0, &held));
  for (int i = 0; i < 1000; ++i) EXPECT_FALSE(budget.Admit("port.cc", 10, 3, 100, &held));
  // Another line of the same file, another file with the same line number.
  EXPECT_TRUE(budget.Admit("port.cc", 11, 3, 100, &held));
  EXPECT_TRUE(budget.Admit("stun.cc", 10, 3, 100, &held));
  // The next line let through says how many were held back before it.
  EXPECT_TRUE(budget.Admit("port.cc", 10, 3, 200, &held));
  EXPECT_EQ(held, 1000u);
  EXPECT_TRUE(budget.TakeAll().empty());
}

TEST(PositionLineBudgetTest, CountsOfPositionsThatWentQuietAreReportedOnce) {
  PositionLineBudget budget({1, 1000});
  uint64_t held = 0;
  EXPECT_TRUE(budget.Admit("port.cc", 10, 4, 0, &held));
  EXPECT_FALSE(budget.Admit("port.cc", 10, 4, 10, &held));
  EXPECT_FALSE(budget.Admit("port.cc", 10, 2, 20, &held));
  EXPECT_TRUE(budget.TakeOverdue(999).empty());  // a second after its last line, not before
  const auto overdue = budget.TakeOverdue(1000);
  ASSERT_EQ(overdue.size(), 1u);
  EXPECT_EQ(overdue[0].file, "port.cc");
  EXPECT_EQ(overdue[0].line, 10);
  EXPECT_EQ(overdue[0].severity, 2);  // the last held back
  EXPECT_EQ(overdue[0].count, 2u);
  EXPECT_TRUE(budget.TakeOverdue(5000).empty());
  EXPECT_FALSE(budget.Admit("port.cc", 10, 4, 5000, &held) && held > 0);
}

// However many positions, the table stays bounded: the ones past the
// bound share one budget.
TEST(PositionLineBudgetTest, PositionsPastTheBoundShareOneBudget) {
  PositionLineBudget budget({1, 1000});
  uint64_t held = 0;
  for (int line = 0; line < static_cast<int>(PositionLineBudget::kMaxPositions); ++line) {
    EXPECT_TRUE(budget.Admit("a.cc", line, 3, 0, &held));
  }
  EXPECT_TRUE(budget.Admit("b.cc", 1, 3, 0, &held));
  EXPECT_FALSE(budget.Admit("b.cc", 2, 3, 0, &held));
  EXPECT_EQ(budget.TakeAll().size(), 1u);
}

}  // namespace
}  // namespace peergate
