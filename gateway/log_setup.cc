/*
 * Maps the gateway's LogThreshold to the media library's severity and hands it to LogToDebug,
 * whose setting holds for the whole process.
 */
#include "gateway/log_setup.h"

#include "rtc_base/logging.h"

namespace peergate {

void ApplyLogThreshold(LogThreshold threshold) {
  // A value that no case matches leaves this at LS_NONE, so the library stays silent.
  rtc::LoggingSeverity severity = rtc::LS_NONE;
  switch (threshold) {
    case LogThreshold::kNone:
      severity = rtc::LS_NONE;
      break;
    case LogThreshold::kError:
      severity = rtc::LS_ERROR;
      break;
    case LogThreshold::kWarning:
      severity = rtc::LS_WARNING;
      break;
    case LogThreshold::kInfo:
      severity = rtc::LS_INFO;
      break;
    case LogThreshold::kVerbose:
      severity = rtc::LS_VERBOSE;
      break;
  }
  rtc::LogMessage::LogToDebug(severity);
}

}  // namespace peergate
