#include "audio_bridge/link_sender.h"

#include <sys/socket.h>

#include "device_link/datagram.h"

namespace webrtc {

LinkSender::LinkSender(unsigned int port, in_addr address)
    : destination_(LinkSocketAddress(port, address)) {}

void LinkSender::Open() {
  socket_.Open();
  device_link::WriteDatagramHead(datagram_);
}

void LinkSender::Close() {
  socket_.Close();
}

void LinkSender::Send() {
  sendto(socket_.descriptor(), datagram_, sizeof(datagram_), MSG_DONTWAIT,
         reinterpret_cast<const sockaddr*>(&destination_),
         sizeof(destination_));
}

}  // namespace webrtc
