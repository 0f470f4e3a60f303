#ifndef GATEWAY_PEER_DECLINED_VIDEO_H_
#define GATEWAY_PEER_DECLINED_VIDEO_H_

#include <memory>

#include "api/jsep.h"
#include "api/video_codecs/video_decoder_factory.h"
#include "api/video_codecs/video_encoder_factory.h"

// The call carries audio only, but browsers offer video too. The media
// engine has to name some video formats to take such an offer as remote
// description at all; each video section is then answered inactive and no
// video is ever coded.
namespace peergate {

// Takes each video section of `offer` as inactive, so that the answer
// declines it (a=inactive) while the section stays in its BUNDLE group,
// which every peer accepts.
void DeclineVideo(webrtc::SessionDescriptionInterface* offer);

// Name VP8 and H.264, the two formats that every browser offers, and make
// no codec. No encoder is ever asked for (there is no video track); should a
// peer send video all the same, the media library falls back to a decoder
// that drops it. Keeps the library's video codecs, and the libraries they
// load, out of the process.
std::unique_ptr<webrtc::VideoEncoderFactory> CreateDeclinedVideoEncoderFactory();
std::unique_ptr<webrtc::VideoDecoderFactory> CreateDeclinedVideoDecoderFactory();

}  // namespace peergate

#endif  // GATEWAY_PEER_DECLINED_VIDEO_H_
