/*
 * Builds IPv4 addresses for the link and owns at most one UDP descriptor, with -1 meaning none.
 */
#include "audio_bridge/link_socket.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace webrtc {

sockaddr_in LinkSocketAddress(unsigned int port, in_addr address) {
  sockaddr_in socket_address = {};
  socket_address.sin_family = AF_INET;
  socket_address.sin_port = htons(static_cast<uint16_t>(port & 0xFFFF));
  socket_address.sin_addr = address;
  return socket_address;
}

LinkSocket::~LinkSocket() {
  Close();
}

int LinkSocket::Open() {
  Close();
  descriptor_ = socket(AF_INET, SOCK_DGRAM, 0);
  return descriptor_ >= 0 ? 0 : -1;
}

void LinkSocket::Close() {
  if (descriptor_ >= 0) {
    close(descriptor_);
    // Without this, a second Close or the destructor could close a number the system has since
    // given to something else.
    descriptor_ = -1;
  }
}

}  // namespace webrtc
