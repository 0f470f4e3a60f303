/*
 * Puts a gate on both directions of a forwarding socket: destinations are reported to it, and
 * received datagrams need its consent.
 */
#include "gateway/peer/gated_packet_socket.h"

#include <utility>

GatedPacketSocket::GatedPacketSocket(std::unique_ptr<rtc::AsyncPacketSocket> socket,
                                     IceSourceGate* gate)
    : ForwardingPacketSocket(std::move(socket)), gate_(gate) {}

int GatedPacketSocket::SendTo(const void* data, size_t size, const rtc::SocketAddress& address,
                              const rtc::PacketOptions& options) {
  // Told before the send and whatever its result, so the gate knows the destination by the time an
  // answer is read.
  gate_->OnSendTo(address);
  return ForwardingPacketSocket::SendTo(data, size, address, options);
}

void GatedPacketSocket::OnInnerReadPacket(const char* data, size_t size,
                                          const rtc::SocketAddress& source,
                                          int64_t packet_time_us) {
  // A refused datagram ends here without any signal.
  if (gate_->Admits(source, data, size)) {
    ForwardPacket(data, size, source, packet_time_us);
  }
}
