#ifndef GATEWAY_DECLINED_VIDEO_DECODER_FACTORY_H_
#define GATEWAY_DECLINED_VIDEO_DECODER_FACTORY_H_

#include <memory>
#include <vector>

#include "api/video_codecs/video_decoder_factory.h"

namespace peergate {

// Names the declined video formats and makes no decoder: video sections are
// answered inactive, so no video is received. Should a peer send video all
// the same, the media library falls back to a decoder that drops it.
class DeclinedVideoDecoderFactory : public webrtc::VideoDecoderFactory {
 public:
  std::vector<webrtc::SdpVideoFormat> GetSupportedFormats() const override;
  std::unique_ptr<webrtc::VideoDecoder> CreateVideoDecoder(
      const webrtc::SdpVideoFormat& format) override;
};

}  // namespace peergate

#endif  // GATEWAY_DECLINED_VIDEO_DECODER_FACTORY_H_
