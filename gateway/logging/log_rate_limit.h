#ifndef GATEWAY_LOGGING_LOG_RATE_LIMIT_H_
#define GATEWAY_LOGGING_LOG_RATE_LIMIT_H_

#include <cstdint>

namespace peergate {

// A budget of log lines: `burst` at once, then one more every `refill_ms`.
// Lines over the budget are counted, so that the next line that is written
// can say how many were not.
class LogRateLimit {
 public:
  LogRateLimit(uint32_t burst, int64_t refill_ms);

  // Whether a line may be written at `now_ms` (any monotonic clock); a line
  // that may not is counted.
  bool Allow(int64_t now_ms);
  // The lines counted since the last call.
  uint64_t TakeUnlogged();

 private:
  const uint32_t burst_;
  const int64_t refill_ms_;
  uint32_t available_;
  int64_t refilled_at_ms_ = 0;
  bool started_ = false;
  uint64_t unlogged_ = 0;
};

}  // namespace peergate

#endif  // GATEWAY_LOGGING_LOG_RATE_LIMIT_H_
