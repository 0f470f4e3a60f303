#ifndef GATEWAY_CALL_LOOP_H_
#define GATEWAY_CALL_LOOP_H_

#include <mysql.h>

#include <csignal>

#include "gateway/peer/webrtc_peer_connection.h"
#include "gateway/statistics/call_statistics_reporter.h"
#include "gateway/store/call_record_store.h"
#include "gateway/websocket/websocket_service_waker.h"
#include "rtc_base/thread.h"

struct lws_context;

namespace peergate {

// What the call's loop works with; all of it outlives the loop.
struct CallLoopParts {
  lws_context* context;
  rtc::Thread* main_thread;
  WebsocketServiceWaker* waker;
  const Webrtc_peer_connection* session;
  MYSQL* mysql;
  CallInfo_t* call;
  CallStatisticsReporter* statistics;
};

// The loop of the call: websocket service (until a socket, a message for the
// main thread or the waker's deadline wakes it), WebRTC's
// messages for the main thread, and the status write-back on every change
// and otherwise after more than 5 s, each with a refresh of the call's
// statistics. Returns when `stop_requested` is set (a stop signal), when
// the session is in the error or idle state, when a status write says the
// process has to end, or when the websocket service fails.
void ServeCall(const CallLoopParts& parts, const volatile std::sig_atomic_t& stop_requested);

}  // namespace peergate

#endif  // GATEWAY_CALL_LOOP_H_
