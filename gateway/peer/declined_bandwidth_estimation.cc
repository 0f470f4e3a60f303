/*
 * Reads the transceiver's header extensions, marks those found in a fixed URI list as stopped and
 * hands the whole list back.
 */
#include "gateway/peer/declined_bandwidth_estimation.h"

#include <vector>

#include "absl/algorithm/container.h"
#include "api/rtp_parameters.h"

namespace peergate {

namespace {

constexpr const char* kBandwidthEstimationOnly[] = {
    webrtc::RtpExtension::kTransportSequenceNumberUri,
    webrtc::RtpExtension::kTransportSequenceNumberV2Uri,
    webrtc::RtpExtension::kAbsSendTimeUri,
};

}  // namespace

bool DeclineBandwidthEstimation(webrtc::RtpTransceiverInterface& transceiver) {
  std::vector<webrtc::RtpHeaderExtensionCapability> extensions =
      transceiver.HeaderExtensionsToOffer();
  for (webrtc::RtpHeaderExtensionCapability& extension : extensions) {
    if (absl::c_linear_search(kBandwidthEstimationOnly, extension.uri)) {
      // Stopped rather than erased, so the list goes back with the same entries in the same order.
      // This edits a local copy; the transceiver changes only through the setter below.
      extension.direction = webrtc::RtpTransceiverDirection::kStopped;
    }
  }
  return transceiver.SetOfferedRtpHeaderExtensions(extensions).ok();
}

}  // namespace peergate
