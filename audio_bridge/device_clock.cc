#include "audio_bridge/device_clock.h"

#include <time.h>

#include <cerrno>

namespace webrtc {
namespace {

constexpr int64_t kMicrosecondsPerSecond = 1000000;
constexpr int64_t kNanosecondsPerMicrosecond = 1000;

}  // namespace

// Both read CLOCK_MONOTONIC directly, so that the deadline the sleep waits for
// is on the clock the schedule was computed on.
int64_t DeviceClock::NowUs() {
  timespec now = {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * kMicrosecondsPerSecond +
         now.tv_nsec / kNanosecondsPerMicrosecond;
}

// An absolute deadline: a wake-up that comes late, or a signal that cuts the
// sleep short, does not move the next one.
void DeviceClock::SleepUntilUs(int64_t deadline_us) {
  timespec deadline = {};
  deadline.tv_sec = static_cast<time_t>(deadline_us / kMicrosecondsPerSecond);
  deadline.tv_nsec =
      static_cast<long>((deadline_us % kMicrosecondsPerSecond) * kNanosecondsPerMicrosecond);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

DeviceClock& DeviceClock::System() {
  static DeviceClock clock;
  return clock;
}

}  // namespace webrtc
