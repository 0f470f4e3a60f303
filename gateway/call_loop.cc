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

// The loop's side of the status write-back: the writes it hands the call
// row's writer, and whether it has to end because of one.
class StatusWriteBack {
 public:
  StatusWriteBack(CallRowWriter* writer, CallStatisticsReporter* statistics)
      : writer_(writer), statistics_(statistics) {}

  // Hands the write of `state`, with a refresh of the call's statistics. An
  // error or idle state is the call's last: the loop ends once it is
  // written.
  void Hand(CallState state) {
    const uint64_t write = writer_->Submit(state);
    statistics_->Refresh();
    if (state == CallState::kError || state == CallState::kIdle) {
      last_write_ = write;
    }
  }

  // Whether the loop has to end now: a write said that the call is over
  // (the row's status reads "idle", or the write failed), or the last write
  // is done.
  bool Ended() {
    const std::optional<CallRowWriter::Outcome> outcome = writer_->TakeOutcome();
    if (outcome && !outcome->go_on) {
      RTC_LOG(LS_ERROR) << kUpdateCallInfoFailed;
      return true;
    }
    return outcome && last_write_ != 0 && outcome->write >= last_write_;
  }

  // The call's last write has been handed: nothing more is written.
  bool LastHanded() const { return last_write_ != 0; }

 private:
  CallRowWriter* const writer_;
  CallStatisticsReporter* const statistics_;
  uint64_t last_write_ = 0;  // the number of the call's last write; writes count from 1
};

}  // namespace

void ServeCall(const CallLoopParts& parts, const volatile std::sig_atomic_t& stop_requested) {
  StatusWriteBack write_back(parts.writer, parts.statistics);
  std::optional<CallState> written_state;
  int64_t last_write_ms = rtc::TimeMillis();
  if (!stop_requested) {
    // Before anything is serviced: the row says 'ready' (or the error of a
    // failed start) as soon as it can.
    written_state = parts.session->state_;
    write_back.Hand(*written_state);
    if (write_back.Ended()) {
      return;
    }
    if (parts.after_first_write && !write_back.LastHanded()) {
      parts.after_first_write();
    }
  }
  while (!stop_requested) {
    // Once the last write is handed, only its outcome (which wakes the
    // service) is waited for.
    const int64_t refresh_in_ms = write_back.LastHanded()
                                      ? kRefreshIntervalMs
                                      : last_write_ms + kRefreshIntervalMs + 1 - rtc::TimeMillis();
    const int timeout = parts.waker->ArmDeadline(parts.main_thread->GetDelay(), refresh_in_ms);
    const int serviced = lws_service(parts.context, timeout);
    parts.main_thread->ProcessMessages(0);
    if (write_back.Ended()) {
      return;
    }
    if (!write_back.LastHanded()) {
      const CallState state = parts.session->state_;
      if (state != written_state) {
        last_write_ms = rtc::TimeMillis();
        write_back.Hand(state);
        written_state = state;
      } else if (rtc::TimeMillis() - last_write_ms > kRefreshIntervalMs) {
        last_write_ms = rtc::TimeMillis();
        write_back.Hand(state);
      }
      // Without a thread of its own the writer has written already.
      if (write_back.Ended()) {
        return;
      }
    }
    if (serviced < 0) {
      return;
    }
  }
}

}  // namespace peergate
