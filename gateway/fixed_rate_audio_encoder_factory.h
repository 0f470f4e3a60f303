#ifndef GATEWAY_FIXED_RATE_AUDIO_ENCODER_FACTORY_H_
#define GATEWAY_FIXED_RATE_AUDIO_ENCODER_FACTORY_H_

#include <memory>
#include <vector>

#include "absl/types/optional.h"
#include "api/audio_codecs/audio_encoder_factory.h"
#include "api/scoped_refptr.h"

// The encoders of another factory, each said not to adapt to the network.
// The voice engine asks the browser for transport-wide congestion control
// feedback on exactly the codecs that say they adapt; codec preferences
// without that feedback make the library fail its own answer ("Codec payload
// types overlap"). Toward the browser the rate is fixed, so the feedback
// would only cost packets. The encoders themselves are the other factory's,
// unchanged.
class FixedRateAudioEncoderFactory : public webrtc::AudioEncoderFactory {
 public:
  explicit FixedRateAudioEncoderFactory(rtc::scoped_refptr<webrtc::AudioEncoderFactory> encoders);

  std::vector<webrtc::AudioCodecSpec> GetSupportedEncoders() override;
  absl::optional<webrtc::AudioCodecInfo> QueryAudioEncoder(
      const webrtc::SdpAudioFormat& format) override;
  std::unique_ptr<webrtc::AudioEncoder> MakeAudioEncoder(
      int payload_type, const webrtc::SdpAudioFormat& format,
      absl::optional<webrtc::AudioCodecPairId> codec_pair_id) override;

 private:
  const rtc::scoped_refptr<webrtc::AudioEncoderFactory> encoders_;
};

#endif  // GATEWAY_FIXED_RATE_AUDIO_ENCODER_FACTORY_H_
