// Locates the IPv4 and UDP headers of one captured frame. The frame comes
// straight from the capture, so every length is checked against what was
// captured before a byte is read.
#ifndef TOOLS_MORVADUMP_CAPTURED_FRAME_H_
#define TOOLS_MORVADUMP_CAPTURED_FRAME_H_

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>

namespace morvadump {

enum class FrameKind {
  // Not IPv4, or too short (or malformed) to reach the UDP payload.
  kUnknown,
  // IPv4 carrying a protocol other than UDP; ip_protocol says which.
  kOtherProtocol,
  // IPv4 carrying UDP; addresses, udp_length and the payload are set.
  kUdp,
};

struct CapturedFrame {
  FrameKind kind = FrameKind::kUnknown;
  uint8_t ip_protocol = 0;
  in_addr source{};
  in_addr destination{};
  // As the sender wrote it (header and payload), not what was captured.
  uint16_t udp_length = 0;
  // Points into the captured frame; never beyond what was captured nor
  // beyond the datagram's own UDP length (link layers pad short frames).
  const unsigned char* payload = nullptr;
  size_t payload_length = 0;
};

// Ethernet and both versions of Linux cooked capture (what the "any" device
// delivers).
bool is_supported_link_type(int link_type);

// Fills *result for a frame of captured_length bytes read on a link of the
// given pcap link type. Returns 0, or -1 for a null argument or an
// unsupported link type (*result is then untouched).
int read_captured_frame(int link_type, const unsigned char* frame, size_t captured_length,
                        CapturedFrame* result);

}  // namespace morvadump

#endif  // TOOLS_MORVADUMP_CAPTURED_FRAME_H_
