/*
 * Opens a listening TCP socket and diverts its accepted connections to a gate. An accepted
 * connection goes from HandleIncomingConnection into the gate's Hold, and comes back through
 * HandOn, which announces it to the listener's subscribers.
 */
#include "gateway/peer/gated_tcp_listen_socket.h"

#include <sys/socket.h>

#include <utility>

#include "gateway/peer/ice_tcp_gate.h"

std::unique_ptr<GatedTcpListenSocket> GatedTcpListenSocket::Create(
    rtc::SocketFactory* sockets, const rtc::SocketAddress& local_address, uint16_t min_port,
    uint16_t max_port, IceTcpGate* gate) {
  std::unique_ptr<rtc::Socket> socket(sockets->CreateSocket(local_address.family(), SOCK_STREAM));
  if (socket == nullptr) return nullptr;
  bool bound = false;
  if (min_port == 0 && max_port == 0) {
    bound = socket->Bind(rtc::SocketAddress(local_address.ipaddr(), 0)) == 0;
  } else {
    // The counter is an int: a uint16_t would wrap from 65535 to 0 and never pass a `max_port` of
    // 65535.
    for (int port = min_port; !bound && port <= max_port; ++port) {
      bound = socket->Bind(rtc::SocketAddress(local_address.ipaddr(), port)) == 0;
    }
  }
  if (!bound) return nullptr;
  // Kept because the unique_ptr is moved away below; the listener then owns the socket, so the
  // pointer stays good.
  rtc::Socket* const listening = socket.get();
  // The library's constructor listens with its own backlog; this one
  // replaces it.
  std::unique_ptr<GatedTcpListenSocket> listener(new GatedTcpListenSocket(std::move(socket), gate));
  if (listening->Listen(kBacklog) != 0) return nullptr;
  return listener;
}

GatedTcpListenSocket::GatedTcpListenSocket(std::unique_ptr<rtc::Socket> socket, IceTcpGate* gate)
    : rtc::AsyncTcpListenSocket(std::move(socket)), gate_(gate) {}

GatedTcpListenSocket::~GatedTcpListenSocket() {
  // The gate was given `this` with each connection and must not use it after this point.
  gate_->ForgetListener(this);
}

void GatedTcpListenSocket::HandOn(rtc::AsyncPacketSocket* connection) {
  SignalNewConnection(this, connection);
}

void GatedTcpListenSocket::HandleIncomingConnection(rtc::Socket* socket) {
  gate_->Hold(this, std::make_unique<rtc::AsyncTCPSocket>(socket));
}
