#include "audio_bridge/device_thread.h"

#include <pthread.h>

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace webrtc
