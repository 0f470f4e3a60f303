/*
 * Builds the list afresh on each call, VP8 without parameters and H.264 with three, for both
 * declined video factories.
 */
#include "gateway/declined_video_formats.h"

namespace peergate {

std::vector<webrtc::SdpVideoFormat> DeclinedVideoFormats() {
  return {webrtc::SdpVideoFormat("VP8"),
          webrtc::SdpVideoFormat("H264", {{"level-asymmetry-allowed", "1"},
                                          {"packetization-mode", "1"},
                                          {"profile-level-id", "42e01f"}})};
}

}  // namespace peergate
