/*
 * Hands out sockets with the gates already attached. UDP sockets are made by the library's factory
 * and then wrapped, while plain TCP listeners are built directly on the socket factory, because
 * their accept step has to be replaced. Other requests go to the library's factory unchanged.
 */
#include "gateway/peer/gated_packet_socket_factory.h"

#include <utility>

#include "gateway/peer/gated_packet_socket.h"
#include "gateway/peer/gated_tcp_listen_socket.h"

// `sockets` is a plain pointer used by both this class and the library's factory, so it must
// outlive this object; the gates are shared.
GatedPacketSocketFactory::GatedPacketSocketFactory(rtc::SocketFactory* sockets,
                                                   std::shared_ptr<IceSourceGate> gate,
                                                   std::shared_ptr<IceTcpGate> tcp_gate)
    : sockets_(sockets),
      library_(sockets),
      gate_(std::move(gate)),
      tcp_gate_(std::move(tcp_gate)) {}

rtc::AsyncPacketSocket* GatedPacketSocketFactory::CreateUdpSocket(const rtc::SocketAddress& address,
                                                                  uint16_t min_port,
                                                                  uint16_t max_port) {
  std::unique_ptr<rtc::AsyncPacketSocket> socket(
      library_.CreateUdpSocket(address, min_port, max_port));
  // A null result, such as when no port in the range is free, is passed on unwrapped, since the
  // wrapper's constructor dereferences its socket. The caller owns what it gets.
  return socket == nullptr ? nullptr : new GatedPacketSocket(std::move(socket), gate_.get());
}

rtc::AsyncListenSocket* GatedPacketSocketFactory::CreateServerTcpSocket(
    const rtc::SocketAddress& local_address, uint16_t min_port, uint16_t max_port, int options) {
  // Plain framed TCP is what an ICE-TCP port asks for; the library's other
  // kinds (STUN framing, TLS) are its own.
  if (options != 0) {
    return library_.CreateServerTcpSocket(local_address, min_port, max_port, options);
  }
  // Null when creating, binding or listening fails; otherwise release() leaves ownership to the
  // caller.
  return GatedTcpListenSocket::Create(sockets_, local_address, min_port, max_port, tcp_gate_.get())
      .release();
}

rtc::AsyncPacketSocket* GatedPacketSocketFactory::CreateClientTcpSocket(
    const rtc::SocketAddress& local_address, const rtc::SocketAddress& remote_address,
    const rtc::ProxyInfo& proxy, const std::string& user_agent,
    const rtc::PacketSocketTcpOptions& options) {
  return library_.CreateClientTcpSocket(local_address, remote_address, proxy, user_agent, options);
}

std::unique_ptr<webrtc::AsyncDnsResolverInterface>
GatedPacketSocketFactory::CreateAsyncDnsResolver() {
  return library_.CreateAsyncDnsResolver();
}
