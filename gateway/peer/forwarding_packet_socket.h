#ifndef GATEWAY_PEER_FORWARDING_PACKET_SOCKET_H_
#define GATEWAY_PEER_FORWARDING_PACKET_SOCKET_H_

#include <memory>

#include "rtc_base/async_packet_socket.h"

// A socket of the media library around another one: everything passes
// through unchanged, unless a subclass steps in where a received packet or
// the socket's close goes on (OnInnerReadPacket, OnInnerClose). Made, used
// and destroyed on the network thread, as the library does with every
// socket.
class ForwardingPacketSocket : public rtc::AsyncPacketSocket {
 public:
  explicit ForwardingPacketSocket(std::unique_ptr<rtc::AsyncPacketSocket> socket);
  ~ForwardingPacketSocket() override;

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

 protected:
  // A packet the socket underneath received; by default it goes on.
  virtual void OnInnerReadPacket(const char* data, size_t size, const rtc::SocketAddress& source,
                                 int64_t packet_time_us);
  // The socket underneath was closed (by its peer, or an error); by default
  // the subscribers are told.
  virtual void OnInnerClose(int error);

  // What the socket received goes on to the library.
  void ForwardPacket(const char* data, size_t size, const rtc::SocketAddress& source,
                     int64_t packet_time_us);
  rtc::AsyncPacketSocket& inner() { return *socket_; }

 private:
  void OnReadPacket(rtc::AsyncPacketSocket*, const char* data, size_t size,
                    const rtc::SocketAddress& source, const int64_t& packet_time_us);
  void OnSentPacket(rtc::AsyncPacketSocket*, const rtc::SentPacket& sent);
  void OnReadyToSend(rtc::AsyncPacketSocket*);
  void OnAddressReady(rtc::AsyncPacketSocket*, const rtc::SocketAddress& address);
  void OnConnect(rtc::AsyncPacketSocket*);

  const std::unique_ptr<rtc::AsyncPacketSocket> socket_;
};

#endif  // GATEWAY_PEER_FORWARDING_PACKET_SOCKET_H_
