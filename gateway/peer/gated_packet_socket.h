#ifndef GATEWAY_PEER_GATED_PACKET_SOCKET_H_
#define GATEWAY_PEER_GATED_PACKET_SOCKET_H_

#include <memory>

#include "gateway/peer/forwarding_packet_socket.h"
#include "gateway/peer/ice_source_gate.h"

// One of the call's UDP sockets as the media library gets it: the library's
// own socket underneath, with every received datagram put to the call's
// IceSourceGate first, and every destination told to it (the call's STUN
// and TURN servers' answers come from where it sent to). Everything else
// passes through unchanged.
class GatedPacketSocket : public ForwardingPacketSocket {
 public:
  // `gate` outlives the socket (the factory and the session hold it).
  GatedPacketSocket(std::unique_ptr<rtc::AsyncPacketSocket> socket, IceSourceGate* gate);

  int SendTo(const void* data, size_t size, const rtc::SocketAddress& address,
             const rtc::PacketOptions& options) override;

 private:
  // The hot path: every datagram of the call from the browser passes here.
  void OnInnerReadPacket(const char* data, size_t size, const rtc::SocketAddress& source,
                         int64_t packet_time_us) override;

  IceSourceGate* const gate_;
};

#endif  // GATEWAY_PEER_GATED_PACKET_SOCKET_H_
