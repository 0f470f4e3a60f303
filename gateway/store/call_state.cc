/*
 * Turns a call state into its status word with a switch, and streams that word, or the signed
 * number when the lookup gives null.
 */
#include "gateway/store/call_state.h"

namespace peergate {

const char* CallStateWord(CallState state) {
  switch (state) {
    case CallState::kReady:
      return "ready";
    case CallState::kRunning:
      return "running";
    case CallState::kIdle:
      return "idle";
    case CallState::kError:
      return "error";
  }
  return nullptr;
}

std::ostream& operator<<(std::ostream& out, CallState state) {
  if (const char* word = CallStateWord(state)) {
    return out << word;
  }
  return out << static_cast<int32_t>(state);
}

}  // namespace peergate
