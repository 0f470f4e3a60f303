#ifndef GATEWAY_STORE_CALL_STATE_H_
#define GATEWAY_STORE_CALL_STATE_H_

#include <cstdint>
#include <ostream>

namespace peergate {

// How the call goes, as the peer session sees it. The process loop writes
// every change into the call row and ends on kIdle and kError. The values
// are those the call-control side has always been told about; keep them.
enum class CallState : int32_t {
  kReady = 0,    // waiting for, or negotiating with, the browser
  kRunning = 1,  // the browser's ICE connection is established
  kIdle = 2,     // the browser's ICE connection has dropped: the call is over
  kError = -1,   // the answer could not be made: the call is over
};

// The word the call row's webrtcStatus column shows for `state` ("ready",
// "running", "idle", "error"); null for a value that is not a state.
const char* CallStateWord(CallState state);

// The word, or the bare number of a value that is not a state.
std::ostream& operator<<(std::ostream& out, CallState state);

}  // namespace peergate

#endif  // GATEWAY_STORE_CALL_STATE_H_
