#include "celt/pitch_search.h"

#include <gtest/gtest.h>

#include "celt/testing/concealment_records.h"

namespace celt081 {
namespace {

// Every record that starts a run found its period on the history it holds;
// the cases cover both refinements, the shortest period and the longest on
// a non-silent history.
TEST(PitchSearch, FindsTheOriginalsPeriod) {
  const std::vector<testing::ConcealmentRecord> records = testing::read_concealment_records();
  ASSERT_FALSE(records.empty());
  int searched = 0;
  for (const testing::ConcealmentRecord& record : records) {
    if (record.in.loss.loss_count != 0) continue;
    EXPECT_EQ(search_period(record.in.signal.out_mem), record.out.loss.period) << record.name;
    searched++;
  }
  EXPECT_EQ(searched, 13);
}

// No positive correlation anywhere: the longest period.
TEST(PitchSearch, SilenceGivesTheLongestPeriod) {
  const float silence[kMaxPeriod] = {};
  EXPECT_EQ(search_period(silence), kMaxSearchPeriod);
}

}  // namespace
}  // namespace celt081
