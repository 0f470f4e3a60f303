/*
 * Builds test packets byte by byte, from the inside out: a payload gets UDP and IP headers,
 * link_frame puts a link-layer header in front, and write_capture saves the finished frames
 * through libpcap. Multi-byte header fields are written in network byte order whatever the host's
 * order. printed_text takes the payload alone and derives the expected output from the same
 * parsePacket library call.
 */
#include "tools/morvadump/testing/test_frames.h"

#include <arpa/inet.h>
#include <pcap/pcap.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "device_link/datagram.h"
#include "tools/morvadump/morva_protocol.h"

namespace morvadump::testing {
namespace {

// High byte first: 0x1234 is appended as 0x12, 0x34.
void append_be16(Bytes* bytes, uint16_t value) {
  bytes->push_back(static_cast<uint8_t>(value >> 8));
  bytes->push_back(static_cast<uint8_t>(value));
}

void append_address(Bytes* bytes, const std::string& dotted) {
  in_addr address{};
  // inet_pton already stores the address in network order, so its bytes are copied as they lie in
  // memory.
  inet_pton(AF_INET, dotted.c_str(), &address);
  const auto* raw = reinterpret_cast<const uint8_t*>(&address);
  bytes->insert(bytes->end(), raw, raw + sizeof(address));
}

Bytes udp_header(uint16_t destination_port, size_t payload_bytes, uint16_t udp_length) {
  Bytes header;
  append_be16(&header, 40000);
  append_be16(&header, destination_port);
  // A nonzero udp_length is written as given, which lets a test make the header disagree with the
  // payload. With 0, a payload of 100 bytes gives 108.
  append_be16(&header, udp_length != 0 ? udp_length : static_cast<uint16_t>(8 + payload_bytes));
  // A zero checksum in UDP over IPv4 means that none was computed.
  append_be16(&header, 0);
  return header;
}

}  // namespace

Bytes audio_datagram(const Bytes& celt_frame) {
  // The vector starts zero-filled, so whatever WriteDatagramHead leaves unwritten before the frame
  // offset stays zero.
  Bytes datagram(device_link::kCeltFrameOffset);
  device_link::WriteDatagramHead(datagram.data());
  datagram.insert(datagram.end(), celt_frame.begin(), celt_frame.end());
  return datagram;
}

Bytes ipv4_packet(const Ipv4Datagram& datagram) {
  const Bytes udp =
      udp_header(datagram.destination_port, datagram.payload.size(), datagram.udp_length);
  const size_t header_bytes = 20 + datagram.options.size();
  const size_t total = header_bytes + udp.size() + datagram.payload.size();
  Bytes packet;
  // Version 4 in the high nibble, header length in 32-bit words in the low one: 4 bytes of options
  // make 24 / 4 = 6, hence 0x46. The nibble holds at most 15, so options may take up to 40 bytes.
  packet.push_back(static_cast<uint8_t>(0x40 | (header_bytes / 4)));
  packet.push_back(0);
  append_be16(&packet, static_cast<uint16_t>(total));
  append_be16(&packet, 1);       // identification
  append_be16(&packet, 0x4000);  // don't fragment
  packet.push_back(64);
  packet.push_back(datagram.protocol);
  append_be16(&packet, 0);  // checksum: nothing here verifies it
  append_address(&packet, datagram.source);
  append_address(&packet, datagram.destination);
  packet.insert(packet.end(), datagram.options.begin(), datagram.options.end());
  packet.insert(packet.end(), udp.begin(), udp.end());
  packet.insert(packet.end(), datagram.payload.begin(), datagram.payload.end());
  return packet;
}

Bytes ipv6_udp_packet(uint16_t destination_port, const Bytes& payload) {
  const Bytes udp = udp_header(destination_port, payload.size(), 0);
  Bytes packet = {0x60, 0, 0, 0};
  // Unlike the IPv4 total length, this field leaves out the IP header itself.
  append_be16(&packet, static_cast<uint16_t>(udp.size() + payload.size()));
  packet.push_back(17);
  packet.push_back(64);
  // Fifteen zero bytes and a 1 spell ::1, once for the source and once for the destination.
  for (int address = 0; address < 2; ++address) {
    packet.insert(packet.end(), 15, 0);
    packet.push_back(1);
  }
  packet.insert(packet.end(), udp.begin(), udp.end());
  packet.insert(packet.end(), payload.begin(), payload.end());
  return packet;
}

Bytes link_frame(int link_type, uint16_t ether_type, const Bytes& packet) {
  Bytes frame;
  switch (link_type) {
    case DLT_EN10MB:
      // Destination address, then source; the 0x02 first byte marks both as locally administered.
      frame = {0x02, 0, 0, 0, 0, 0x02, 0x02, 0, 0, 0, 0, 0x01};
      append_be16(&frame, ether_type);
      break;
    case DLT_LINUX_SLL:
      // The cooked header is 16 bytes, with the EtherType last.
      append_be16(&frame, 0);    // packet type: to us
      append_be16(&frame, 772);  // ARPHRD_LOOPBACK
      append_be16(&frame, 6);
      frame.insert(frame.end(), 8, 0);
      append_be16(&frame, ether_type);
      break;
    case DLT_LINUX_SLL2:
      // This version is 20 bytes and moves the EtherType to the front.
      append_be16(&frame, ether_type);
      append_be16(&frame, 0);
      frame.insert(frame.end(), {0, 0, 0, 1});  // interface index
      append_be16(&frame, 772);
      frame.push_back(0);  // packet type
      frame.push_back(6);
      frame.insert(frame.end(), 8, 0);
      break;
    // Other link types get no header, so the frame is the bare packet.
    default:
      break;
  }
  frame.insert(frame.end(), packet.begin(), packet.end());
  return frame;
}

std::string printed_text(const Bytes& payload, bool full_text) {
  Bytes padded = payload;
  // parsePacket receives no payload length, so a short payload is padded with zeros to the size it
  // may read.
  padded.resize(std::max<size_t>(padded.size(), kParsePacketReadBytes), 0);
  std::string text(32768, '\0');
  if (parsePacket(text.data(), static_cast<int>(text.size()), padded.data()) == 0) {
    return "unknown package!\n";
  }
  text.resize(text.find('\0'));
  char columns[80];
  // The width pads on the left and the precision cuts: a 10-character text gets 54 leading spaces,
  // and a longer one keeps its first 64 characters.
  std::snprintf(columns, sizeof(columns), "%64.64s", text.c_str());
  return (full_text ? text : std::string(columns)) + "\n";
}

bool write_capture(const std::string& path, int link_type, const std::vector<SavedFrame>& frames) {
  // No live capture is opened; the handle only supplies the link type and snapshot length for the
  // file header.
  pcap_t* dead = pcap_open_dead(link_type, 65535);
  if (dead == nullptr) return false;
  pcap_dumper_t* dumper = pcap_dump_open(dead, path.c_str());
  if (dumper == nullptr) {
    std::fprintf(stderr, "pcap_dump_open(%s): %s\n", path.c_str(), pcap_geterr(dead));
    pcap_close(dead);
    return false;
  }
  for (const SavedFrame& frame : frames) {
    pcap_pkthdr header{};
    header.ts = frame.captured_at;
    // Equal lengths record each frame as captured whole.
    header.caplen = header.len = static_cast<bpf_u_int32>(frame.bytes.size());
    // pcap_dump has the signature of a pcap_loop callback, so the dumper is passed as its u_char*
    // user argument.
    pcap_dump(reinterpret_cast<u_char*>(dumper), &header, frame.bytes.data());
  }
  pcap_dump_close(dumper);
  pcap_close(dead);
  return true;
}

}  // namespace morvadump::testing
