/*
 * Wraps one packet socket in another: calls go down to the owned socket, and its signals come back
 * up re-emitted with the wrapper as the sender. A received packet travels from OnReadPacket
 * through the virtual OnInnerReadPacket to ForwardPacket, and a close through the virtual
 * OnInnerClose to NotifyClosed, so a subclass can hold back or change either. The other signals go
 * straight through.
 */
#include "gateway/peer/forwarding_packet_socket.h"

#include <utility>

// Hooks up the inner socket's signals at once, so `socket` must not be null. The close notice is a
// callback registered under `this` as its tag, not a signal, and needs its own removal in the
// destructor.
ForwardingPacketSocket::ForwardingPacketSocket(std::unique_ptr<rtc::AsyncPacketSocket> socket)
    : socket_(std::move(socket)) {
  socket_->SignalReadPacket.connect(this, &ForwardingPacketSocket::OnReadPacket);
  socket_->SignalSentPacket.connect(this, &ForwardingPacketSocket::OnSentPacket);
  socket_->SignalReadyToSend.connect(this, &ForwardingPacketSocket::OnReadyToSend);
  socket_->SignalAddressReady.connect(this, &ForwardingPacketSocket::OnAddressReady);
  socket_->SignalConnect.connect(this, &ForwardingPacketSocket::OnConnect);
  socket_->SubscribeClose(this,
                          [this](rtc::AsyncPacketSocket*, int error) { OnInnerClose(error); });
}

ForwardingPacketSocket::~ForwardingPacketSocket() {
  // The close callback captures `this`, so it has to go before the wrapper does. The inner socket
  // is still alive here, because members are destroyed after the destructor's body.
  socket_->UnsubscribeClose(this);
}

rtc::SocketAddress ForwardingPacketSocket::GetLocalAddress() const {
  return socket_->GetLocalAddress();
}

rtc::SocketAddress ForwardingPacketSocket::GetRemoteAddress() const {
  return socket_->GetRemoteAddress();
}

int ForwardingPacketSocket::Send(const void* data, size_t size, const rtc::PacketOptions& options) {
  return socket_->Send(data, size, options);
}

int ForwardingPacketSocket::SendTo(const void* data, size_t size, const rtc::SocketAddress& address,
                                   const rtc::PacketOptions& options) {
  return socket_->SendTo(data, size, address, options);
}

int ForwardingPacketSocket::Close() {
  // Tells no subscriber by itself: they hear of a close when the inner socket reports one and
  // OnInnerClose passes it on.
  return socket_->Close();
}

rtc::AsyncPacketSocket::State ForwardingPacketSocket::GetState() const {
  return socket_->GetState();
}

int ForwardingPacketSocket::GetOption(rtc::Socket::Option option, int* value) {
  return socket_->GetOption(option, value);
}

int ForwardingPacketSocket::SetOption(rtc::Socket::Option option, int value) {
  return socket_->SetOption(option, value);
}

int ForwardingPacketSocket::GetError() const {
  return socket_->GetError();
}

void ForwardingPacketSocket::SetError(int error) {
  socket_->SetError(error);
}

void ForwardingPacketSocket::OnInnerReadPacket(const char* data, size_t size,
                                               const rtc::SocketAddress& source,
                                               int64_t packet_time_us) {
  ForwardPacket(data, size, source, packet_time_us);
}

void ForwardingPacketSocket::OnInnerClose(int error) {
  NotifyClosed(error);
}

void ForwardingPacketSocket::ForwardPacket(const char* data, size_t size,
                                           const rtc::SocketAddress& source,
                                           int64_t packet_time_us) {
  // Listeners hold the wrapper and not the socket inside it, so the sender they are given must be
  // `this`.
  SignalReadPacket(this, data, size, source, packet_time_us);
}

void ForwardingPacketSocket::OnReadPacket(rtc::AsyncPacketSocket*, const char* data, size_t size,
                                          const rtc::SocketAddress& source,
                                          const int64_t& packet_time_us) {
  // Goes through the virtual method, not directly to ForwardPacket; otherwise a subclass could not
  // filter packets.
  OnInnerReadPacket(data, size, source, packet_time_us);
}

void ForwardingPacketSocket::OnSentPacket(rtc::AsyncPacketSocket*, const rtc::SentPacket& sent) {
  SignalSentPacket(this, sent);
}

void ForwardingPacketSocket::OnReadyToSend(rtc::AsyncPacketSocket*) {
  SignalReadyToSend(this);
}

void ForwardingPacketSocket::OnAddressReady(rtc::AsyncPacketSocket*,
                                            const rtc::SocketAddress& address) {
  SignalAddressReady(this, address);
}

void ForwardingPacketSocket::OnConnect(rtc::AsyncPacketSocket*) {
  SignalConnect(this);
}
