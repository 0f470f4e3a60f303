/*
 * Relays a voice call between a browser, which speaks Opus in RTP with optional SRTP, and an audio
 * device, which speaks CELT frames in datagrams. Browser packets are decoded into playout_, from
 * which PlayFrame takes one frame at a time for the device. Device frames gather in capture_ until
 * they fill one Opus packet, which then goes to the browser. Create must succeed first, since the
 * other methods use its sockets and codecs unchecked. They share buffers without locking, so calls
 * must not overlap.
 */
#include "bench/bare_call/bare_call.h"

#include <algorithm>
#include <cstdio>

#include "bench/bare_call/rtp_header.h"
#include "celt/celt.h"
#include "device_link/datagram.h"

namespace bare_call {
namespace {

using device_link::kFrameSamples;

// Enough for any datagram that a peer sends; longer ones arrive cut short.
constexpr size_t kReceiveBytes = 1500 + kSrtpMaxTrailerBytes;
// The browser's audio held for the device at most: 100 ms, then the oldest
// goes (a sender faster than the device's clock).
constexpr size_t kPlayoutLimitSamples = 10 * kFrameSamples;
// Playout starts once one 20 ms packet's worth is there.
constexpr size_t kPlayoutStartSamples = 2 * kFrameSamples;

}  // namespace

BareCall::BareCall(const CallPlan& plan, const BareCallSettings& settings)
    : plan_(plan), settings_(settings) {}

int BareCall::Create(const CallPlan& plan, const BareCallSettings& settings,
                     std::unique_ptr<BareCall>* call) {
  // capture_ grows by whole device frames and is sent when its size equals a packet's exactly.
  // With 10 ms frames, a 25 ms packet would be passed over between 20 and 30.
  if (call == nullptr || settings.opus.frame_ms % device_link::kFramePeriodMs != 0) {
    return -1;
  }
  // Everything is built in this local object, so a failure frees the partial call and leaves *call
  // untouched.
  std::unique_ptr<BareCall> made(new BareCall(plan, settings));
  if (UdpSocket::Bind(plan.call_browser_side, &made->browser_side_) != 0 ||
      UdpSocket::Bind(plan.call_device_side, &made->device_side_) != 0) {
    std::perror("bare_call: bind");
    return -1;
  }
  // Without a suite both sessions stay null, and the packet paths take that as plain RTP.
  if (settings.srtp != SrtpSuite::kNone &&
      (SrtpSession::Create(settings.srtp, plan.ssrc_to_browser, plan.key_to_browser,
                           &made->protect_) != 0 ||
       SrtpSession::Create(settings.srtp, plan.ssrc_from_browser, plan.key_from_browser,
                           &made->unprotect_) != 0)) {
    std::fprintf(stderr, "bare_call: SRTP session refused (suite not in this libsrtp2?)\n");
    return -1;
  }
  if (CreateVoiceEncoder(settings.opus, &made->opus_encoder_) != OPUS_OK ||
      CreateVoiceDecoder(&made->opus_decoder_) != OPUS_OK ||
      device_link::FrameEncoder::Create(&made->frame_encoder_) != CELT_OK ||
      device_link::FrameDecoder::Create(&made->frame_decoder_) != CELT_OK) {
    std::fprintf(stderr, "bare_call: a codec refused its settings\n");
    return -1;
  }
  // Written once, since PlayFrame replaces only the bytes from kCeltFrameOffset on.
  device_link::WriteDatagramHead(made->datagram_);
  // The most it can hold: a full backlog plus the room that one decode asks for. Playout therefore
  // never reallocates.
  made->playout_.reserve(kPlayoutLimitSamples + kOpusMaxFrameSamples);
  made->packet_samples_ = settings.opus.frame_ms * kOpusSampleRateHz / 1000;
  made->capture_.reserve(made->packet_samples_);
  *call = std::move(made);
  return 0;
}

void BareCall::OnBrowserReadable() {
  uint8_t packet[kReceiveBytes];
  ssize_t length;
  while ((length = browser_side_->Receive(packet, sizeof packet)) >= 0) {
    TakeBrowserPacket(packet, static_cast<int>(length));
  }
}

void BareCall::TakeBrowserPacket(uint8_t* packet, int length) {
  ++counters_[kBrowserPackets];
  // Works in place and shortens length, so the payload offset must be found afterwards.
  if (unprotect_ && unprotect_->Unprotect(packet, &length) != 0) {
    ++counters_[kBrowserRejected];
    return;
  }
  const int offset = RtpPayloadOffset(packet, length);
  const size_t held = playout_.size();
  // Opus decodes straight into the tail, so room for the longest frame is added first and cut back
  // to the real count below. A bad header or failed decode cuts it back to what was held.
  playout_.resize(held + kOpusMaxFrameSamples);
  const int samples = offset < 0
                          ? -1
                          : opus_decode(opus_decoder_.get(), packet + offset, length - offset,
                                        playout_.data() + held, kOpusMaxFrameSamples, 0);
  playout_.resize(held + std::max(samples, 0));
  if (samples < 0) {
    ++counters_[kBrowserRejected];
    return;
  }
  // With 480-sample frames the limit is 4800: 4500 held plus 960 new makes 5460, so the oldest 660
  // go.
  if (playout_.size() > kPlayoutLimitSamples) {
    playout_.erase(playout_.begin(), playout_.end() - kPlayoutLimitSamples);
  }
}

void BareCall::PlayFrame() {
  static const int16_t kSilence[kFrameSamples] = {};
  // Once set, this stays set. A later gap costs silent frames but does not wait for the starting
  // amount again.
  playout_started_ = playout_started_ || playout_.size() >= kPlayoutStartSamples;
  const bool have_frame = playout_started_ && playout_.size() >= kFrameSamples;
  // Calls before playout has started count here too.
  if (!have_frame) {
    ++counters_[kPlayoutUnderruns];
  }
  // Silence is encoded as well, so the device gets a datagram on each call and the encoder's
  // stream stays unbroken.
  frame_encoder_->Encode(have_frame ? playout_.data() : kSilence,
                         datagram_ + device_link::kCeltFrameOffset);
  if (have_frame) {
    playout_.erase(playout_.begin(), playout_.begin() + kFrameSamples);
  }
  if (device_side_->SendTo(datagram_, sizeof datagram_, plan_.peer_device) == 0) {
    ++counters_[kDatagramsToDevice];
  } else {
    ++counters_[kSendFailures];
  }
}

void BareCall::OnDeviceReadable() {
  uint8_t payload[kReceiveBytes];
  ssize_t length;
  while ((length = device_side_->Receive(payload, sizeof payload)) >= 0) {
    TakeDeviceDatagram(payload, static_cast<size_t>(length));
  }
}

void BareCall::TakeDeviceDatagram(const uint8_t* payload, size_t length) {
  ++counters_[kDeviceDatagrams];
  const uint8_t* frame = device_link::DatagramFrame(payload, length);
  int16_t pcm[kFrameSamples];
  // A rejected datagram adds no capture audio and, in the arrival-driven mode, triggers no playout
  // either.
  if (frame == nullptr || frame_decoder_->Decode(frame, pcm) != CELT_OK) {
    ++counters_[kDeviceRejected];
    return;
  }
  capture_.insert(capture_.end(), pcm, pcm + kFrameSamples);
  // Equality is enough because Create accepted only whole multiples of the frame period.
  if (capture_.size() == packet_samples_) {
    SendTowardBrowser();
    capture_.clear();
  }
  // In this mode the device's own datagrams pace playout, one frame out for each good one in.
  if (settings_.play_on_device_arrival) {
    PlayFrame();
  }
}

void BareCall::SendTowardBrowser() {
  uint8_t packet[kRtpHeaderBytes + kOpusMaxPacketBytes + kSrtpMaxTrailerBytes];
  WriteRtpHeader(kOpusPayloadType, sequence_++, timestamp_, plan_.ssrc_to_browser, packet);
  // RTP time counts samples. It and the sequence number advance before encoding, so a packet that
  // fails leaves a gap the receiver can notice.
  timestamp_ += static_cast<uint32_t>(capture_.size());
  const int coded =
      opus_encode(opus_encoder_.get(), capture_.data(), static_cast<int>(capture_.size()),
                  packet + kRtpHeaderBytes, kOpusMaxPacketBytes);
  int length = static_cast<int>(kRtpHeaderBytes) + coded;
  // The order matters: a negative size from the encoder stops here before it can reach Protect,
  // which lengthens the packet in place, or SendTo.
  if (coded < 0 || (protect_ && protect_->Protect(packet, &length) != 0) ||
      browser_side_->SendTo(packet, length, plan_.peer_browser) != 0) {
    ++counters_[kSendFailures];
    return;
  }
  ++counters_[kPacketsToBrowser];
}

}  // namespace bare_call
