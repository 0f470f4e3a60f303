#ifndef GATEWAY_STORE_CALL_ROW_VALUES_H_
#define GATEWAY_STORE_CALL_ROW_VALUES_H_

#include <netinet/in.h>

#include <cstdint>
#include <optional>
#include <vector>

// What the call row's values must be for the gateway to use them. A value
// outside these ranges would make the process listen, or send the call's
// audio, somewhere nobody chose, so it refuses to start instead.
namespace peergate {

// The id column is a signed 32-bit integer and the statements format the
// call id with "%d": a larger id would read and write another row.
inline constexpr uint32_t kMaxCallId = 2147483647;

// audioPort or wsPort as the row holds it: the port when the text is a
// plain decimal number from 1 to 65535 (digits only, no leading zero, no
// blank, sign or anything after), none otherwise. The call-control system
// writes the port it chose; any other text is a fault, whatever number a
// looser reading would find in it.
std::optional<uint16_t> ReadPortColumn(const char* text);

enum class DeviceAddressFault {
  kNone,
  kThisNetwork,  // 0.0.0.0/8: "this host on this network", never a destination
  kMulticast,    // 224.0.0.0/4
  kReserved,     // 240.0.0.0/4 but the broadcast address
  kBroadcast,    // 255.255.255.255, or the broadcast address of one of this host's networks
};

// Whether the device's address names one host that datagrams can go to.
// Loopback is such a host. `broadcasts` are the broadcast addresses of this
// host's networks (network byte order, as the address).
DeviceAddressFault CheckDeviceAddress(in_addr address, const std::vector<in_addr>& broadcasts);

// The broadcast addresses of this host's IPv4 interfaces now; none when
// they cannot be listed.
std::vector<in_addr> LocalBroadcastAddresses();

// What `fault` means, for the line that refuses the row.
const char* DeviceAddressFaultText(DeviceAddressFault fault);

}  // namespace peergate

#endif  // GATEWAY_STORE_CALL_ROW_VALUES_H_
