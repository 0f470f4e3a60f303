/*
 * Sizes the websocket server's share of the process's descriptors and tracks how much of it is in
 * use. Admit only compares; the count moves with the created and destroyed events, so these have
 * to be reported for the bound to hold.
 */
#include "gateway/websocket/connection_budget.h"

#include <sys/resource.h>

#include <algorithm>

#include "gateway/logging/log_lines.h"
#include "rtc_base/logging.h"

namespace peergate {
namespace {

// Descriptors the rest of the process may need during a call: the media
// library's sockets and wake-up pipes, the database, the device link, the
// websocket library's own listener and pipe.
constexpr uint64_t kReservedDescriptors = 256;

}  // namespace

uint64_t ConnectionsWithin(uint64_t descriptor_limit) {
  // The two formulas meet at 1024, where both give 768, so the bound never drops as the limit
  // grows. Below 256 the plain subtraction would wrap around.
  if (descriptor_limit >= 4 * kReservedDescriptors) {
    return descriptor_limit - kReservedDescriptors;
  }
  return descriptor_limit * 3 / 4;
}

ConnectionBudget::ConnectionBudget(uint64_t connections)
    : ConnectionBudget(connections, connections) {}

ConnectionBudget::ConnectionBudget(uint64_t connections, uint64_t descriptors)
    : connections_(connections), descriptors_(descriptors) {}

ConnectionBudget ConnectionBudget::ForThisProcess() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    return ConnectionBudget(ConnectionsWithin(1024), 1024);
  }
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < kWantedDescriptors) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max == RLIM_INFINITY
                          ? kWantedDescriptors
                          : std::min<rlim_t>(limit.rlim_max, kWantedDescriptors);
    // When raising fails, `limit` keeps the old values, and the budget is sized from what is
    // really in force.
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) {
      limit = raised;
    }
  }
  const uint64_t descriptors =
      limit.rlim_cur == RLIM_INFINITY
          ? kWantedDescriptors
          : std::min(static_cast<uint64_t>(limit.rlim_cur), kWantedDescriptors);
  return ConnectionBudget(ConnectionsWithin(descriptors), descriptors);
}

bool ConnectionBudget::Admit() {
  if (open_ < connections_) {
    return true;
  }
  if (!refusing_) {
    refusing_ = true;
    RTC_LOG(LS_WARNING) << kDescriptorsUsedUp << open_ << kDescriptorsUsedUpAction;
  }
  return false;
}

void ConnectionBudget::OnConnectionCreated() {
  ++open_;
}

void ConnectionBudget::OnConnectionDestroyed() {
  // The count is unsigned: a destroy without a counted create would wrap it and refuse everyone.
  if (open_ > 0) {
    --open_;
  }
  if (refusing_ && open_ <= connections_ * 3 / 4) {
    refusing_ = false;
  }
}

}  // namespace peergate
