/*
 * Derives each call's addresses, SSRCs and keys from its index and the flags alone, so two
 * processes started with the same flags reach the same plan. CallPlansFrom reads the flags and has
 * Make fill one plan per index. ParseAddress serves addresses given as text and shares MakeAddress
 * with Make.
 */
#include "bench/bare_call/call_plan.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace bare_call {
namespace {

// Make uses the offsets 0 to 3; another address per call needs a larger value, or neighbouring
// calls would share a port.
constexpr int kPortsPerCall = 4;

// Takes numeric IPv4 only, as inet_pton resolves no host names. The port is cut to 16 bits
// unchecked, so callers check its range first.
int MakeAddress(const std::string& ip, int port, sockaddr_in* address) {
  std::memset(address, 0, sizeof *address);
  address->sin_family = AF_INET;
  address->sin_port = htons(static_cast<uint16_t>(port));
  return inet_pton(AF_INET, ip.c_str(), &address->sin_addr) == 1 ? 0 : -1;
}

// Keys only have to differ between calls and directions: nothing secret
// travels in a benchmark.
void FillKey(int index, int direction, uint8_t* key, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) {
    key[i] = static_cast<uint8_t>(index * 31 + direction * 17 + i * 7 + 1);
  }
}

}  // namespace

int CallPlan::Make(const std::string& call_ip, const std::string& peer_ip, int base_port, int index,
                   CallPlan* plan) {
  // The call's last port is one below this sum: base port 65532 with index 0 gives 65536 and
  // passes, using ports up to 65535, while 65533 fails.
  if (plan == nullptr || index < 0 || base_port < 1 ||
      base_port + kPortsPerCall * (index + 1) > 65536) {
    return -1;
  }
  const int first = base_port + kPortsPerCall * index;
  if (MakeAddress(call_ip, first, &plan->call_browser_side) != 0 ||
      MakeAddress(call_ip, first + 1, &plan->call_device_side) != 0 ||
      MakeAddress(peer_ip, first + 2, &plan->peer_browser) != 0 ||
      MakeAddress(peer_ip, first + 3, &plan->peer_device) != 0) {
    return -1;
  }
  // Separate bases keep the two directions' SSRCs apart for the up to 1000 calls that
  // CallPlansFrom allows.
  plan->ssrc_to_browser = 0x10000000u + static_cast<uint32_t>(index);
  plan->ssrc_from_browser = 0x20000000u + static_cast<uint32_t>(index);
  FillKey(index, 0, plan->key_to_browser, sizeof plan->key_to_browser);
  FillKey(index, 1, plan->key_from_browser, sizeof plan->key_from_browser);
  return 0;
}

int CallPlansFrom(const CommandLine& command_line, std::vector<CallPlan>* plans) {
  int calls = 0;
  int base_port = 0;
  if (plans == nullptr || command_line.Integer("calls", 1, 1, 1000, &calls) != 0 ||
      command_line.Integer("base-port", 40000, 1, 65535, &base_port) != 0) {
    return -1;
  }
  const std::string call_ip = command_line.Text("call-ip", "127.0.0.1");
  const std::string peer_ip = command_line.Text("peer-ip", "127.0.0.1");
  // On failure *plans keeps this size with entries partly filled, so use it only after a return of
  // 0.
  plans->resize(calls);
  for (int index = 0; index < calls; ++index) {
    if (CallPlan::Make(call_ip, peer_ip, base_port, index, &(*plans)[index]) != 0) {
      std::fprintf(stderr, "bad --call-ip, --peer-ip or --base-port for %d calls\n", calls);
      return -1;
    }
  }
  return 0;
}

int ParseAddress(const std::string& text, sockaddr_in* address) {
  const size_t colon = text.rfind(':');
  if (address == nullptr || colon == std::string::npos) {
    return -1;
  }
  char* end = nullptr;
  const long port = std::strtol(text.c_str() + colon + 1, &end, 10);
  if (*end != '\0' || port < 1 || port > 65535) {
    return -1;
  }
  return MakeAddress(text.substr(0, colon), static_cast<int>(port), address);
}

}  // namespace bare_call
