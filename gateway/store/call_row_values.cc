/*
 * Checks the values of a call row before they are used, and works without state of its own. A port
 * text becomes a number or nothing, and a device address gets the one fault that rules it out, or
 * none. The address check takes the host's broadcast addresses as an argument, so a list from
 * LocalBroadcastAddresses or a fixed one serves alike.
 */
#include "gateway/store/call_row_values.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>

#include <algorithm>

#include "gateway/signalling/decimal_number.h"

namespace peergate {

std::optional<uint16_t> ReadPortColumn(const char* text) {
  uint64_t value = 0;
  // Zero passes the parser and is refused here. The limit of 65535 is what makes the cast below
  // lossless.
  if (text == nullptr || !ParseDecimal(text, 65535, &value, LeadingZeros::kRefused) ||
      value == 0) {
    return std::nullopt;
  }
  return static_cast<uint16_t>(value);
}

DeviceAddressFault CheckDeviceAddress(in_addr address, const std::vector<in_addr>& broadcasts) {
  const uint32_t host_order = ntohl(address.s_addr);
  const uint32_t first_byte = host_order >> 24;
  if (first_byte == 0) {
    return DeviceAddressFault::kThisNetwork;
  }
  if (first_byte >= 224 && first_byte <= 239) {
    return DeviceAddressFault::kMulticast;
  }
  const bool broadcast = address.s_addr == htonl(INADDR_BROADCAST) ||
                         std::any_of(broadcasts.begin(), broadcasts.end(),
                                     [&](in_addr local) { return local.s_addr == address.s_addr; });
  if (broadcast) {
    return DeviceAddressFault::kBroadcast;
  }
  return first_byte >= 240 ? DeviceAddressFault::kReserved : DeviceAddressFault::kNone;
}

std::vector<in_addr> LocalBroadcastAddresses() {
  std::vector<in_addr> broadcasts;
  ifaddrs* interfaces = nullptr;
  if (getifaddrs(&interfaces) != 0) {
    return broadcasts;
  }
  for (const ifaddrs* entry = interfaces; entry != nullptr; entry = entry->ifa_next) {
    // Without the flag the same field may hold a point-to-point peer's address, which is no
    // broadcast address.
    if ((entry->ifa_flags & IFF_BROADCAST) != 0 && entry->ifa_broadaddr != nullptr &&
        entry->ifa_broadaddr->sa_family == AF_INET) {
      broadcasts.push_back(reinterpret_cast<const sockaddr_in*>(entry->ifa_broadaddr)->sin_addr);
    }
  }
  freeifaddrs(interfaces);
  return broadcasts;
}

const char* DeviceAddressFaultText(DeviceAddressFault fault) {
  switch (fault) {
    case DeviceAddressFault::kNone:
      return "a unicast address";
    case DeviceAddressFault::kThisNetwork:
      return "an address of \"this network\" (0.0.0.0/8)";
    case DeviceAddressFault::kMulticast:
      return "a multicast address";
    case DeviceAddressFault::kReserved:
      return "a reserved address (240.0.0.0/4)";
    case DeviceAddressFault::kBroadcast:
      return "the broadcast address of all networks or of one of this host's";
  }
  return "";
}

}  // namespace peergate
