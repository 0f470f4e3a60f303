/*
 * Sends and receives single datagrams without blocking, through a descriptor that the object owns
 * and closes.
 */
#include "bench/bare_call/udp_socket.h"

#include <sys/socket.h>
#include <unistd.h>

namespace bare_call {

int UdpSocket::Bind(const sockaddr_in& local, std::unique_ptr<UdpSocket>* udp_socket) {
  if (udp_socket == nullptr) {
    return -1;
  }
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return -1;
  }
  if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    // No object owns the descriptor yet, so it is closed by hand.
    close(fd);
    return -1;
  }
  udp_socket->reset(new UdpSocket(fd));
  return 0;
}

UdpSocket::~UdpSocket() {
  close(fd_);
}

int UdpSocket::SendTo(const uint8_t* data, size_t length, const sockaddr_in& to) {
  if (data == nullptr) {
    return -1;
  }
  const ssize_t sent =
      sendto(fd_, data, length, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  // A full send buffer also ends here as -1 instead of a wait.
  return sent == static_cast<ssize_t>(length) ? 0 : -1;
}

ssize_t UdpSocket::Receive(uint8_t* buffer, size_t capacity) {
  if (buffer == nullptr) {
    return -1;
  }
  // A datagram longer than capacity is cut and its rest discarded; an empty one returns 0, not -1.
  return recv(fd_, buffer, capacity, MSG_DONTWAIT);
}

}  // namespace bare_call
