#ifndef GATEWAY_PEER_GATED_PACKET_SOCKET_H_
#define GATEWAY_PEER_GATED_PACKET_SOCKET_H_

#include <memory>

#include "gateway/peer/ice_source_gate.h"
#include "rtc_base/async_packet_socket.h"

// One of the call's UDP sockets as the media library gets it: the library's
// own socket underneath, with every received datagram put to the call's
// IceSourceGate first, and every destination told to it (the call's STUN
// and TURN servers' answers come from where it sent to). Everything else
// passes through unchanged. Made, used
// and destroyed on the network thread, as the library does with every
// socket.
class GatedPacketSocket : public rtc::AsyncPacketSocket {
 public:
  // `gate` outlives the socket (the factory and the session hold it).
  GatedPacketSocket(std::unique_ptr<rtc::AsyncPacketSocket> socket, IceSourceGate* gate);
  ~GatedPacketSocket() override;

  rtc::SocketAddress GetLocalAddress() const override;
  rtc::SocketAddress GetRemoteAddress() const override;
  int Send(const void* data, size_t size, const rtc::PacketOptions& options) override;
  int SendTo(const void* data, size_t size, const rtc::SocketAddress& address,
             const rtc::PacketOptions& options) override;
  int Close() override;
  State GetState() const override;
  int GetOption(rtc::Socket::Option option, int* value) override;
  int SetOption(rtc::Socket::Option option, int value) override;
  int GetError() const override;
  void SetError(int error) override;

 private:
  // The hot path: every datagram of the call from the browser passes here.
  void OnReadPacket(rtc::AsyncPacketSocket*, const char* data, size_t size,
                    const rtc::SocketAddress& source, const int64_t& packet_time_us);
  void OnSentPacket(rtc::AsyncPacketSocket*, const rtc::SentPacket& sent);
  void OnReadyToSend(rtc::AsyncPacketSocket*);
  void OnAddressReady(rtc::AsyncPacketSocket*, const rtc::SocketAddress& address);
  void OnConnect(rtc::AsyncPacketSocket*);

  const std::unique_ptr<rtc::AsyncPacketSocket> socket_;
  IceSourceGate* const gate_;
};

#endif  // GATEWAY_PEER_GATED_PACKET_SOCKET_H_
