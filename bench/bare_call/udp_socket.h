// A non-blocking UDP socket bound to one address, for an epoll loop.
#ifndef BENCH_BARE_CALL_UDP_SOCKET_H_
#define BENCH_BARE_CALL_UDP_SOCKET_H_

#include <netinet/in.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace bare_call {

class UdpSocket {
 public:
  // Returns 0 and sets *udp_socket, or -1 with errno set.
  static int Bind(const sockaddr_in& local, std::unique_ptr<UdpSocket>* udp_socket);
  ~UdpSocket();
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  int fd() const { return fd_; }
  // Returns 0, or -1 when the datagram did not leave (it is then lost).
  int SendTo(const uint8_t* data, size_t length, const sockaddr_in& to);
  // One waiting datagram into `buffer`: its length, or -1 when none waits.
  ssize_t Receive(uint8_t* buffer, size_t capacity);

 private:
  explicit UdpSocket(int fd) : fd_(fd) {}
  const int fd_;
};

}  // namespace bare_call

#endif  // BENCH_BARE_CALL_UDP_SOCKET_H_
