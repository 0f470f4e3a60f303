/*
 * Whatever format is asked for, even one of those listed, the answer is null; the list is shared
 * with the decoder factory.
 */
#include "gateway/declined_video_encoder_factory.h"

#include "api/video_codecs/video_encoder.h"
#include "gateway/declined_video_formats.h"

namespace peergate {

std::vector<webrtc::SdpVideoFormat> DeclinedVideoEncoderFactory::GetSupportedFormats() const {
  return DeclinedVideoFormats();
}

std::unique_ptr<webrtc::VideoEncoder> DeclinedVideoEncoderFactory::CreateVideoEncoder(
    const webrtc::SdpVideoFormat&) {
  return nullptr;
}

}  // namespace peergate
