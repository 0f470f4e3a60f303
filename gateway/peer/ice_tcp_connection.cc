/*
 * Routes what one accepted connection receives by its stage. The gate judges the first packet and
 * answers with a listener or null: a listener passes the connection to the library, and null
 * leaves it refused. Neither of those two stages is ever left.
 */
#include "gateway/peer/ice_tcp_connection.h"

#include <utility>

#include "gateway/peer/gated_tcp_listen_socket.h"
#include "gateway/peer/ice_tcp_gate.h"

IceTcpConnection::IceTcpConnection(std::unique_ptr<rtc::AsyncPacketSocket> socket, IceTcpGate* gate,
                                   uint64_t id)
    : ForwardingPacketSocket(std::move(socket)), gate_(gate), id_(id) {}

IceTcpConnection::~IceTcpConnection() {
  if (stage_ == Stage::kHandedOn) gate_->OnHandedOnGone();
}

void IceTcpConnection::OnInnerReadPacket(const char* data, size_t size,
                                         const rtc::SocketAddress& source, int64_t packet_time_us) {
  switch (stage_) {
    case Stage::kHandedOn:
      ForwardPacket(data, size, source, packet_time_us);
      return;
    case Stage::kRefused:
      return;
    case Stage::kHeld:
      break;
  }
  GatedTcpListenSocket* const listener = gate_->OnFirstPacket(this, data, size);
  if (listener == nullptr) {
    // The gate destroys a refused connection on a later task, so further packets can still arrive
    // before then; this stage drops them without asking the gate again.
    stage_ = Stage::kRefused;
    return;
  }
  // The library connects to the connection before this packet, the check,
  // goes on to it.
  stage_ = Stage::kHandedOn;
  listener->HandOn(this);
  ForwardPacket(data, size, source, packet_time_us);
}

void IceTcpConnection::OnInnerClose(int error) {
  if (stage_ == Stage::kHandedOn) {
    ForwardingPacketSocket::OnInnerClose(error);
  } else if (stage_ == Stage::kHeld) {
    stage_ = Stage::kRefused;
    gate_->OnHeldClosed(this);
  }
}
