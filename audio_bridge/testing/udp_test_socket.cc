/*
 * Wraps one bound IPv4 datagram socket, with reads that wait in poll for a limited time. A failed
 * socket or bind leaves the descriptor at -1, which ok() reports. Receive and ReceiveArrivalNs
 * each consume one datagram, the first for its bytes and the second for its kernel timestamp, so
 * they compete for the same queue.
 */
#include "audio_bridge/testing/udp_test_socket.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <ctime>

namespace webrtc {
namespace {

sockaddr_in SocketAddress(const std::string& address, uint16_t port) {
  sockaddr_in socket_address = {};
  socket_address.sin_family = AF_INET;
  socket_address.sin_port = htons(port);
  socket_address.sin_addr = UdpTestSocket::Ipv4(address);
  return socket_address;
}

}  // namespace

UdpTestSocket::UdpTestSocket(const std::string& address, uint16_t port) {
  descriptor_ = socket(AF_INET, SOCK_DGRAM, 0);
  if (descriptor_ < 0) {
    return;
  }
  const sockaddr_in local = SocketAddress(address, port);
  if (bind(descriptor_, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0) {
    close(descriptor_);
    descriptor_ = -1;
  }
}

UdpTestSocket::~UdpTestSocket() {
  if (descriptor_ >= 0) {
    close(descriptor_);
  }
}

// Asks the kernel, which is how a port picked for a request of 0 becomes known. An unusable socket
// gives 0.
uint16_t UdpTestSocket::port() const {
  sockaddr_in local = {};
  socklen_t size = sizeof(local);
  if (getsockname(descriptor_, reinterpret_cast<sockaddr*>(&local), &size) != 0) {
    return 0;
  }
  return ntohs(local.sin_port);
}

bool UdpTestSocket::SendTo(const std::string& address, uint16_t port,
                           const std::vector<uint8_t>& payload) const {
  const sockaddr_in destination = SocketAddress(address, port);
  const ssize_t sent = sendto(descriptor_, payload.data(), payload.size(), 0,
                              reinterpret_cast<const sockaddr*>(&destination), sizeof(destination));
  return sent == static_cast<ssize_t>(payload.size());
}

std::optional<std::vector<uint8_t>> UdpTestSocket::Receive(int timeout_ms) const {
  pollfd wait = {descriptor_, POLLIN, 0};
  if (poll(&wait, 1, timeout_ms) <= 0) {
    return std::nullopt;
  }
  // Larger than any UDP payload, so nothing is cut. An empty datagram gives an empty vector, which
  // differs from no value.
  std::vector<uint8_t> datagram(65536);
  // Readiness from poll is no promise that a datagram is still there, so the read must not block
  // past the timeout.
  const ssize_t received = recv(descriptor_, datagram.data(), datagram.size(), MSG_DONTWAIT);
  if (received < 0) {
    return std::nullopt;
  }
  datagram.resize(static_cast<size_t>(received));
  return datagram;
}

int UdpTestSocket::Drain() const {
  int count = 0;
  // Tests whether there is a value, not its size, so empty datagrams count too.
  while (Receive(0)) {
    ++count;
  }
  return count;
}

std::optional<int64_t> UdpTestSocket::ReceiveArrivalNs(int timeout_ms) const {
  const int on = 1;
  setsockopt(descriptor_, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof(on));
  pollfd wait = {descriptor_, POLLIN, 0};
  if (poll(&wait, 1, timeout_ms) <= 0) {
    return std::nullopt;
  }
  // Only the timestamp is returned, so a longer payload may be cut here.
  uint8_t payload[2048];
  iovec payload_area = {payload, sizeof(payload)};
  // Aligned for cmsghdr, because the CMSG macros read headers straight from this buffer.
  alignas(cmsghdr) uint8_t control[CMSG_SPACE(sizeof(timespec))];
  msghdr message = {};
  message.msg_iov = &payload_area;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof(control);
  if (recvmsg(descriptor_, &message, MSG_DONTWAIT) < 0) {
    return std::nullopt;
  }
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
       header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_TIMESTAMPNS) {
      timespec stamp;
      std::memcpy(&stamp, CMSG_DATA(header), sizeof(stamp));
      // Widened before multiplying so the product is 64-bit: 2 s and 5 ns give 2000000005.
      return int64_t{stamp.tv_sec} * 1000000000 + stamp.tv_nsec;
    }
  }
  return std::nullopt;
}

uint16_t UdpTestSocket::FreePort() {
  // Binding to all addresses finds a port free on each of them. The temporary closes once the port
  // is read, so nothing reserves it afterwards.
  return UdpTestSocket("0.0.0.0", 0).port();
}

in_addr UdpTestSocket::Ipv4(const std::string& address) {
  in_addr parsed = {};
  // Text that does not parse leaves the zero address, 0.0.0.0.
  inet_pton(AF_INET, address.c_str(), &parsed);
  return parsed;
}

}  // namespace webrtc
