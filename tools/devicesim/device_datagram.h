// The 48-byte datagram of the device audio link, the same in both
// directions: header 0A 06 06 01, twelve zero bytes, one 32-byte frame.
#ifndef TOOLS_DEVICESIM_DEVICE_DATAGRAM_H_
#define TOOLS_DEVICESIM_DEVICE_DATAGRAM_H_

#include <cstddef>
#include <cstdint>

namespace peergate {

inline constexpr size_t kDeviceDatagramBytes = 48;
inline constexpr size_t kDeviceFrameOffset = 16;

// Writes the whole datagram around the frame. Returns 0, or -1 on a null
// argument.
int BuildDeviceDatagram(const uint8_t* frame, uint8_t* datagram);

}  // namespace peergate

#endif  // TOOLS_DEVICESIM_DEVICE_DATAGRAM_H_
