/*
 * Walks a captured frame from the outside in: the link type gives the position of the EtherType
 * and of the IPv4 header, whose own length field then gives the position of the UDP header. A
 * frame that drops out on the way still returns 0 and keeps the kind reached so far; -1 is left
 * for bad arguments and link types outside the table.
 */
#include "tools/morvadump/captured_frame.h"

#include <pcap/dlt.h>

#include <cstring>

namespace morvadump {
namespace {

constexpr uint16_t kEtherTypeIpv4 = 0x0800;
constexpr uint8_t kIpProtocolUdp = 17;
constexpr size_t kIpv4MinimumHeaderBytes = 20;
constexpr size_t kIpv4ProtocolOffset = 9;
constexpr size_t kIpv4SourceOffset = 12;
constexpr size_t kIpv4DestinationOffset = 16;
constexpr size_t kUdpHeaderBytes = 8;
constexpr size_t kUdpLengthOffset = 4;

// Where a link layer keeps the EtherType of what it carries, and where that
// begins.
struct LinkLayout {
  size_t ether_type_offset;
  size_t header_bytes;
};

// Leaves *layout unset when it returns false, so callers must test the result first.
bool link_layout(int link_type, LinkLayout* layout) {
  switch (link_type) {
    case DLT_EN10MB:
      *layout = {12, 14};
      return true;
    case DLT_LINUX_SLL:
      *layout = {14, 16};
      return true;
    case DLT_LINUX_SLL2:
      *layout = {0, 20};
      return true;
    default:
      return false;
  }
}

uint16_t read_be16(const unsigned char* bytes) {
  return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
}

}  // namespace

bool is_supported_link_type(int link_type) {
  LinkLayout layout;
  return link_layout(link_type, &layout);
}

int read_captured_frame(int link_type, const unsigned char* frame, size_t captured_length,
                        CapturedFrame* result) {
  LinkLayout layout;
  if (frame == nullptr || result == nullptr || !link_layout(link_type, &layout)) {
    return -1;
  }
  *result = CapturedFrame();
  // The length test has to come first. It covers the EtherType read as well, since in each layout
  // those two bytes lie within the link header.
  if (captured_length < layout.header_bytes ||
      read_be16(frame + layout.ether_type_offset) != kEtherTypeIpv4) {
    return 0;
  }
  const unsigned char* ip = frame + layout.header_bytes;
  const size_t ip_bytes = captured_length - layout.header_bytes;
  // Ten bytes are enough to name the protocol, so a non-UDP packet is classified even when the
  // rest of its header was cut off.
  if (ip_bytes <= kIpv4ProtocolOffset) return 0;
  result->ip_protocol = ip[kIpv4ProtocolOffset];
  if (result->ip_protocol != kIpProtocolUdp) {
    result->kind = FrameKind::kOtherProtocol;
    return 0;
  }
  // The header length field counts 32-bit words and includes any options;
  // anything below the fixed 20 bytes is not a valid header.
  const size_t ip_header_bytes = static_cast<size_t>(ip[0] & 0x0f) * 4;
  if (ip_header_bytes < kIpv4MinimumHeaderBytes || ip_bytes < ip_header_bytes + kUdpHeaderBytes) {
    return 0;
  }
  const unsigned char* udp = ip + ip_header_bytes;
  // Copied with memcpy because the header may be unaligned in the frame; the addresses stay in
  // network byte order, while udp_length is converted to host order.
  std::memcpy(&result->source, ip + kIpv4SourceOffset, sizeof(in_addr));
  std::memcpy(&result->destination, ip + kIpv4DestinationOffset, sizeof(in_addr));
  result->udp_length = read_be16(udp + kUdpLengthOffset);
  const size_t captured_payload = ip_bytes - ip_header_bytes - kUdpHeaderBytes;
  // A declared length of 3 would wrap around if 8 were subtracted, so it counts as no payload.
  const size_t declared_payload =
      result->udp_length > kUdpHeaderBytes ? result->udp_length - kUdpHeaderBytes : 0;
  result->payload = udp + kUdpHeaderBytes;
  result->payload_length =
      captured_payload < declared_payload ? captured_payload : declared_payload;
  // Set last, so the early returns above leave kUnknown.
  result->kind = FrameKind::kUdp;
  return 0;
}

}  // namespace morvadump
