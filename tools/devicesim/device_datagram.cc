/*
 * Lays out one device link datagram around an encoded frame.
 */
#include "tools/devicesim/device_datagram.h"

#include <cstring>

#include "tools/celtframe/audio_format.h"

namespace peergate {

int BuildDeviceDatagram(const uint8_t* frame, uint8_t* datagram) {
  if (frame == nullptr || datagram == nullptr) return -1;
  static constexpr uint8_t kHeader[4] = {0x0A, 0x06, 0x06, 0x01};
  // Clearing comes first: the header then overwrites bytes 0 to 3 and leaves 4 to 15 zero.
  std::memset(datagram, 0, kDeviceFrameOffset);
  std::memcpy(datagram, kHeader, sizeof kHeader);
  std::memcpy(datagram + kDeviceFrameOffset, frame, kFrameBytes);
  return 0;
}

}  // namespace peergate
