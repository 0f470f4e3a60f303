#ifndef GATEWAY_DECLINED_VIDEO_FORMATS_H_
#define GATEWAY_DECLINED_VIDEO_FORMATS_H_

#include <vector>

#include "api/video_codecs/sdp_video_format.h"

namespace peergate {

// The video formats that the gateway names so that an offer with a video
// section can be taken as remote description at all; the section is then
// answered inactive and no video is ever coded. VP8 and H.264 are the two
// that every browser offers.
std::vector<webrtc::SdpVideoFormat> DeclinedVideoFormats();

}  // namespace peergate

#endif  // GATEWAY_DECLINED_VIDEO_FORMATS_H_
