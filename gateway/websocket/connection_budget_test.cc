#include "gateway/websocket/connection_budget.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <string>

#include "gateway/logging/log_lines.h"
#include "testing/log_capture.h"

namespace peergate {
namespace {

TEST(ConnectionBudgetTest, LeavesDescriptorsForTheRestOfTheProcess) {
  EXPECT_EQ(ConnectionsWithin(4096), 3840u);
  EXPECT_EQ(ConnectionsWithin(1024), 768u);
  EXPECT_EQ(ConnectionsWithin(256), 192u);
  EXPECT_EQ(ConnectionsWithin(0), 0u);
}

TEST(ConnectionBudgetTest, RefusesOverTheBoundAndSaysSoOncePerRun) {
  ConnectionBudget budget(8);
  const std::string used_up = std::string(kDescriptorsUsedUp) + "8" + kDescriptorsUsedUpAction;
  webrtc::LogCapture log;
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(budget.Admit());
    budget.OnConnectionCreated();
  }
  for (int i = 0; i < 100; ++i) {
    EXPECT_FALSE(budget.Admit());
  }
  EXPECT_EQ(log.Count(rtc::LS_WARNING, used_up), 1);
  // One closes: one more gets in, and the next refusal is the same run.
  budget.OnConnectionDestroyed();
  EXPECT_TRUE(budget.Admit());
  budget.OnConnectionCreated();
  EXPECT_FALSE(budget.Admit());
  EXPECT_EQ(log.Count(rtc::LS_WARNING, used_up), 1);
  // Down to three quarters: a later refusal is a new run, logged again.
  budget.OnConnectionDestroyed();
  budget.OnConnectionDestroyed();
  ASSERT_EQ(budget.open(), 6u);
  budget.OnConnectionCreated();
  budget.OnConnectionCreated();
  EXPECT_FALSE(budget.Admit());
  EXPECT_EQ(log.Count(rtc::LS_WARNING, used_up), 2);
  // Frees of records that were never counted (the listener's) do no harm.
  for (int i = 0; i < 20; ++i) {
    budget.OnConnectionDestroyed();
  }
  EXPECT_EQ(budget.open(), 0u);
  EXPECT_TRUE(budget.Admit());
}

// A soft limit under kWantedDescriptors is raised within the hard one; one
// over it stays, but the budget and the websocket library's tables are
// sized for kWantedDescriptors all the same.
TEST(ConnectionBudgetTest, SizesFromTheSoftLimitRaisedOrCapped) {
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
  const auto hard = [&](rlim_t wanted) {
    return before.rlim_max == RLIM_INFINITY ? wanted : std::min(before.rlim_max, wanted);
  };
  struct Case {
    rlim_t soft;
    rlim_t soft_after;
    uint64_t descriptors;
  };
  const rlim_t raised = hard(kWantedDescriptors);
  const rlim_t high = hard(4 * kWantedDescriptors);
  for (const Case& c : {Case{512, raised, raised},
                        Case{high, high, std::min<uint64_t>(high, kWantedDescriptors)}}) {
    SCOPED_TRACE(c.soft);
    rlimit lowered = before;
    lowered.rlim_cur = c.soft;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    const ConnectionBudget budget = ConnectionBudget::ForThisProcess();
    rlimit after{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &after), 0);
    EXPECT_EQ(after.rlim_cur, c.soft_after);
    EXPECT_EQ(budget.descriptors(), c.descriptors);
    EXPECT_EQ(budget.connections(), ConnectionsWithin(c.descriptors));
  }
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);
}

}  // namespace
}  // namespace peergate
