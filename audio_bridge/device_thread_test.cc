#include "audio_bridge/device_thread.h"

#include <linux/capability.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "audio_bridge/log_lines.h"
#include "testing/log_capture.h"

namespace webrtc {
namespace {

struct Passes {
  int count = 0;
  char thread_name[16] = {};
};

bool CountFivePasses(void* object) {
  auto* passes = static_cast<Passes*>(object);
  if (passes->count == 0) {
    pthread_getname_np(pthread_self(), passes->thread_name, sizeof(passes->thread_name));
  }
  return ++passes->count < 5;
}

TEST(DeviceThreadTest, RunsThePassUntilItReturnsFalse) {
  Passes passes;
  rtc::PlatformThread thread = SpawnDeviceThread(&CountFivePasses, &passes, "device_test");
  // Joining waits for the pass that said false; the passes are then done.
  thread.Finalize();
  EXPECT_EQ(passes.count, 5);
  EXPECT_STREQ(passes.thread_name, "device_test");
}

struct Scheduling {
  int policy = -1;
};

bool ReadPolicyOnce(void* object) {
  sched_param parameters;
  pthread_getschedparam(pthread_self(), &static_cast<Scheduling*>(object)->policy, &parameters);
  return false;
}

bool HasCapability(int capability) {
  __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  return syscall(SYS_capget, &header, data) == 0 &&
         (data[capability / 32].effective & (1u << (capability % 32))) != 0;
}

void DropCapability(int capability) {
  __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  syscall(SYS_capget, &header, data);
  data[capability / 32].effective &= ~(1u << (capability % 32));
  data[capability / 32].permitted &= ~(1u << (capability % 32));
  if (syscall(SYS_capset, &header, data) != 0) std::exit(2);
}

// What the unit grants: the thread gets its 10 ms schedule at real-time
// priority, and nothing is said.
TEST(DeviceThreadTest, RunsAtRealtimePriorityWhenGranted) {
  if (!HasCapability(CAP_SYS_NICE)) GTEST_SKIP() << "needs CAP_SYS_NICE";
  LogCapture log;
  Scheduling scheduling;
  rtc::PlatformThread thread = SpawnDeviceThread(&ReadPolicyOnce, &scheduling, "device_rt");
  thread.Finalize();
  EXPECT_EQ(scheduling.policy, SCHED_FIFO);
  EXPECT_EQ(log.Count(rtc::LS_WARNING, log_lines::kRealtimePriorityRefused), 0);
}

// Runs in a child of the test: drops what grants the priority, starts a
// device thread, and exits 0 when it ran and said once that it was refused.
[[noreturn]] void RunRefusedDeviceThread() {
  DropCapability(CAP_SYS_NICE);
  const rlimit none = {0, 0};
  setrlimit(RLIMIT_RTPRIO, &none);
  LogCapture log;
  Passes passes;
  rtc::PlatformThread thread = SpawnDeviceThread(&CountFivePasses, &passes, "device_norm");
  thread.Finalize();
  const std::string line = std::string(log_lines::kRealtimePriorityRefused) + "device_norm" +
                           log_lines::kRealtimePriorityAdvice;
  std::exit(passes.count == 5 && log.Count(rtc::LS_WARNING, line) == 1 ? 0 : 1);
}

// Without CAP_SYS_NICE and without an RLIMIT_RTPRIO the system refuses the
// priority; the thread runs all the same and says so once.
TEST(DeviceThreadTest, SaysSoWhenRealtimePriorityIsRefused) {
  EXPECT_EXIT(RunRefusedDeviceThread(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace webrtc
