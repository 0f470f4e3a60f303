// Writing and reading the 48-byte datagram of the device link.
#ifndef DEVICE_LINK_DATAGRAM_H_
#define DEVICE_LINK_DATAGRAM_H_

#include <cstddef>
#include <cstdint>

#include "device_link/link_format.h"

namespace device_link {

// Writes the whole datagram (kDatagramBytes) around `frame` (kCeltFrameBytes):
// header, zero reserved bytes, frame. Returns 0, or -1 on a null argument.
int WriteDatagram(const uint8_t* frame, uint8_t* datagram);

// Writes the header and the zero reserved bytes only, for a sender that
// then encodes each frame in place at kCeltFrameOffset. Returns 0, or -1 on
// a null argument.
int WriteDatagramHead(uint8_t* datagram);

// The frame inside a received payload of `length` bytes, or null when the
// payload is not a datagram of the link (only its length says so).
const uint8_t* DatagramFrame(const uint8_t* payload, size_t length);

// Whether a payload that has at least kDatagramHeaderBytes bytes starts with
// the link's header.
bool HasDatagramHeader(const uint8_t* payload);

}  // namespace device_link

#endif  // DEVICE_LINK_DATAGRAM_H_
