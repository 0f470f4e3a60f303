// Receives UDP datagrams addressed to one loopback address and port by
// capturing them on the loopback interface, without binding that port.
//
// A gateway on the same machine binds its audio port on every address
// (0.0.0.0), so no other socket can bind that port on 127.0.0.x; yet the
// gateway sends to the device at 127.0.0.x:port, and those datagrams still
// cross the loopback interface, where a packet socket can read them. This
// needs CAP_NET_RAW.
#ifndef TOOLS_DEVICESIM_LOOPBACK_CAPTURE_H_
#define TOOLS_DEVICESIM_LOOPBACK_CAPTURE_H_

#include <netinet/in.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "tools/devicesim/ipv4_endpoint.h"

namespace peergate {

class LoopbackCapture {
 public:
  // Returns 0 and sets *capture, or -1 with a message in *error.
  static int Open(const Ipv4Endpoint& destination, std::unique_ptr<LoopbackCapture>* capture,
                  std::string* error);
  ~LoopbackCapture();
  LoopbackCapture(const LoopbackCapture&) = delete;
  LoopbackCapture& operator=(const LoopbackCapture&) = delete;

  int fd() const { return fd_; }

  // Reads one captured packet without waiting. Returns 1 with the UDP
  // payload (its full length in *length, at most `size` bytes copied) and
  // its sender when it was a datagram for the destination, 0 for any other
  // packet, -2 when nothing is waiting, -1 on an error (message in *error).
  int Read(uint8_t* payload, size_t size, ssize_t* length, sockaddr_in* from, std::string* error);

 private:
  LoopbackCapture(int fd, const Ipv4Endpoint& destination) : fd_(fd), destination_(destination) {}
  int fd_;
  Ipv4Endpoint destination_;
};

// Picks the UDP payload out of an IPv4 packet (`packet`, `size` bytes) when
// it is an unfragmented datagram to `destination`. Returns 1 and sets the
// payload's offset, length and the sender; 0 for anything else.
int ParseUdpPacketTo(const Ipv4Endpoint& destination, const uint8_t* packet, size_t size,
                     size_t* payload_offset, size_t* payload_length, sockaddr_in* from);

}  // namespace peergate

#endif  // TOOLS_DEVICESIM_LOOPBACK_CAPTURE_H_
