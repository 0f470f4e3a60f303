/*
 * Checks the packet filter behind loopback capture without opening a packet socket. A builder
 * makes one well-formed IPv4/UDP packet for a fixed device endpoint, and a callback can spoil one
 * header field, so a refusal can be traced to that field alone. The packets go straight to
 * ParseUdpPacketTo; the capture class itself is tried only with an address it must refuse.
 */
#include "tools/devicesim/loopback_capture.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/ip.h>
#include <netinet/udp.h>

#include <cstring>
#include <functional>
#include <vector>

#include "device_link/link_format.h"

namespace peergate {
namespace {

Ipv4Endpoint Device() {
  Ipv4Endpoint e;
  inet_pton(AF_INET, "127.0.0.2", &e.address);
  e.port = 5004;
  return e;
}

// An IPv4/UDP packet from 127.0.0.1:40000 to the device, payload `n` bytes.
std::vector<uint8_t> Packet(size_t n, const std::function<void(iphdr*, udphdr*)>& change = {}) {
  // The 0x77 fill is what remains as payload once both headers are copied over the front.
  std::vector<uint8_t> packet(sizeof(iphdr) + sizeof(udphdr) + n, 0x77);
  iphdr ip{};
  ip.version = 4;
  ip.ihl = 5;
  ip.tot_len = htons(static_cast<uint16_t>(packet.size()));
  ip.protocol = IPPROTO_UDP;
  inet_pton(AF_INET, "127.0.0.1", &ip.saddr);
  ip.daddr = Device().address.s_addr;
  udphdr udp{};
  udp.source = htons(40000);
  udp.dest = htons(5004);
  udp.len = htons(static_cast<uint16_t>(sizeof(udphdr) + n));
  // The change runs after every field has its valid value and before the headers are copied in, so
  // it has the last word.
  if (change) change(&ip, &udp);
  std::memcpy(packet.data(), &ip, sizeof ip);
  std::memcpy(packet.data() + sizeof ip, &udp, sizeof udp);
  return packet;
}

TEST(ParseUdpPacketTo, TakesTheDatagramForTheDevice) {
  std::vector<uint8_t> packet = Packet(device_link::kDatagramBytes);
  size_t offset = 0, length = 0;
  sockaddr_in from{};
  ASSERT_EQ(ParseUdpPacketTo(Device(), packet.data(), packet.size(), &offset, &length, &from), 1);
  // 20 bytes of IPv4 header without options plus 8 of UDP header.
  EXPECT_EQ(offset, 28u);
  EXPECT_EQ(length, device_link::kDatagramBytes);
  EXPECT_EQ(FormatIpv4Address(from.sin_addr), "127.0.0.1");
  EXPECT_EQ(ntohs(from.sin_port), 40000);
}

// Each case breaks one field of a packet that would otherwise be accepted. An ihl of 4 means 16
// bytes, below the 20-byte minimum; a fragment offset of 8 means byte 64, where no UDP header
// starts; a UDP length of 4 is less than the 8-byte header it has to include.
TEST(ParseUdpPacketTo, IgnoresEverythingElse) {
  const struct {
    const char* what;
    std::function<void(iphdr*, udphdr*)> change;
  } cases[] = {
      {"another address", [](iphdr* ip, udphdr*) { inet_pton(AF_INET, "127.0.0.3", &ip->daddr); }},
      {"another port", [](iphdr*, udphdr* udp) { udp->dest = htons(5005); }},
      {"not UDP", [](iphdr* ip, udphdr*) { ip->protocol = IPPROTO_TCP; }},
      {"IPv6 version", [](iphdr* ip, udphdr*) { ip->version = 6; }},
      {"header too short", [](iphdr* ip, udphdr*) { ip->ihl = 4; }},
      {"a first fragment", [](iphdr* ip, udphdr*) { ip->frag_off = htons(IP_MF); }},
      {"a later fragment", [](iphdr* ip, udphdr*) { ip->frag_off = htons(8); }},
      {"longer than captured", [](iphdr* ip, udphdr*) { ip->tot_len = htons(200); }},
      {"UDP longer than IP", [](iphdr*, udphdr* udp) { udp->len = htons(100); }},
      {"UDP length below its header", [](iphdr*, udphdr* udp) { udp->len = htons(4); }},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> packet = Packet(device_link::kDatagramBytes, c.change);
    size_t offset = 0, length = 0;
    sockaddr_in from{};
    EXPECT_EQ(ParseUdpPacketTo(Device(), packet.data(), packet.size(), &offset, &length, &from), 0)
        << c.what;
  }
  std::vector<uint8_t> packet = Packet(device_link::kDatagramBytes);
  size_t offset = 0, length = 0;
  sockaddr_in from{};
  // 19 bytes is one short of the smallest IPv4 header. The null packet comes with a nonzero size,
  // so the size alone cannot reject it.
  EXPECT_EQ(ParseUdpPacketTo(Device(), packet.data(), 19, &offset, &length, &from), 0);
  EXPECT_EQ(ParseUdpPacketTo(Device(), nullptr, packet.size(), &offset, &length, &from), 0);
}

TEST(LoopbackCapture, OnlyForLoopbackAddresses) {
  Ipv4Endpoint e = Device();
  inet_pton(AF_INET, "198.18.0.2", &e.address);
  std::unique_ptr<LoopbackCapture> capture;
  std::string error;
  EXPECT_EQ(LoopbackCapture::Open(e, &capture, &error), -1);
  // The text matters as well as the -1, because failing to open a packet socket without
  // CAP_NET_RAW is an error too.
  EXPECT_NE(error.find("127.x.x.x device address only"), std::string::npos) << error;
}

}  // namespace
}  // namespace peergate
