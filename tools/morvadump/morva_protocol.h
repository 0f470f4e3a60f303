// The device-protocol library: renders one UDP payload of the device link as
// text. Its one exported function keeps the call shape that morvadump has
// always used.
#ifndef TOOLS_MORVADUMP_MORVA_PROTOCOL_H_
#define TOOLS_MORVADUMP_MORVA_PROTOCOL_H_

#ifdef __cplusplus
#include <cstddef>

#include "device_link/link_format.h"

// The call carries no payload length, so the caller must make this many
// bytes readable (zero-padding a shorter payload); parsePacket reads no more
// than one datagram of the link.
inline constexpr size_t kParsePacketReadBytes = device_link::kDatagramBytes;

extern "C" {
#endif

// Writes a zero-terminated text of at most size - 1 bytes into text and
// returns 1 when payload is a device audio datagram, otherwise returns 0 and
// leaves text alone. A null pointer or a size below 1 also gives 0.
__attribute__((visibility("default"))) int parsePacket(char* text, int size,
                                                       const unsigned char* payload);

#ifdef __cplusplus
}
#endif

#endif  // TOOLS_MORVADUMP_MORVA_PROTOCOL_H_
