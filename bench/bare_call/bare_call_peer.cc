/*
 * Sends shared media toward a call over UDP and counts what comes back. The caller paces the two
 * Send methods, and the two On...Readable methods empty a socket when the loop reports it. Null
 * pointers act as switches: no device_ means no device side, no protect_ or unprotect_ means plain
 * RTP. Create must succeed before the other methods run.
 */
#include "bench/bare_call/bare_call_peer.h"

#include <cstdio>
#include <cstring>

#include "bench/bare_call/rtp_header.h"
#include "device_link/datagram.h"

namespace bare_call {
namespace {

constexpr size_t kReceiveBytes = 1500 + kSrtpMaxTrailerBytes;

}  // namespace

// Built in a local and moved out at the end, so *peer is untouched on failure.
int BareCallPeer::Create(const CallPlan& plan, SrtpSuite srtp, const sockaddr_in& browser_remote,
                         const PeerMedia* media, std::unique_ptr<BareCallPeer>* peer) {
  if (media == nullptr || peer == nullptr || media->opus_packets.empty()) {
    return -1;
  }
  std::unique_ptr<BareCallPeer> made(new BareCallPeer(plan, browser_remote, media));
  if (UdpSocket::Bind(plan.peer_browser, &made->browser_) != 0 ||
      (!media->device_frames.empty() && UdpSocket::Bind(plan.peer_device, &made->device_) != 0)) {
    std::perror("bare_call_peer: bind");
    return -1;
  }
  // This end plays the browser, so it protects with the from-browser key and SSRC and unprotects
  // with the to-browser pair.
  if (srtp != SrtpSuite::kNone &&
      (SrtpSession::Create(srtp, plan.ssrc_from_browser, plan.key_from_browser, &made->protect_) !=
           0 ||
       SrtpSession::Create(srtp, plan.ssrc_to_browser, plan.key_to_browser, &made->unprotect_) !=
           0)) {
    std::fprintf(stderr, "bare_call_peer: SRTP session refused\n");
    return -1;
  }
  *peer = std::move(made);
  return 0;
}

// packets_sent_ picks the media and the RTP fields. With 3 Opus packets of 960 samples, the fourth
// call sends packet 0 again with sequence 3 and timestamp 2880. The casts let both fields wrap, as
// RTP expects.
void BareCallPeer::SendBrowserPacket() {
  const std::vector<uint8_t>& opus =
      media_->opus_packets[packets_sent_ % media_->opus_packets.size()];
  uint8_t packet[kRtpHeaderBytes + 1500 + kSrtpMaxTrailerBytes];
  // Keeps the memcpy below within the payload room of packet.
  if (opus.size() > 1500) {
    ++counters_[kPeerSendFailures];
    return;
  }
  WriteRtpHeader(kOpusPayloadType, static_cast<uint16_t>(packets_sent_),
                 static_cast<uint32_t>(packets_sent_ * media_->packet_samples),
                 plan_.ssrc_from_browser, packet);
  // Advanced before protecting and sending, so a failed send uses up its sequence number and the
  // next packet gets a new one.
  ++packets_sent_;
  std::memcpy(packet + kRtpHeaderBytes, opus.data(), opus.size());
  int length = static_cast<int>(kRtpHeaderBytes + opus.size());
  if ((protect_ && protect_->Protect(packet, &length) != 0) ||
      browser_->SendTo(packet, length, browser_remote_) != 0) {
    ++counters_[kPeerSendFailures];
    return;
  }
  ++counters_[kPeerBrowserPacketsSent];
}

void BareCallPeer::SendDeviceDatagram() {
  if (!device_) {
    return;
  }
  uint8_t datagram[device_link::kDatagramBytes];
  device_link::WriteDatagram(
      media_->device_frames[frames_sent_ % media_->device_frames.size()].data(), datagram);
  ++frames_sent_;
  if (device_->SendTo(datagram, sizeof datagram, plan_.call_device_side) != 0) {
    ++counters_[kPeerSendFailures];
    return;
  }
  ++counters_[kPeerDeviceDatagramsSent];
}

void BareCallPeer::OnBrowserReadable() {
  uint8_t packet[kReceiveBytes];
  ssize_t received;
  // A datagram of 0 bytes is still counted; only a negative result ends the loop.
  while ((received = browser_->Receive(packet, sizeof packet)) >= 0) {
    ++counters_[kPeerBrowserPacketsReceived];
    int length = static_cast<int>(received);
    // Unprotect runs first because the RTP check needs the plain packet and its updated length.
    if ((unprotect_ && unprotect_->Unprotect(packet, &length) != 0) ||
        RtpPayloadOffset(packet, length) < 0) {
      ++counters_[kPeerBrowserPacketsRejected];
    }
  }
}

// Needs a device side: call it only when device_fd() is not -1.
void BareCallPeer::OnDeviceReadable() {
  uint8_t payload[kReceiveBytes];
  ssize_t received;
  while ((received = device_->Receive(payload, sizeof payload)) >= 0) {
    ++counters_[kPeerDeviceDatagramsReceived];
    // The length check comes first, since HasDatagramHeader is given no length.
    if (device_link::DatagramFrame(payload, received) == nullptr ||
        !device_link::HasDatagramHeader(payload)) {
      ++counters_[kPeerDeviceDatagramsRejected];
    }
  }
}

}  // namespace bare_call
