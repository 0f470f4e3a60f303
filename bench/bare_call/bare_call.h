// One call's work and nothing else, for the floor that the gateway's CPU is
// measured against: datagrams from the device are decoded with the link's
// codec, Opus-encoded, SRTP-protected and sent toward the browser; SRTP
// packets from the browser are unprotected, Opus-decoded, and every 10 ms
// one frame of that audio is encoded with the link's codec and sent to the
// device. Everything runs on the caller's thread, from an epoll loop.
#ifndef BENCH_BARE_CALL_BARE_CALL_H_
#define BENCH_BARE_CALL_BARE_CALL_H_

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "bench/bare_call/call_plan.h"
#include "bench/bare_call/opus_voice.h"
#include "bench/bare_call/srtp_session.h"
#include "bench/bare_call/udp_socket.h"
#include "device_link/frame_decoder.h"
#include "device_link/frame_encoder.h"
#include "device_link/link_format.h"

namespace bare_call {

struct BareCallSettings {
  OpusVoiceSettings opus;
  SrtpSuite srtp = SrtpSuite::kAesCm128HmacSha1_80;
  // Send to the device right after each datagram from it (the device's own
  // clock paces both sides, one wake-up fewer) instead of on the loop's
  // 10 ms timer.
  bool play_on_device_arrival = false;
};

// What one call counts, in the order of kBareCallCounterNames.
enum BareCallCounter {
  kBrowserPackets,
  kBrowserRejected,  // failed SRTP, RTP or Opus
  kDeviceDatagrams,
  kDeviceRejected,  // not a datagram of the link, or undecodable
  kPacketsToBrowser,
  kDatagramsToDevice,
  kPlayoutUnderruns,  // frames sent as silence: no browser audio yet
  kSendFailures,
  kBareCallCounterCount
};
inline constexpr const char* kBareCallCounterNames[kBareCallCounterCount] = {
    "browser_packets",    "browser_rejected",    "device_datagrams",  "device_rejected",
    "packets_to_browser", "datagrams_to_device", "playout_underruns", "send_failures"};
using BareCallCounters = std::array<uint64_t, kBareCallCounterCount>;

class BareCall {
 public:
  // Returns 0 and sets *call, or -1 after printing what failed to stderr.
  static int Create(const CallPlan& plan, const BareCallSettings& settings,
                    std::unique_ptr<BareCall>* call);

  int browser_fd() const { return browser_side_->fd(); }
  int device_fd() const { return device_side_->fd(); }
  const BareCallCounters& counters() const { return counters_; }

  // Takes every datagram waiting on that side.
  void OnBrowserReadable();
  void OnDeviceReadable();
  // Sends the next 10 ms of the browser's audio to the device.
  void PlayFrame();

 private:
  BareCall(const CallPlan& plan, const BareCallSettings& settings);
  void TakeBrowserPacket(uint8_t* packet, int length);
  void TakeDeviceDatagram(const uint8_t* payload, size_t length);
  void SendTowardBrowser();

  const CallPlan plan_;
  const BareCallSettings settings_;
  std::unique_ptr<UdpSocket> browser_side_;
  std::unique_ptr<UdpSocket> device_side_;
  std::unique_ptr<SrtpSession> protect_;
  std::unique_ptr<SrtpSession> unprotect_;
  OpusEncoderPointer opus_encoder_;
  OpusDecoderPointer opus_decoder_;
  std::unique_ptr<device_link::FrameEncoder> frame_encoder_;
  std::unique_ptr<device_link::FrameDecoder> frame_decoder_;

  // The browser's decoded audio waiting for the device, oldest first.
  std::vector<int16_t> playout_;
  bool playout_started_ = false;
  // The device's audio gathered for one Opus packet of packet_samples_.
  std::vector<int16_t> capture_;
  size_t packet_samples_ = 0;
  uint16_t sequence_ = 0;
  uint32_t timestamp_ = 0;
  uint8_t datagram_[device_link::kDatagramBytes];
  BareCallCounters counters_ = {};
};

}  // namespace bare_call

#endif  // BENCH_BARE_CALL_BARE_CALL_H_
