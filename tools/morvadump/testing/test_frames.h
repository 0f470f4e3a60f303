// Builds captured frames for the tests: an IPv4 (or IPv6) UDP datagram behind
// an Ethernet or Linux cooked capture header, and saved captures of them.
#ifndef TOOLS_MORVADUMP_TESTING_TEST_FRAMES_H_
#define TOOLS_MORVADUMP_TESTING_TEST_FRAMES_H_

#include <sys/time.h>

#include <cstdint>
#include <string>
#include <vector>

#include "device_link/link_format.h"

namespace morvadump::testing {

using Bytes = std::vector<uint8_t>;

struct Ipv4Datagram {
  std::string source = "192.0.2.7";
  std::string destination = "192.0.2.9";
  uint16_t destination_port = device_link::kDefaultAudioPort;
  uint8_t protocol = 17;
  // Bytes of IPv4 header options (a multiple of 4).
  Bytes options;
  Bytes payload;
  // 0 means "8 + payload size", as a sender writes it.
  uint16_t udp_length = 0;
};

// The device audio datagram: header, zero reserved bytes, then the frame.
Bytes audio_datagram(const Bytes& celt_frame);

// The IPv4 packet of the datagram (header, options, UDP header, payload).
Bytes ipv4_packet(const Ipv4Datagram& datagram);
// An IPv6 UDP packet from ::1 to ::1.
Bytes ipv6_udp_packet(uint16_t destination_port, const Bytes& payload);

// Prefixes a link-layer header of the pcap link type (DLT_EN10MB,
// DLT_LINUX_SLL or DLT_LINUX_SLL2) announcing the given EtherType.
Bytes link_frame(int link_type, uint16_t ether_type, const Bytes& packet);

// What morvadump prints after "len N " for this payload: the library's text
// in 64 columns (whole when full_text), or "unknown package!"; with newline.
std::string printed_text(const Bytes& payload, bool full_text);

struct SavedFrame {
  timeval captured_at;
  Bytes bytes;
};

// Writes a capture file with libpcap; returns false (and says why on stderr)
// if it cannot.
bool write_capture(const std::string& path, int link_type, const std::vector<SavedFrame>& frames);

}  // namespace morvadump::testing

#endif  // TOOLS_MORVADUMP_TESTING_TEST_FRAMES_H_
