#ifndef GATEWAY_STARTUP_FAILURE_H_
#define GATEWAY_STARTUP_FAILURE_H_

#include <cstdint>
#include <optional>
#include <string>

#include "gateway/logging/log_threshold.h"

namespace peergate {

// Writes to `fd` the one line that says why the process could not start and
// what to set or fix:
//
//   peergate: call 42: cannot connect to the database ...; check PEERGATE_DB_HOST ...
//
// whatever the log threshold, since the log is off unless configured and a
// call that never started is otherwise a mystery; only an explicit
// PEERGATE_LOG=none silences it.
void ReportStartupFailure(int fd, const std::optional<LogThreshold>& log, uint32_t call_id,
                          const std::string& cause);

}  // namespace peergate

#endif  // GATEWAY_STARTUP_FAILURE_H_
