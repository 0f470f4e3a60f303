#ifndef GATEWAY_DECLINED_VIDEO_ENCODER_FACTORY_H_
#define GATEWAY_DECLINED_VIDEO_ENCODER_FACTORY_H_

#include <memory>
#include <vector>

#include "api/video_codecs/video_encoder_factory.h"

namespace peergate {

// Names the declined video formats and makes no encoder: the gateway has no
// video track, so nothing ever asks for one. Keeps the media library's video
// codecs (and the libraries they load) out of the process.
class DeclinedVideoEncoderFactory : public webrtc::VideoEncoderFactory {
 public:
  std::vector<webrtc::SdpVideoFormat> GetSupportedFormats() const override;
  std::unique_ptr<webrtc::VideoEncoder> CreateVideoEncoder(
      const webrtc::SdpVideoFormat& format) override;
};

}  // namespace peergate

#endif  // GATEWAY_DECLINED_VIDEO_ENCODER_FACTORY_H_
