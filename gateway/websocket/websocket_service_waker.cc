#include "gateway/websocket/websocket_service_waker.h"

#include <algorithm>
#include <cstring>

#include "rtc_base/thread.h"

namespace {

// Its firing has made the service's poll end, which is all it is for.
void OnDeadline(lws_sorted_usec_list_t*) {}

}  // namespace

WebsocketServiceWaker::WebsocketServiceWaker(lws_context* context) : context_(context) {
  std::memset(&deadline_, 0, sizeof deadline_);
}

void WebsocketServiceWaker::Detach() {
  webrtc::MutexLock lock(&mutex_);
  context_ = nullptr;
}

int64_t WebsocketServiceWaker::DeadlineMs(int message_delay_ms, int64_t refresh_in_ms) {
  int64_t wait_ms = std::max<int64_t>(refresh_in_ms, 0);
  if (message_delay_ms != rtc::Thread::kForever) {
    wait_ms = std::min<int64_t>(wait_ms, message_delay_ms <= 0 ? 0 : message_delay_ms + 1);
  }
  return wait_ms;
}

int WebsocketServiceWaker::ArmDeadline(int message_delay_ms, int64_t refresh_in_ms) {
  const int64_t wait_ms = DeadlineMs(message_delay_ms, refresh_in_ms);
  if (wait_ms == 0) return -1;
  webrtc::MutexLock lock(&mutex_);
  if (context_ == nullptr) return -1;
  // The service's poll takes whole milliseconds, cut down: the deadline is
  // rounded up so that the poll does not end short of it.
  lws_sul_schedule(context_, 0, &deadline_, OnDeadline,
                   wait_ms * LWS_US_PER_MS + LWS_US_PER_MS - 1);
  return 0;
}

bool WebsocketServiceWaker::Wait(webrtc::TimeDelta max_wait_duration, bool) {
  woken_.Wait(max_wait_duration);
  return true;
}

void WebsocketServiceWaker::WakeUp() {
  woken_.Set();
  webrtc::MutexLock lock(&mutex_);
  if (context_ != nullptr) lws_cancel_service(context_);
}

rtc::Socket* WebsocketServiceWaker::CreateSocket(int, int) {
  return nullptr;
}
