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
// CreateAudioEncoderFactory<...>(). The voice reaches the gateway CELT-coded
// at 25.6 kbit/s, so Opus's CELT-only restricted-low-delay mode
// (LowDelayOpusEncoder) loses nothing that is still there. Measured on speech
// (audio_bridge/bench/opus_choice_figures, docs/architecture.md): 29 us of
// CPU per 10 ms at complexity 5 against 153 us for the library's VOIP mode at
// complexity 9 and 82 us at 5 (on speech the lower complexity costs less; the
// opposite holds only for a steady tone), 4 ms less look-ahead, and the same
// spectral distance from the device's voice with a waveform closer to it.
// Complexity 9 in this mode costs 40 us for no measurable gain.
//
// Mono at 32 kbit/s VBR as the library sets it for the browser's format. FEC
// off: at 0 % expected loss libopus codes no redundancy (the packets are the
// same byte for byte), and CELT-only packets carry none. DTX off: a steady
// packet stream keeps the browser's jitter buffer settled, a LAN needs no
// saving, and at complexity 5 this mode finds no silence to drop anyway.
//
// Packets are 20 ms unless the gateway asks for 10 (SetPacketMsToUse) and
// the browser's format allows them (minptime of 10 or less): each then leaves
// 10 ms sooner, for twice the packets. A peer that says nothing about packet
// times keeps 20 ms, since some decoders take only those, and a packet time
// the peer asks for itself (ptime) wins over both.
struct DeviceVoiceOpusEncoder {
  using Config = AudioEncoderOpusConfig;

  static constexpr int kComplexity = 5;

  // Encoders made from now on use peergate::kShortOpusPacketMs packets where
  // the peer allows them, or peergate::kLongOpusPacketMs; false (and nothing
  // changed) for any other value. Not synchronised: runs on the main thread
  // before the peer-connection factory exists, and creating the factory
  // orders the write before the encoders' reads on the worker thread.
  static bool SetPacketMsToUse(unsigned int ms);

  static absl::optional<AudioEncoderOpusConfig> SdpToConfig(const SdpAudioFormat& audio_format);
  static void AppendSupportedEncoders(std::vector<AudioCodecSpec>* codecs);
  static AudioCodecInfo QueryAudioEncoder(const AudioEncoderOpusConfig& config);
  static std::unique_ptr<AudioEncoder> MakeAudioEncoder(
      const AudioEncoderOpusConfig& config, int payload_type,
      absl::optional<AudioCodecPairId> codec_pair_id = absl::nullopt,
      const FieldTrialsView* field_trials = nullptr);

 private:
  static unsigned int packet_ms_;
};

}  // namespace webrtc

#endif  // AUDIO_BRIDGE_DEVICE_VOICE_OPUS_ENCODER_H_
