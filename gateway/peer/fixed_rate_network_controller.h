#ifndef GATEWAY_PEER_FIXED_RATE_NETWORK_CONTROLLER_H_
#define GATEWAY_PEER_FIXED_RATE_NETWORK_CONTROLLER_H_

#include <memory>

#include "api/transport/network_control.h"

namespace peergate {

// The send side's network controller for a call whose one stream has a fixed
// rate on a LAN: the device's voice toward the browser, Opus at a rate that
// no estimate changes (audio_bridge/device_voice_opus_encoder.h). The
// library's own controller estimates the bandwidth from every packet sent,
// every report and a process step every 25 ms on the network thread, for an
// encoder that ignores what it says; this one names the rate the constraints
// give (the starting rate, within the minimum and maximum) as the target and
// a pacer that never holds a packet back, and does nothing per packet and
// nothing periodically.
//
// Threads: the library calls it on its network thread.
class FixedRateNetworkControllerFactory : public webrtc::NetworkControllerFactoryInterface {
 public:
  // What the target is without a starting rate: the library's own default
  // start rate.
  static constexpr webrtc::DataRate kDefaultRate = webrtc::DataRate::KilobitsPerSec(300);
  // The pacer may send this many times the target: audio is never held back
  // for pacing, and this keeps it so for anything else.
  static constexpr double kPacingFactor = 2.5;

  std::unique_ptr<webrtc::NetworkControllerInterface> Create(
      webrtc::NetworkControllerConfig config) override;
  // Infinite: no process step is ever scheduled.
  webrtc::TimeDelta GetProcessInterval() const override;
};

}  // namespace peergate

#endif  // GATEWAY_PEER_FIXED_RATE_NETWORK_CONTROLLER_H_
