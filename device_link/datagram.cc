/*
 * Lays out and picks apart the link's datagram using the offsets in link_format.h. Sending fills
 * head and frame; receiving goes by length, and the header test is a separate question that
 * DatagramFrame does not ask.
 */
#include "device_link/datagram.h"

#include <cstring>

namespace device_link {

int WriteDatagramHead(uint8_t* datagram) {
  if (datagram == nullptr) return -1;
  std::memcpy(datagram, kDatagramHeader, kDatagramHeaderBytes);
  std::memset(datagram + kReservedOffset, 0, kReservedBytes);
  return 0;
}

int WriteDatagram(const uint8_t* frame, uint8_t* datagram) {
  if (frame == nullptr || datagram == nullptr) return -1;
  WriteDatagramHead(datagram);
  std::memcpy(datagram + kCeltFrameOffset, frame, kCeltFrameBytes);
  return 0;
}

const uint8_t* DatagramFrame(const uint8_t* payload, size_t length) {
  if (payload == nullptr || length != kDatagramBytes) return nullptr;
  // Points into the caller's payload, so it is valid only as long as that buffer.
  return payload + kCeltFrameOffset;
}

bool HasDatagramHeader(const uint8_t* payload) {
  return payload != nullptr && std::memcmp(payload, kDatagramHeader, kDatagramHeaderBytes) == 0;
}

}  // namespace device_link
