/*
 * Forwards each call to the wrapped factory and clears the network adaptation flag in what the two
 * query methods return.
 */
#include "gateway/fixed_rate_audio_encoder_factory.h"

#include <utility>

FixedRateAudioEncoderFactory::FixedRateAudioEncoderFactory(
    rtc::scoped_refptr<webrtc::AudioEncoderFactory> encoders)
    : encoders_(std::move(encoders)) {}

std::vector<webrtc::AudioCodecSpec> FixedRateAudioEncoderFactory::GetSupportedEncoders() {
  std::vector<webrtc::AudioCodecSpec> specs = encoders_->GetSupportedEncoders();
  // QueryAudioEncoder clears the same flag: the two have to agree, or one codec would be described
  // in two ways.
  for (webrtc::AudioCodecSpec& spec : specs) spec.info.supports_network_adaption = false;
  return specs;
}

absl::optional<webrtc::AudioCodecInfo> FixedRateAudioEncoderFactory::QueryAudioEncoder(
    const webrtc::SdpAudioFormat& format) {
  absl::optional<webrtc::AudioCodecInfo> info = encoders_->QueryAudioEncoder(format);
  // An empty result has no flag to clear and is passed on as it is.
  if (info) info->supports_network_adaption = false;
  return info;
}

std::unique_ptr<webrtc::AudioEncoder> FixedRateAudioEncoderFactory::MakeAudioEncoder(
    int payload_type, const webrtc::SdpAudioFormat& format,
    absl::optional<webrtc::AudioCodecPairId> codec_pair_id) {
  return encoders_->MakeAudioEncoder(payload_type, format, codec_pair_id);
}
