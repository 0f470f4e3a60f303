/*
 * Earns lines lazily: Allow works out the refill from the time passed since the last one, so no
 * timer is needed.
 */
#include "gateway/logging/log_rate_limit.h"

#include <algorithm>

namespace peergate {

LogRateLimit::LogRateLimit(uint32_t burst, int64_t refill_ms)
    : burst_(burst), refill_ms_(std::max<int64_t>(refill_ms, 1)), available_(burst) {}

bool LogRateLimit::Allow(int64_t now_ms) {
  if (!started_) {
    started_ = true;
    refilled_at_ms_ = now_ms;
  }
  if (now_ms > refilled_at_ms_) {
    const int64_t earned = (now_ms - refilled_at_ms_) / refill_ms_;
    if (earned > 0) {
      available_ = static_cast<uint32_t>(
          std::min<int64_t>(burst_, static_cast<int64_t>(available_) + earned));
      // Moves on by whole periods only, so the remainder still counts: with a period of 1000, a
      // call at 1500 after a mark of 0 sets it to 1000.
      refilled_at_ms_ += earned * refill_ms_;
    }
  }
  if (available_ == 0) {
    ++unlogged_;
    return false;
  }
  --available_;
  return true;
}

uint64_t LogRateLimit::TakeUnlogged() {
  const uint64_t unlogged = unlogged_;
  unlogged_ = 0;
  return unlogged;
}

}  // namespace peergate
