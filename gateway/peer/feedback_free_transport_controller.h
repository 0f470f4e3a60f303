#ifndef GATEWAY_PEER_FEEDBACK_FREE_TRANSPORT_CONTROLLER_H_
#define GATEWAY_PEER_FEEDBACK_FREE_TRANSPORT_CONTROLLER_H_

#include <memory>

#include "call/rtp_transport_controller_send_factory_interface.h"

namespace peergate {

// The media library's send-side transport controller, less its record of
// the packets sent for transport-wide feedback. The answer declines that
// feedback (declined_bandwidth_estimation.h), and the stream's rate is fixed
// (fixed_rate_network_controller.h); the library still numbers every packet
// it sends, notes it in two maps (kept 60 s: some 3,000 entries and 0.6 MiB
// per call at 50 packets a second) and posts a task for each packet's send
// report. Here the packets it would note and the send reports go nowhere;
// everything else is the library's own controller.
//
// Threads: as the library's controller.
class FeedbackFreeTransportControllerSendFactory
    : public webrtc::RtpTransportControllerSendFactoryInterface {
 public:
  std::unique_ptr<webrtc::RtpTransportControllerSendInterface> Create(
      const webrtc::RtpTransportConfig& config, webrtc::Clock* clock) override;
};

}  // namespace peergate

#endif  // GATEWAY_PEER_FEEDBACK_FREE_TRANSPORT_CONTROLLER_H_
