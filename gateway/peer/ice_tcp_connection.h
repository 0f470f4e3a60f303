#ifndef GATEWAY_PEER_ICE_TCP_CONNECTION_H_
#define GATEWAY_PEER_ICE_TCP_CONNECTION_H_

#include <cstdint>
#include <memory>

#include "gateway/peer/forwarding_packet_socket.h"

class IceTcpGate;

// One connection accepted on an ICE-TCP port of the call (the library's
// framed TCP socket underneath). Held by the IceTcpGate until its first
// packet, which goes to the gate alone; handed on, it is the library's,
// and everything passes through. Made, used and destroyed on the network
// thread.
class IceTcpConnection : public ForwardingPacketSocket {
 public:
  // `gate` outlives the connection; `id` is the gate's name for it.
  IceTcpConnection(std::unique_ptr<rtc::AsyncPacketSocket> socket, IceTcpGate* gate, uint64_t id);
  // A connection handed on tells the gate that it is gone.
  ~IceTcpConnection() override;

  uint64_t id() const { return id_; }

 private:
  enum class Stage {
    kHeld,      // nothing received yet: the first packet goes to the gate
    kHandedOn,  // the library's
    kRefused,   // the gate closes it; what else comes is dropped
  };

  void OnInnerReadPacket(const char* data, size_t size, const rtc::SocketAddress& source,
                         int64_t packet_time_us) override;
  void OnInnerClose(int error) override;

  IceTcpGate* const gate_;
  const uint64_t id_;
  Stage stage_ = Stage::kHeld;
};

#endif  // GATEWAY_PEER_ICE_TCP_CONNECTION_H_
