#include "audio_bridge/device_clock.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>

namespace webrtc {
namespace {

constexpr int64_t kMicrosecondsPerSecond = 1000000;
constexpr int64_t kNanosecondsPerMicrosecond = 1000;

int64_t ToUs(const timespec& time) {
  return static_cast<int64_t>(time.tv_sec) * kMicrosecondsPerSecond +
         time.tv_nsec / kNanosecondsPerMicrosecond;
}

timespec ToTimespec(int64_t us) {
  return {static_cast<time_t>(us / kMicrosecondsPerSecond),
          static_cast<long>(us % kMicrosecondsPerSecond * kNanosecondsPerMicrosecond)};
}

int64_t ReadUs(clockid_t clock) {
  timespec now = {};
  clock_gettime(clock, &now);
  return ToUs(now);
}

}  // namespace

// CLOCK_MONOTONIC directly, so that the deadline a wait ends at is on the
// clock the schedule was computed on.
int64_t DeviceClock::NowUs() {
  return ReadUs(CLOCK_MONOTONIC);
}

// Without a descriptor, an absolute deadline: a wake-up that comes late, or
// a signal that cuts the sleep short, does not move the next one. With one,
// ppoll takes the time left to the deadline, to the microsecond.
bool DeviceClock::WaitUntilUs(int64_t deadline_us, int descriptor) {
  if (descriptor < 0) {
    const timespec deadline = ToTimespec(std::max<int64_t>(deadline_us, 0));
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
    return false;
  }
  pollfd wait = {descriptor, POLLIN, 0};
  const timespec left = ToTimespec(std::max<int64_t>(deadline_us - NowUs(), 0));
  return ppoll(&wait, 1, &left, nullptr) > 0 && (wait.revents & POLLIN) != 0;
}

// The two clocks are read back to back; what the wall clock is slewed by
// meanwhile is far below a microsecond. A wall clock stepped since the
// datagram came would place it in the future: it is taken to have come now.
int64_t DeviceClock::FromWallTime(const timespec& wall) {
  const int64_t now_us = NowUs();
  const int64_t ago_us = ReadUs(CLOCK_REALTIME) - ToUs(wall);
  return now_us - std::max<int64_t>(ago_us, 0);
}

DeviceClock& DeviceClock::System() {
  static DeviceClock clock;
  return clock;
}

}  // namespace webrtc
