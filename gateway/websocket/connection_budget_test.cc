#include "gateway/websocket/connection_budget.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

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

TEST(ConnectionBudgetTest, RaisesTheSoftLimitWithinTheHardOne) {
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
  rlimit lowered = before;
  lowered.rlim_cur = 512;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
  const ConnectionBudget budget = ConnectionBudget::ForThisProcess();
  rlimit after{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &after), 0);
  const rlim_t expected = before.rlim_max == RLIM_INFINITY || before.rlim_max > kWantedDescriptors
                              ? kWantedDescriptors
                              : before.rlim_max;
  EXPECT_EQ(after.rlim_cur, expected);
  EXPECT_EQ(budget.connections(), ConnectionsWithin(expected));
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);
}

}  // namespace
}  // namespace peergate
