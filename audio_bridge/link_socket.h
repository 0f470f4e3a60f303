#ifndef AUDIO_BRIDGE_LINK_SOCKET_H_
#define AUDIO_BRIDGE_LINK_SOCKET_H_

#include <netinet/in.h>

namespace webrtc {

// The socket address of one end of the device link: IPv4, the low 16 bits of
// the configured audio port (carried whole until here) in network byte
// order, and `address` as given (network byte order).
sockaddr_in LinkSocketAddress(unsigned int port, in_addr address);

// An IPv4 UDP socket of the device link, closed when its owner is done.
class LinkSocket {
 public:
  LinkSocket() = default;
  ~LinkSocket();
  LinkSocket(const LinkSocket&) = delete;
  LinkSocket& operator=(const LinkSocket&) = delete;

  // Opens a new socket, closing any held. Returns 0, or -1 with errno set
  // when the system gives none (for instance, no descriptor left).
  int Open();
  // Closes the socket if one is open; harmless otherwise.
  void Close();
  bool is_open() const { return descriptor_ >= 0; }
  int descriptor() const { return descriptor_; }

 private:
  int descriptor_ = -1;
};

}  // namespace webrtc

#endif  // AUDIO_BRIDGE_LINK_SOCKET_H_
