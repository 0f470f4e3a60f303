// What the simulated device has seen and done on the link.
#ifndef TOOLS_DEVICESIM_LINK_COUNTERS_H_
#define TOOLS_DEVICESIM_LINK_COUNTERS_H_

#include <cstdint>
#include <string>

namespace peergate {

struct LinkCounters {
  uint64_t received = 0;  // 48-byte datagrams from the gateway that decoded
  uint64_t bad = 0;       // from the gateway, but the wrong size or undecodable
  uint64_t dropped = 0;   // from any other address
  uint64_t sent = 0;
  uint64_t lost = 0;     // left unsent: --loss and --loss-burst
  uint64_t delayed = 0;  // held back by --jitter before they were sent
};

// "received 100 bad 0 dropped 0 sent 95 lost 5 delayed 90"
std::string FormatLinkCounters(const LinkCounters& counters);

}  // namespace peergate

#endif  // TOOLS_DEVICESIM_LINK_COUNTERS_H_
