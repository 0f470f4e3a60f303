#include "gateway/peer/gated_packet_socket.h"

#include <utility>

GatedPacketSocket::GatedPacketSocket(std::unique_ptr<rtc::AsyncPacketSocket> socket,
                                     IceSourceGate* gate)
    : socket_(std::move(socket)), gate_(gate) {
  socket_->SignalReadPacket.connect(this, &GatedPacketSocket::OnReadPacket);
  socket_->SignalSentPacket.connect(this, &GatedPacketSocket::OnSentPacket);
  socket_->SignalReadyToSend.connect(this, &GatedPacketSocket::OnReadyToSend);
  socket_->SignalAddressReady.connect(this, &GatedPacketSocket::OnAddressReady);
  socket_->SignalConnect.connect(this, &GatedPacketSocket::OnConnect);
  socket_->SubscribeClose(this,
                          [this](rtc::AsyncPacketSocket*, int error) { NotifyClosed(error); });
}

GatedPacketSocket::~GatedPacketSocket() {
  socket_->UnsubscribeClose(this);
}

rtc::SocketAddress GatedPacketSocket::GetLocalAddress() const {
  return socket_->GetLocalAddress();
}

rtc::SocketAddress GatedPacketSocket::GetRemoteAddress() const {
  return socket_->GetRemoteAddress();
}

int GatedPacketSocket::Send(const void* data, size_t size, const rtc::PacketOptions& options) {
  return socket_->Send(data, size, options);
}

int GatedPacketSocket::SendTo(const void* data, size_t size, const rtc::SocketAddress& address,
                              const rtc::PacketOptions& options) {
  gate_->OnSendTo(address);
  return socket_->SendTo(data, size, address, options);
}

int GatedPacketSocket::Close() {
  return socket_->Close();
}

rtc::AsyncPacketSocket::State GatedPacketSocket::GetState() const {
  return socket_->GetState();
}

int GatedPacketSocket::GetOption(rtc::Socket::Option option, int* value) {
  return socket_->GetOption(option, value);
}

int GatedPacketSocket::SetOption(rtc::Socket::Option option, int value) {
  return socket_->SetOption(option, value);
}

int GatedPacketSocket::GetError() const {
  return socket_->GetError();
}

void GatedPacketSocket::SetError(int error) {
  socket_->SetError(error);
}

void GatedPacketSocket::OnReadPacket(rtc::AsyncPacketSocket*, const char* data, size_t size,
                                     const rtc::SocketAddress& source,
                                     const int64_t& packet_time_us) {
  if (gate_->Admits(source, data, size)) {
    SignalReadPacket(this, data, size, source, packet_time_us);
  }
}

void GatedPacketSocket::OnSentPacket(rtc::AsyncPacketSocket*, const rtc::SentPacket& sent) {
  SignalSentPacket(this, sent);
}

void GatedPacketSocket::OnReadyToSend(rtc::AsyncPacketSocket*) {
  SignalReadyToSend(this);
}

void GatedPacketSocket::OnAddressReady(rtc::AsyncPacketSocket*, const rtc::SocketAddress& address) {
  SignalAddressReady(this, address);
}

void GatedPacketSocket::OnConnect(rtc::AsyncPacketSocket*) {
  SignalConnect(this);
}
