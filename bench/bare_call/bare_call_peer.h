// The other end of one bare call, in a process of its own: the browser's
// side (Opus packets of speech in SRTP, or plain RTP, at the browser's
// packet rate) and the device's side (the link's datagrams, 100 a second).
// It checks and counts what comes back. The media is made once and shared
// by every call of the process.
#ifndef BENCH_BARE_CALL_BARE_CALL_PEER_H_
#define BENCH_BARE_CALL_BARE_CALL_PEER_H_

#include <netinet/in.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "bench/bare_call/call_plan.h"
#include "bench/bare_call/srtp_session.h"
#include "bench/bare_call/udp_socket.h"
#include "device_link/link_format.h"

namespace bare_call {

struct PeerMedia {
  // Opus packets of packet_samples each, sent in turn and then again.
  std::vector<std::vector<uint8_t>> opus_packets;
  int packet_samples = 0;
  // The device's frames, in turn; none: the peer has no device side.
  std::vector<std::array<uint8_t, device_link::kCeltFrameBytes>> device_frames;
};

enum PeerCounter {
  kPeerBrowserPacketsSent,
  kPeerDeviceDatagramsSent,
  kPeerBrowserPacketsReceived,
  kPeerBrowserPacketsRejected,  // failed SRTP or not RTP
  kPeerDeviceDatagramsReceived,
  kPeerDeviceDatagramsRejected,  // not 48 bytes with the link's header
  kPeerSendFailures,
  kPeerCounterCount
};
inline constexpr const char* kPeerCounterNames[kPeerCounterCount] = {"browser_packets_sent",
                                                                     "device_datagrams_sent",
                                                                     "browser_packets_received",
                                                                     "browser_packets_rejected",
                                                                     "device_datagrams_received",
                                                                     "device_datagrams_rejected",
                                                                     "send_failures"};
using PeerCounters = std::array<uint64_t, kPeerCounterCount>;

class BareCallPeer {
 public:
  // browser_remote: where the browser side sends (the plan's call side, or
  // another program's RTP port). media must outlive the peer. Returns 0 and
  // sets *peer, or -1 after printing what failed.
  static int Create(const CallPlan& plan, SrtpSuite srtp, const sockaddr_in& browser_remote,
                    const PeerMedia* media, std::unique_ptr<BareCallPeer>* peer);

  int browser_fd() const { return browser_->fd(); }
  // -1 when the media has no device frames.
  int device_fd() const { return device_ ? device_->fd() : -1; }
  const PeerCounters& counters() const { return counters_; }

  void SendBrowserPacket();
  void SendDeviceDatagram();
  void OnBrowserReadable();
  void OnDeviceReadable();

 private:
  BareCallPeer(const CallPlan& plan, const sockaddr_in& browser_remote, const PeerMedia* media)
      : plan_(plan), browser_remote_(browser_remote), media_(media) {}

  const CallPlan plan_;
  const sockaddr_in browser_remote_;
  const PeerMedia* const media_;
  std::unique_ptr<UdpSocket> browser_;
  std::unique_ptr<UdpSocket> device_;
  std::unique_ptr<SrtpSession> protect_;
  std::unique_ptr<SrtpSession> unprotect_;
  uint64_t packets_sent_ = 0;
  uint64_t frames_sent_ = 0;
  PeerCounters counters_ = {};
};

}  // namespace bare_call

#endif  // BENCH_BARE_CALL_BARE_CALL_PEER_H_
