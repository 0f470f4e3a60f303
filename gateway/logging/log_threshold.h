#ifndef GATEWAY_LOGGING_LOG_THRESHOLD_H_
#define GATEWAY_LOGGING_LOG_THRESHOLD_H_

namespace peergate {

// What the media library's log lets through to standard error.
enum class LogThreshold { kNone, kError, kWarning, kInfo, kVerbose };

}  // namespace peergate

#endif  // GATEWAY_LOGGING_LOG_THRESHOLD_H_
