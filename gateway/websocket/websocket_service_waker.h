#ifndef GATEWAY_WEBSOCKET_WEBSOCKET_SERVICE_WAKER_H_
#define GATEWAY_WEBSOCKET_WEBSOCKET_SERVICE_WAKER_H_

#include <libwebsockets.h>

#include <cstdint>

#include "api/units/time_delta.h"
#include "rtc_base/event.h"
#include "rtc_base/socket_server.h"
#include "rtc_base/synchronization/mutex.h"
#include "rtc_base/thread_annotations.h"

// The main thread's socket server under the media library. The main thread
// sleeps in the websocket service, not in the library, so a message that the
// library posts to it (its signalling thread) from any thread has to end that
// sleep: WakeUp cancels the service's wait, which lws_cancel_service may do
// from any thread, and the process loop then dispatches the message. What
// nobody posts, a delayed message coming due or the status refresh, ends the
// sleep through the deadline that ArmDeadline sets before each turn.
//
// The main loop never waits here (it dispatches with ProcessMessages(0));
// Wait blocks only when the main thread waits for the library's messages
// outside the loop, as for the call's last statistics report, and a WakeUp
// ends it as well.
class WebsocketServiceWaker : public rtc::SocketServer {
 public:
  explicit WebsocketServiceWaker(lws_context* context);

  WebsocketServiceWaker(const WebsocketServiceWaker&) = delete;
  WebsocketServiceWaker& operator=(const WebsocketServiceWaker&) = delete;

  // From the return on, no wake-up reaches the websocket context, which may
  // then be destroyed while the media library still posts.
  void Detach();

  // Before each turn of the loop, on the main thread: arms the service's
  // deadline at DeadlineMs and returns the time-out for lws_service: 0 (sleep
  // until a socket, a wake-up or the deadline) or -1 (do not sleep: something
  // is due now; a deadline armed at "now" would be spent before the service
  // polls, and the poll would then sleep on).
  int ArmDeadline(int message_delay_ms, int64_t refresh_in_ms);

  // The earlier of WebRTC's next delayed message on the main thread
  // (`message_delay_ms`, as rtc::Thread::GetDelay gives it) and the status
  // refresh, in milliseconds from now; 0 when one is due. A delayed message
  // is waited for a millisecond longer, so that the wait never ends just
  // before it is due.
  static int64_t DeadlineMs(int message_delay_ms, int64_t refresh_in_ms);

  // rtc::SocketServer
  bool Wait(webrtc::TimeDelta max_wait_duration, bool process_io) override;
  void WakeUp() override;
  // The signalling thread makes no sockets: the network thread's socket
  // server makes them all.
  rtc::Socket* CreateSocket(int family, int type) override;

 private:
  rtc::Event woken_;
  webrtc::Mutex mutex_;
  lws_context* context_ RTC_GUARDED_BY(mutex_);
  // Armed and spent on the main thread only, inside the context's service.
  lws_sorted_usec_list_t deadline_;
};

#endif  // GATEWAY_WEBSOCKET_WEBSOCKET_SERVICE_WAKER_H_
