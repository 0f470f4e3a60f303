#include "audio_bridge/device_voice_opus_encoder.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "api/audio_codecs/opus/audio_encoder_opus.h"
#include "audio_bridge/low_delay_opus_encoder.h"

namespace webrtc {
namespace {

// The packet time that the peer allows at least, if it says so in a form
// that can be read.
absl::optional<int> MinimumPacketMs(const SdpAudioFormat& audio_format) {
  const auto found = audio_format.parameters.find("minptime");
  if (found == audio_format.parameters.end()) {
    return absl::nullopt;
  }
  const char* begin = found->second.c_str();
  char* end = nullptr;
  errno = 0;
  const long parsed = std::strtol(begin, &end, 10);
  if (end == begin || *end != '\0' || errno != 0 || parsed < 0) {
    return absl::nullopt;
  }
  return static_cast<int>(std::min<long>(parsed, 1000));
}

bool PeerAsksForPacketTime(const SdpAudioFormat& audio_format) {
  return audio_format.parameters.count("ptime") != 0;
}

}  // namespace

int DeviceVoiceOpusEncoder::packet_ms_ = AudioEncoderOpusConfig::kDefaultFrameSizeMs;

void DeviceVoiceOpusEncoder::SetPacketMsToUse(int ms) {
  packet_ms_ = ms;
}

absl::optional<AudioEncoderOpusConfig> DeviceVoiceOpusEncoder::SdpToConfig(
    const SdpAudioFormat& audio_format) {
  absl::optional<AudioEncoderOpusConfig> config = AudioEncoderOpus::SdpToConfig(audio_format);
  if (!config) {
    return config;
  }
  config->complexity = kComplexity;
  config->low_rate_complexity = kComplexity;
  config->fec_enabled = false;
  config->dtx_enabled = false;
  const absl::optional<int> minimum_ms = MinimumPacketMs(audio_format);
  if (packet_ms_ == kShortFrameMs && minimum_ms && *minimum_ms <= kShortFrameMs &&
      !PeerAsksForPacketTime(audio_format)) {
    config->frame_size_ms = kShortFrameMs;
  }
  return config;
}

void DeviceVoiceOpusEncoder::AppendSupportedEncoders(std::vector<AudioCodecSpec>* specs) {
  AudioEncoderOpus::AppendSupportedEncoders(specs);
}

AudioCodecInfo DeviceVoiceOpusEncoder::QueryAudioEncoder(const AudioEncoderOpusConfig& config) {
  return AudioEncoderOpus::QueryAudioEncoder(config);
}

std::unique_ptr<AudioEncoder> DeviceVoiceOpusEncoder::MakeAudioEncoder(
    const AudioEncoderOpusConfig& config, int payload_type,
    absl::optional<AudioCodecPairId> /*codec_pair_id*/, const FieldTrialsView* /*field_trials*/) {
  return LowDelayOpusEncoder::Create(config, payload_type);
}

}  // namespace webrtc
