#ifndef AUDIO_BRIDGE_DEVICE_VOICE_OPUS_ENCODER_H_
#define AUDIO_BRIDGE_DEVICE_VOICE_OPUS_ENCODER_H_

#include <memory>
#include <vector>

#include "absl/types/optional.h"
#include "api/audio_codecs/audio_codec_pair_id.h"
#include "api/audio_codecs/audio_encoder.h"
#include "api/audio_codecs/audio_format.h"
#include "api/audio_codecs/opus/audio_encoder_opus_config.h"
#include "api/field_trials_view.h"

namespace webrtc {

// The Opus encoder of the device's voice on its way to the browser, for
// CreateAudioEncoderFactory<...>(). It is the library's Opus encoder sending
// 10 ms packets where the browser's format allows them (minptime of 10 or
// less): each packet leaves 10 ms sooner than with the default 20 ms, and the
// browser's jitter buffer can hold less. A peer that says nothing about packet
// times keeps 20 ms, since some decoders take only 20 ms packets.
//
// The library's complexity stays: on this voice the lower settings cost more
// CPU, not less (device_voice_opus_encoder_benchmark).
struct DeviceVoiceOpusEncoder {
  using Config = AudioEncoderOpusConfig;

  static constexpr int kShortFrameMs = 10;

  static absl::optional<AudioEncoderOpusConfig> SdpToConfig(const SdpAudioFormat& audio_format);
  static void AppendSupportedEncoders(std::vector<AudioCodecSpec>* specs);
  static AudioCodecInfo QueryAudioEncoder(const AudioEncoderOpusConfig& config);
  static std::unique_ptr<AudioEncoder> MakeAudioEncoder(
      const AudioEncoderOpusConfig& config, int payload_type,
      absl::optional<AudioCodecPairId> codec_pair_id = absl::nullopt,
      const FieldTrialsView* field_trials = nullptr);
};

}  // namespace webrtc

#endif  // AUDIO_BRIDGE_DEVICE_VOICE_OPUS_ENCODER_H_
