/*
 * Writes and skips RTP headers byte by byte, so neither alignment nor host byte order matters.
 */
#include "bench/bare_call/rtp_header.h"

namespace bare_call {

int WriteRtpHeader(uint8_t payload_type, uint16_t sequence, uint32_t timestamp, uint32_t ssrc,
                   uint8_t* packet) {
  if (packet == nullptr) {
    return -1;
  }
  // Version 2 in the top two bits; no padding, extension or CSRCs.
  packet[0] = 0x80;
  // The mask leaves the marker bit clear.
  packet[1] = payload_type & 0x7f;
  packet[2] = static_cast<uint8_t>(sequence >> 8);
  packet[3] = static_cast<uint8_t>(sequence);
  for (int i = 0; i < 4; ++i) {
    packet[4 + i] = static_cast<uint8_t>(timestamp >> (24 - 8 * i));
    packet[8 + i] = static_cast<uint8_t>(ssrc >> (24 - 8 * i));
  }
  return 0;
}

int RtpPayloadOffset(const uint8_t* packet, size_t length) {
  if (packet == nullptr || length < kRtpHeaderBytes || (packet[0] >> 6) != 2) {
    return -1;
  }
  // The low four bits count 4-byte CSRCs: two give 12 + 8 = 20.
  size_t offset = kRtpHeaderBytes + 4 * (packet[0] & 0x0f);
  if (packet[0] & 0x10) {
    if (offset + 4 > length) {
      return -1;
    }
    // The extension's length field counts 32-bit words after its own 4 bytes.
    offset += 4 + 4 * ((packet[offset + 2] << 8) | packet[offset + 3]);
  }
  return offset <= length ? static_cast<int>(offset) : -1;
}

}  // namespace bare_call
