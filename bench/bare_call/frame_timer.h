// A periodic timer on a timerfd, for an epoll loop: readable once per period
// (on the monotonic clock, an absolute schedule that does not drift).
#ifndef BENCH_BARE_CALL_FRAME_TIMER_H_
#define BENCH_BARE_CALL_FRAME_TIMER_H_

#include <cstdint>
#include <memory>

namespace bare_call {

class FrameTimer {
 public:
  // The first period ends period_us + phase_us from now (0 <= phase_us <
  // period_us). Returns 0 and sets *timer, or -1 with errno set.
  static int Start(int64_t period_us, int64_t phase_us, std::unique_ptr<FrameTimer>* timer);
  ~FrameTimer();
  FrameTimer(const FrameTimer&) = delete;
  FrameTimer& operator=(const FrameTimer&) = delete;

  int fd() const { return fd_; }
  // The periods that ended since the last call (0 when none did).
  uint64_t TakeExpirations();

 private:
  explicit FrameTimer(int fd) : fd_(fd) {}
  const int fd_;
};

}  // namespace bare_call

#endif  // BENCH_BARE_CALL_FRAME_TIMER_H_
