/*
 * Receives UDP datagrams for one loopback address and port by capturing IP packets on 'lo',
 * without binding the port. Open checks the address and sets up a packet socket, and the resulting
 * LoopbackCapture owns that socket until it is destroyed. Read takes one packet at a time and lets
 * ParseUdpPacketTo decide whether it is for the destination and where its payload lies.
 */
#include "tools/devicesim/loopback_capture.h"

#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace peergate {
namespace {

// The largest IPv4 packet, so that an oversized datagram is seen whole and
// counted as such instead of being cut into something unreadable.
constexpr size_t kPacketBytes = 65535;

}  // namespace

// Returns 1 for a whole UDP packet to the destination, else 0. The output arguments are written
// only with 1.
int ParseUdpPacketTo(const Ipv4Endpoint& destination, const uint8_t* packet, size_t size,
                     size_t* payload_offset, size_t* payload_length, sockaddr_in* from) {
  if (packet == nullptr || payload_offset == nullptr || payload_length == nullptr ||
      from == nullptr || size < sizeof(iphdr)) {
    return 0;
  }
  // Copied out because the byte buffer need not be aligned for an iphdr.
  iphdr ip;
  std::memcpy(&ip, packet, sizeof ip);
  // ihl counts 32-bit words: 5 means 20 bytes. A 48-byte payload then starts at 28, with a UDP
  // length of 56 and a total of 76.
  size_t header = ip.ihl * 4u;
  size_t total = ntohs(ip.tot_len);
  // Fragments are not reassembled: the link's datagrams are far below any MTU.
  bool fragment = (ntohs(ip.frag_off) & (IP_MF | IP_OFFMASK)) != 0;
  // These bounds must hold before the UDP header is copied: it has to fit within total, and total
  // within the bytes received.
  if (ip.version != 4 || ip.protocol != IPPROTO_UDP || header < sizeof(iphdr) ||
      total < header + sizeof(udphdr) || total > size || fragment ||
      ip.daddr != destination.address.s_addr) {
    return 0;
  }
  udphdr udp;
  std::memcpy(&udp, packet + header, sizeof udp);
  size_t udp_length = ntohs(udp.len);
  if (ntohs(udp.dest) != destination.port || udp_length < sizeof(udphdr) ||
      header + udp_length > total) {
    return 0;
  }
  *payload_offset = header + sizeof(udphdr);
  *payload_length = udp_length - sizeof(udphdr);
  *from = sockaddr_in{};
  from->sin_family = AF_INET;
  from->sin_addr.s_addr = ip.saddr;
  from->sin_port = udp.source;
  return 1;
}

int LoopbackCapture::Open(const Ipv4Endpoint& destination,
                          std::unique_ptr<LoopbackCapture>* capture, std::string* error) {
  if (capture == nullptr || error == nullptr) return -1;
  if (!IsLoopbackAddress(destination.address)) {
    *error = "capturing works for a 127.x.x.x device address only, not " +
             FormatIpv4Address(destination.address);
    return -1;
  }
  unsigned loopback = if_nametoindex("lo");
  if (loopback == 0) {
    *error = std::string("no loopback interface 'lo': ") + std::strerror(errno);
    return -1;
  }
  // SOCK_DGRAM strips the link header, so a packet starts at its IP header, as ParseUdpPacketTo
  // expects. SOCK_NONBLOCK is what makes Read return -2 instead of waiting.
  int fd = socket(AF_PACKET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, htons(ETH_P_IP));
  if (fd < 0) {
    *error = std::string("cannot capture on the loopback interface: ") + std::strerror(errno) +
             (errno == EPERM ? " (needs root or CAP_NET_RAW)" : "");
    return -1;
  }
  sockaddr_ll link{};
  link.sll_family = AF_PACKET;
  link.sll_protocol = htons(ETH_P_IP);
  link.sll_ifindex = static_cast<int>(loopback);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&link), sizeof link) != 0) {
    *error = std::string("cannot capture on the loopback interface: ") + std::strerror(errno);
    // Closed after the message is built, since close may change errno. Nothing owns the descriptor
    // yet.
    close(fd);
    return -1;
  }
  capture->reset(new LoopbackCapture(fd, destination));
  return 0;
}

LoopbackCapture::~LoopbackCapture() {
  close(fd_);
}

// Returns 1 with a payload, 0 when a packet was taken but is not wanted, -2 when nothing could be
// read now, and -1 on an error. After 0 more packets may be waiting.
int LoopbackCapture::Read(uint8_t* payload, size_t size, ssize_t* length, sockaddr_in* from,
                          std::string* error) {
  if (payload == nullptr || length == nullptr || from == nullptr || error == nullptr) return -1;
  std::array<uint8_t, kPacketBytes> packet;
  sockaddr_ll link{};
  socklen_t link_length = sizeof link;
  ssize_t got = recvfrom(fd_, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&link),
                         &link_length);
  if (got < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return -2;
    *error = std::string("capturing failed: ") + std::strerror(errno);
    return -1;
  }
  // Loopback shows every packet twice, leaving and arriving; take one.
  if (link.sll_pkttype == PACKET_OUTGOING) return 0;
  size_t offset = 0, payload_length = 0;
  if (ParseUdpPacketTo(destination_, packet.data(), static_cast<size_t>(got), &offset,
                       &payload_length, from) != 1) {
    return 0;
  }
  // Copies at most size bytes, but *length reports the full payload, so a caller can tell an
  // oversized datagram by a length above size.
  std::memcpy(payload, packet.data() + offset, std::min(size, payload_length));
  *length = static_cast<ssize_t>(payload_length);
  return 1;
}

}  // namespace peergate
