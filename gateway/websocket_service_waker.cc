/*
 * Ends the main thread's sleep, in either an event wait or the websocket service, when a message
 * is posted.
 */
#include "gateway/websocket_service_waker.h"

WebsocketServiceWaker::WebsocketServiceWaker(lws_context* context) : context_(context) {}

void WebsocketServiceWaker::Detach() {
  webrtc::MutexLock lock(&mutex_);
  context_ = nullptr;
}

bool WebsocketServiceWaker::Wait(webrtc::TimeDelta max_wait_duration, bool) {
  woken_.Wait(max_wait_duration);
  return true;
}

void WebsocketServiceWaker::WakeUp() {
  woken_.Set();
  // Held across the cancel, so Detach cannot return while the context is still in use here.
  webrtc::MutexLock lock(&mutex_);
  if (context_ != nullptr) lws_cancel_service(context_);
}

rtc::Socket* WebsocketServiceWaker::CreateSocket(int, int) {
  return nullptr;
}
