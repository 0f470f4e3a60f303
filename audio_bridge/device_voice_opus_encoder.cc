#include "audio_bridge/device_voice_opus_encoder.h"

#include "api/audio_codecs/opus/audio_encoder_opus.h"
#include "audio_bridge/low_delay_opus_encoder.h"
#include "audio_bridge/opus_packet_time.h"
#include "rtc_base/string_to_number.h"

namespace webrtc {
namespace {

// The packet time that the peer allows at least, if it says so in a form
// that can be read: a minus or none, then decimal digits and nothing else,
// as the gateway reads its own numbers (rtc::StringToNumber, with which the
// library's Opus encoder reads the format's other numbers).
absl::optional<int> MinimumPacketMs(const SdpAudioFormat& audio_format) {
  const auto found = audio_format.parameters.find("minptime");
  if (found == audio_format.parameters.end()) {
    return absl::nullopt;
  }
  const absl::optional<int> parsed = rtc::StringToNumber<int>(found->second);
  if (!parsed || *parsed < 0) {
    return absl::nullopt;
  }
  return parsed;
}

bool PeerAsksForPacketTime(const SdpAudioFormat& audio_format) {
  return audio_format.parameters.count("ptime") != 0;
}

}  // namespace

unsigned int DeviceVoiceOpusEncoder::packet_ms_ = peergate::kLongOpusPacketMs;

bool DeviceVoiceOpusEncoder::SetPacketMsToUse(unsigned int ms) {
  if (ms != peergate::kShortOpusPacketMs && ms != peergate::kLongOpusPacketMs) {
    return false;
  }
  packet_ms_ = ms;
  return true;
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
  constexpr int kShortMs = static_cast<int>(peergate::kShortOpusPacketMs);
  if (packet_ms_ == peergate::kShortOpusPacketMs && minimum_ms && *minimum_ms <= kShortMs &&
      !PeerAsksForPacketTime(audio_format)) {
    config->frame_size_ms = kShortMs;
  }
  return config;
}

// The voice engine asks the browser for transport-wide congestion control
// feedback on exactly the codecs that say they adapt to the network (codec
// preferences without that feedback make the library fail its own answer:
// "Codec payload types overlap"). Our rate is fixed, so this encoder says it
// does not adapt, and the feedback, which would only cost packets, is left
// out of the answer. G.722 and G.711 say so already.
void DeviceVoiceOpusEncoder::AppendSupportedEncoders(std::vector<AudioCodecSpec>* codecs) {
  const size_t first = codecs->size();
  AudioEncoderOpus::AppendSupportedEncoders(codecs);
  for (size_t i = first; i < codecs->size(); ++i) {
    (*codecs)[i].info.supports_network_adaption = false;
  }
}

AudioCodecInfo DeviceVoiceOpusEncoder::QueryAudioEncoder(const AudioEncoderOpusConfig& config) {
  AudioCodecInfo info = AudioEncoderOpus::QueryAudioEncoder(config);
  info.supports_network_adaption = false;
  return info;
}

std::unique_ptr<AudioEncoder> DeviceVoiceOpusEncoder::MakeAudioEncoder(
    const AudioEncoderOpusConfig& config, int payload_type,
    absl::optional<AudioCodecPairId> /*codec_pair_id*/, const FieldTrialsView* /*field_trials*/) {
  return LowDelayOpusEncoder::Create(config, payload_type);
}

}  // namespace webrtc
