#ifndef GATEWAY_WEBSOCKET_SERVICE_WAKER_H_
#define GATEWAY_WEBSOCKET_SERVICE_WAKER_H_

#include <libwebsockets.h>

#include "api/units/time_delta.h"
#include "rtc_base/event.h"
#include "rtc_base/socket_server.h"
#include "rtc_base/synchronization/mutex.h"
#include "rtc_base/thread_annotations.h"

// The main thread's socket server under the media library. The main thread
// sleeps in the websocket service, not in the library, so a message that the
// library posts to it (its signalling thread) from any thread has to end that
// sleep: WakeUp cancels the service's wait, which lws_cancel_service may do
// from any thread, and the process loop then dispatches the message.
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
};

#endif  // GATEWAY_WEBSOCKET_SERVICE_WAKER_H_
