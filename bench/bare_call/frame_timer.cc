/*
 * Arms a kernel timer whose descriptor polls as readable once a period has ended; TakeExpirations
 * reads the count, which also clears the readiness.
 */
#include "bench/bare_call/frame_timer.h"

#include <sys/timerfd.h>
#include <unistd.h>

namespace bare_call {

int FrameTimer::Start(int64_t period_us, int64_t phase_us, std::unique_ptr<FrameTimer>* timer) {
  if (period_us <= 0 || phase_us < 0 || phase_us >= period_us || timer == nullptr) {
    return -1;
  }
  const int fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (fd < 0) {
    return -1;
  }
  itimerspec schedule = {};
  schedule.it_interval.tv_sec = period_us / 1000000;
  // A period of 20000 us becomes 0 s and 20000000 ns; the remainder keeps tv_nsec below one
  // second.
  schedule.it_interval.tv_nsec = (period_us % 1000000) * 1000;
  // Above 0 because the period is; an it_value of zero would disarm the timer.
  const int64_t first_us = period_us + phase_us;
  schedule.it_value.tv_sec = first_us / 1000000;
  schedule.it_value.tv_nsec = (first_us % 1000000) * 1000;
  if (timerfd_settime(fd, 0, &schedule, nullptr) != 0) {
    close(fd);
    return -1;
  }
  timer->reset(new FrameTimer(fd));
  return 0;
}

FrameTimer::~FrameTimer() {
  close(fd_);
}

uint64_t FrameTimer::TakeExpirations() {
  uint64_t expirations = 0;
  // With no period ended the non-blocking read fails, which gives 0.
  return read(fd_, &expirations, sizeof expirations) == sizeof expirations ? expirations : 0;
}

}  // namespace bare_call
