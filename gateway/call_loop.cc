#include "gateway/call_loop.h"

#include <libwebsockets.h>

#include <cstdint>
#include <optional>

#include "gateway/logging/log_lines.h"
#include "gateway/store/call_state.h"
#include "rtc_base/logging.h"
#include "rtc_base/time_utils.h"

namespace peergate {
namespace {

constexpr int64_t kRefreshIntervalMs = 5000;

// Writes the state into the call row; false when the process has to end
// (the row's status reads "idle", or a statement failed).
bool WriteStatus(MYSQL* mysql, CallInfo_t* call, CallState state) {
  if (UpdateCallInfo(mysql, call, state) < 0) {
    RTC_LOG(LS_ERROR) << kUpdateCallInfoFailed;
    return false;
  }
  return true;
}

}  // namespace

void ServeCall(const CallLoopParts& parts, const volatile std::sig_atomic_t& stop_requested) {
  // None before the first write, so that the first turn writes whatever
  // state the session is in, the error state of a failed start too.
  std::optional<CallState> written_state;
  int64_t last_write_ms = rtc::TimeMillis();
  while (!stop_requested) {
    const int timeout = parts.waker->ArmDeadline(
        parts.main_thread->GetDelay(), last_write_ms + kRefreshIntervalMs + 1 - rtc::TimeMillis());
    const int serviced = lws_service(parts.context, timeout);
    parts.main_thread->ProcessMessages(0);
    const CallState state = parts.session->state_;
    if (state != written_state) {
      last_write_ms = rtc::TimeMillis();
      if (!WriteStatus(parts.mysql, parts.call, state)) {
        return;
      }
      parts.statistics->Refresh();
      written_state = state;
    }
    if (state == CallState::kError || state == CallState::kIdle) {
      return;
    }
    if (rtc::TimeMillis() - last_write_ms > kRefreshIntervalMs) {
      last_write_ms = rtc::TimeMillis();
      if (!WriteStatus(parts.mysql, parts.call, state)) {
        return;
      }
      parts.statistics->Refresh();
    }
    if (serviced < 0) {
      return;
    }
  }
}

}  // namespace peergate
