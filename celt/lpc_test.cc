#include "celt/lpc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "celt/testing/concealment_records.h"
#include "celt/testing/vectors.h"

namespace celt081 {
namespace {

// The coefficients of every record that starts a run, word for word: runs
// where the recursion stops after 2, 6 and all 24 coefficients, and a
// silent history (all zero).
TEST(Lpc, AnalysisGivesTheOriginalsCoefficients) {
  const std::vector<testing::ConcealmentRecord> records = testing::read_concealment_records();
  ASSERT_FALSE(records.empty());
  const Mode& mode = testing::standard_mode();
  std::set<int> lengths;
  for (const testing::ConcealmentRecord& record : records) {
    if (record.in.loss.loss_count != 0) continue;
    int length = 0;
    for (float a : record.out.loss.lpc) length += a != 0 ? 1 : 0;
    lengths.insert(length);
    float lpc[kLpcOrder];
    lpc_analysis(record.in.signal.out_mem, kMaxPeriod, mode.mdct.window(), mode.overlap, lpc);
    for (int j = 0; j < kLpcOrder; j++) {
      EXPECT_EQ(std::memcmp(&lpc[j], &record.out.loss.lpc[j], sizeof(float)), 0)
          << record.name << ": lpc[" << j << "] " << lpc[j] << " vs " << record.out.loss.lpc[j];
    }
  }
  EXPECT_EQ(lengths, (std::set<int>{0, 2, 6, 24}));
}

}  // namespace
}  // namespace celt081
