#ifndef GATEWAY_PEER_GATED_PACKET_SOCKET_FACTORY_H_
#define GATEWAY_PEER_GATED_PACKET_SOCKET_FACTORY_H_

#include <memory>
#include <string>

#include "api/packet_socket_factory.h"
#include "gateway/peer/ice_source_gate.h"
#include "gateway/peer/ice_tcp_gate.h"
#include "p2p/base/basic_packet_socket_factory.h"

// The sockets of the call's ICE agent: the library's own, with every UDP
// socket behind the call's IceSourceGate (GatedPacketSocket) and every
// connection to its ICE-TCP ports behind its IceTcpGate
// (GatedTcpListenSocket). The TCP connections the call makes itself, to a
// TCP candidate or a TURN server, are the library's as they are.
class GatedPacketSocketFactory : public rtc::PacketSocketFactory {
 public:
  GatedPacketSocketFactory(rtc::SocketFactory* sockets, std::shared_ptr<IceSourceGate> gate,
                           std::shared_ptr<IceTcpGate> tcp_gate);

  rtc::AsyncPacketSocket* CreateUdpSocket(const rtc::SocketAddress& address, uint16_t min_port,
                                          uint16_t max_port) override;
  rtc::AsyncListenSocket* CreateServerTcpSocket(const rtc::SocketAddress& local_address,
                                                uint16_t min_port, uint16_t max_port,
                                                int options) override;
  rtc::AsyncPacketSocket* CreateClientTcpSocket(
      const rtc::SocketAddress& local_address, const rtc::SocketAddress& remote_address,
      const rtc::ProxyInfo& proxy, const std::string& user_agent,
      const rtc::PacketSocketTcpOptions& options) override;
  std::unique_ptr<webrtc::AsyncDnsResolverInterface> CreateAsyncDnsResolver() override;

 private:
  rtc::SocketFactory* const sockets_;
  rtc::BasicPacketSocketFactory library_;
  const std::shared_ptr<IceSourceGate> gate_;
  const std::shared_ptr<IceTcpGate> tcp_gate_;
};

#endif  // GATEWAY_PEER_GATED_PACKET_SOCKET_FACTORY_H_
