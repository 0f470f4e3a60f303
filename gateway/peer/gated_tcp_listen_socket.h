#ifndef GATEWAY_PEER_GATED_TCP_LISTEN_SOCKET_H_
#define GATEWAY_PEER_GATED_TCP_LISTEN_SOCKET_H_

#include <cstdint>
#include <memory>

#include "rtc_base/async_tcp_socket.h"
#include "rtc_base/socket_address.h"
#include "rtc_base/socket_factory.h"

class IceTcpGate;

// The listen socket of one of the call's ICE-TCP ports: each connection it
// accepts goes to the call's IceTcpGate instead of the library's port,
// which gets it (SignalNewConnection) once the gate hands it on. Its
// backlog is deeper than the library's five, so that a burst of
// connections waits in the kernel for the gate rather than a browser's
// being dropped. Made, used and destroyed on the network thread.
class GatedTcpListenSocket : public rtc::AsyncTcpListenSocket {
 public:
  static constexpr int kBacklog = 128;

  // Bound to `local_address`'s address and a port within `min_port` to
  // `max_port` (both 0: any), listening; none when that fails.
  static std::unique_ptr<GatedTcpListenSocket> Create(rtc::SocketFactory* sockets,
                                                      const rtc::SocketAddress& local_address,
                                                      uint16_t min_port, uint16_t max_port,
                                                      IceTcpGate* gate);
  ~GatedTcpListenSocket() override;

  // The gate hands `connection` on to the library's port.
  void HandOn(rtc::AsyncPacketSocket* connection);

 private:
  GatedTcpListenSocket(std::unique_ptr<rtc::Socket> socket, IceTcpGate* gate);

  void HandleIncomingConnection(rtc::Socket* socket) override;

  IceTcpGate* const gate_;
};

#endif  // GATEWAY_PEER_GATED_TCP_LISTEN_SOCKET_H_
