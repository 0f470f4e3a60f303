#ifndef AUDIO_BRIDGE_LOW_DELAY_OPUS_ENCODER_H_
#define AUDIO_BRIDGE_LOW_DELAY_OPUS_ENCODER_H_

#include <opus/opus.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "absl/types/optional.h"
#include "api/audio_codecs/audio_encoder.h"
#include "api/audio_codecs/opus/audio_encoder_opus_config.h"
#include "api/units/time_delta.h"

namespace webrtc {

// Opus in its restricted-low-delay mode (OPUS_APPLICATION_RESTRICTED_LOWDELAY):
// CELT only, 2.5 ms of look-ahead. The library's own Opus encoder offers only
// the VOIP and audio modes, which add SILK or hybrid coding and 4 ms more
// look-ahead; this one drives libopus directly.
//
// Takes from the configuration its frame length, channels, bit rate (VBR
// unless it says CBR), complexity and the peer's highest playback rate; FEC
// and DTX have nothing to do in this mode at the settings the gateway uses
// (DeviceVoiceOpusEncoder says why) and stay off. The bit rate stays what the
// configuration says: the link is a LAN and the voice a fixed-rate stream.
class LowDelayOpusEncoder final : public AudioEncoder {
 public:
  static constexpr int kSampleRateHz = 48000;

  // Null when libopus refuses the configuration.
  static std::unique_ptr<LowDelayOpusEncoder> Create(const AudioEncoderOpusConfig& config,
                                                     int payload_type);
  ~LowDelayOpusEncoder() override;

  int SampleRateHz() const override { return kSampleRateHz; }
  size_t NumChannels() const override { return channels_; }
  size_t Num10MsFramesInNextPacket() const override { return blocks_per_packet_; }
  size_t Max10MsFramesInAPacket() const override { return blocks_per_packet_; }
  int GetTargetBitrate() const override { return bitrate_bps_; }
  void Reset() override;
  absl::optional<std::pair<TimeDelta, TimeDelta>> GetFrameLengthRange() const override;

 protected:
  EncodedInfo EncodeImpl(uint32_t rtp_timestamp, rtc::ArrayView<const int16_t> audio,
                         rtc::Buffer* encoded) override;

 private:
  struct OpusEncoderDeleter {
    void operator()(OpusEncoder* encoder) const { opus_encoder_destroy(encoder); }
  };

  LowDelayOpusEncoder(std::unique_ptr<OpusEncoder, OpusEncoderDeleter> encoder,
                      const AudioEncoderOpusConfig& config, int payload_type);

  std::unique_ptr<OpusEncoder, OpusEncoderDeleter> encoder_;
  const size_t channels_;
  const size_t blocks_per_packet_;
  const int bitrate_bps_;
  const int payload_type_;
  // The packet's 10 ms blocks so far, and the RTP time of its first.
  std::vector<int16_t> pending_;
  uint32_t first_timestamp_ = 0;
  // A failing encode fails again each packet: it is logged once.
  bool encode_failure_logged_ = false;
};

}  // namespace webrtc

#endif  // AUDIO_BRIDGE_LOW_DELAY_OPUS_ENCODER_H_
