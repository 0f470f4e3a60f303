// What the bare call and its peer agree on for call number `index` without
// any signalling: the four UDP addresses, the SSRCs and the SRTP keys.
#ifndef BENCH_BARE_CALL_CALL_PLAN_H_
#define BENCH_BARE_CALL_CALL_PLAN_H_

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/bare_call/command_line.h"

namespace bare_call {

struct CallPlan {
  // Returns 0 and fills *plan, or -1 when an address does not parse or the
  // ports of `index` leave the port range.
  static int Make(const std::string& call_ip, const std::string& peer_ip, int base_port, int index,
                  CallPlan* plan);

  // The measured process: toward the browser and toward the device.
  sockaddr_in call_browser_side;
  sockaddr_in call_device_side;
  // The peer: the browser's socket and the device's socket.
  sockaddr_in peer_browser;
  sockaddr_in peer_device;
  // SRTP toward the browser and from it.
  uint32_t ssrc_to_browser;
  uint32_t ssrc_from_browser;
  uint8_t key_to_browser[32];
  uint8_t key_from_browser[32];
};

// The flags that both programs read to make their plans.
inline const std::vector<std::string> kCallPlanFlags = {"calls", "call-ip", "peer-ip", "base-port"};

// The plans of calls 0 .. --calls - 1 from those flags. Returns 0, or -1
// after printing what is wrong.
int CallPlansFrom(const CommandLine& command_line, std::vector<CallPlan>* plans);

// Parses "a.b.c.d:port" into *address. Returns 0 or -1.
int ParseAddress(const std::string& text, sockaddr_in* address);

}  // namespace bare_call

#endif  // BENCH_BARE_CALL_CALL_PLAN_H_
