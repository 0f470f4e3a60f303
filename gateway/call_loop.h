#ifndef GATEWAY_CALL_LOOP_H_
#define GATEWAY_CALL_LOOP_H_

#include <csignal>
#include <functional>

#include "gateway/peer/webrtc_peer_connection.h"
#include "gateway/statistics/call_statistics_reporter.h"
#include "gateway/store/call_row_writer.h"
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
  CallRowWriter* writer;
  CallStatisticsReporter* statistics;
  // Run once the first write is handed, before anything is serviced, unless
  // that write is the call's last: what has to be done before a peer is
  // there, but need not hold up 'ready'.
  std::function<void()> after_first_write;
};

// The loop of the call: the first status write at once, then websocket service (until a socket, a message for the
// main thread, the waker's deadline or the call row's writer wakes it),
// WebRTC's messages for the main thread, and the status write-back on every
// change and otherwise after more than 5 s, each with a refresh of the call's
// statistics. The writes are handed to the call row's writer, so the loop
// never waits for the database. Returns when `stop_requested` is set (a
// stop signal), when the session's error or idle state has been written,
// when a status write says the process has to end, or when the websocket
// service fails.
void ServeCall(const CallLoopParts& parts, const volatile std::sig_atomic_t& stop_requested);

}  // namespace peergate

#endif  // GATEWAY_CALL_LOOP_H_
