/*
 * Gives the media engine video factories that name formats but return null for any codec, and sets
 * the video sections of a parsed offer to inactive. DeclineVideo edits the offer in place, so it
 * has to run before the offer is applied as remote description.
 */
#include "gateway/peer/declined_video.h"

#include <vector>

#include "api/video_codecs/sdp_video_format.h"
#include "api/video_codecs/video_decoder.h"
#include "api/video_codecs/video_encoder.h"
#include "pc/session_description.h"

namespace peergate {
namespace {

// Both sides of the media engine name the same formats.
template <typename Factory>
class NamesDeclinedFormats : public Factory {
 public:
  std::vector<webrtc::SdpVideoFormat> GetSupportedFormats() const override {
    // The H.264 parameters matter as well as the name: the library treats another profile or
    // packetization mode as a different format.
    return {webrtc::SdpVideoFormat("VP8"),
            webrtc::SdpVideoFormat("H264", {{"level-asymmetry-allowed", "1"},
                                            {"packetization-mode", "1"},
                                            {"profile-level-id", "42e01f"}})};
  }
};

class DeclinedVideoEncoderFactory final : public NamesDeclinedFormats<webrtc::VideoEncoderFactory> {
 public:
  std::unique_ptr<webrtc::VideoEncoder> CreateVideoEncoder(const webrtc::SdpVideoFormat&) override {
    return nullptr;
  }
};

class DeclinedVideoDecoderFactory final : public NamesDeclinedFormats<webrtc::VideoDecoderFactory> {
 public:
  std::unique_ptr<webrtc::VideoDecoder> CreateVideoDecoder(const webrtc::SdpVideoFormat&) override {
    return nullptr;
  }
};

}  // namespace

void DeclineVideo(webrtc::SessionDescriptionInterface* offer) {
  // A null offer, which the library's SDP parser returns for text it cannot parse, is left for the
  // caller to handle.
  if (offer == nullptr) {
    return;
  }
  for (cricket::ContentInfo& content : offer->description()->contents()) {
    cricket::MediaContentDescription* media = content.media_description();
    if (media != nullptr && media->type() == cricket::MEDIA_TYPE_VIDEO) {
      // An answer's direction cannot exceed what was offered, so inactive here gives inactive
      // there. Audio and data sections keep theirs.
      media->set_direction(webrtc::RtpTransceiverDirection::kInactive);
    }
  }
}

std::unique_ptr<webrtc::VideoEncoderFactory> CreateDeclinedVideoEncoderFactory() {
  return std::make_unique<DeclinedVideoEncoderFactory>();
}

std::unique_ptr<webrtc::VideoDecoderFactory> CreateDeclinedVideoDecoderFactory() {
  return std::make_unique<DeclinedVideoDecoderFactory>();
}

}  // namespace peergate
