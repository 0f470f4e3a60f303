/*
 * The formats come from the same function as the encoder factory's, so both directions name one
 * list; a decoder request always gets null.
 */
#include "gateway/declined_video_decoder_factory.h"

#include "api/video_codecs/video_decoder.h"
#include "gateway/declined_video_formats.h"

namespace peergate {

std::vector<webrtc::SdpVideoFormat> DeclinedVideoDecoderFactory::GetSupportedFormats() const {
  return DeclinedVideoFormats();
}

std::unique_ptr<webrtc::VideoDecoder> DeclinedVideoDecoderFactory::CreateVideoDecoder(
    const webrtc::SdpVideoFormat&) {
  return nullptr;
}

}  // namespace peergate
