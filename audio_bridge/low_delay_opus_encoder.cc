/*
 * Turns 48 kHz PCM into Opus packets by calling libopus directly. Create checks the configuration
 * and sets up the codec before an object exists, so a constructed encoder always holds a
 * configured one. EncodeImpl then gathers the caller's blocks in pending_ and encodes once a whole
 * packet is there. Reset drops the gathered audio and the codec's history together.
 */
#include "audio_bridge/low_delay_opus_encoder.h"

#include "audio_bridge/log_lines.h"
#include "rtc_base/logging.h"

namespace webrtc {
namespace {

// libopus's advice for a buffer that holds any packet.
constexpr size_t kMaxPacketBytes = 4000;
// Blocks last 10 ms, so one holds 48000 / 100 = 480 samples per channel.
constexpr int kBlocksPerSecond = 100;

// The widest band the peer can play (its maxplaybackrate).
int BandwidthFor(int max_playback_rate_hz) {
  // Each limit is inclusive: 16000 Hz gives wideband, 16001 Hz already superwideband.
  if (max_playback_rate_hz <= 8000) return OPUS_BANDWIDTH_NARROWBAND;
  if (max_playback_rate_hz <= 12000) return OPUS_BANDWIDTH_MEDIUMBAND;
  if (max_playback_rate_hz <= 16000) return OPUS_BANDWIDTH_WIDEBAND;
  if (max_playback_rate_hz <= 24000) return OPUS_BANDWIDTH_SUPERWIDEBAND;
  return OPUS_BANDWIDTH_FULLBAND;
}

}  // namespace

std::unique_ptr<LowDelayOpusEncoder> LowDelayOpusEncoder::Create(
    const AudioEncoderOpusConfig& config, int payload_type) {
  // The bit rate is dereferenced below and in the constructor, so it must be present. A length
  // such as 25 ms would be cut to two blocks by the division by 10.
  if (!config.IsOk() || !config.bitrate_bps || config.frame_size_ms % 10 != 0 ||
      config.num_channels > 2) {
    return nullptr;
  }
  int error = OPUS_OK;
  std::unique_ptr<OpusEncoder, OpusEncoderDeleter> encoder(
      opus_encoder_create(kSampleRateHz, static_cast<int>(config.num_channels),
                          OPUS_APPLICATION_RESTRICTED_LOWDELAY, &error));
  if (error != OPUS_OK) {
    return nullptr;
  }
  // Every setting is applied before any result is looked at; one refusal discards the encoder,
  // which its unique_ptr destroys.
  const int results[] = {
      opus_encoder_ctl(encoder.get(), OPUS_SET_BITRATE(*config.bitrate_bps)),
      opus_encoder_ctl(encoder.get(), OPUS_SET_VBR(config.cbr_enabled ? 0 : 1)),
      opus_encoder_ctl(encoder.get(), OPUS_SET_COMPLEXITY(config.complexity)),
      opus_encoder_ctl(encoder.get(),
                       OPUS_SET_MAX_BANDWIDTH(BandwidthFor(config.max_playback_rate_hz))),
      opus_encoder_ctl(encoder.get(), OPUS_SET_INBAND_FEC(0)),
      opus_encoder_ctl(encoder.get(), OPUS_SET_DTX(0)),
  };
  for (const int result : results) {
    if (result != OPUS_OK) {
      return nullptr;
    }
  }
  return std::unique_ptr<LowDelayOpusEncoder>(
      new LowDelayOpusEncoder(std::move(encoder), config, payload_type));
}

LowDelayOpusEncoder::LowDelayOpusEncoder(std::unique_ptr<OpusEncoder, OpusEncoderDeleter> encoder,
                                         const AudioEncoderOpusConfig& config, int payload_type)
    : encoder_(std::move(encoder)),
      channels_(config.num_channels),
      blocks_per_packet_(static_cast<size_t>(config.frame_size_ms / 10)),
      bitrate_bps_(*config.bitrate_bps),
      payload_type_(payload_type) {
  // For 20 ms mono this is 2 * 1 * 48000 / 100 = 960 samples. Clearing keeps the capacity, so
  // gathering 10 ms blocks does not reallocate.
  pending_.reserve(blocks_per_packet_ * channels_ * kSampleRateHz / kBlocksPerSecond);
}

LowDelayOpusEncoder::~LowDelayOpusEncoder() = default;

void LowDelayOpusEncoder::Reset() {
  pending_.clear();
  opus_encoder_ctl(encoder_.get(), OPUS_RESET_STATE);
}

absl::optional<std::pair<TimeDelta, TimeDelta>> LowDelayOpusEncoder::GetFrameLengthRange() const {
  // The packet length is fixed, so the shortest and longest are the same.
  const TimeDelta frame = TimeDelta::Millis(10 * static_cast<int64_t>(blocks_per_packet_));
  return std::make_pair(frame, frame);
}

AudioEncoder::EncodedInfo LowDelayOpusEncoder::EncodeImpl(uint32_t rtp_timestamp,
                                                          rtc::ArrayView<const int16_t> audio,
                                                          rtc::Buffer* encoded) {
  if (pending_.empty()) {
    first_timestamp_ = rtp_timestamp;
  }
  pending_.insert(pending_.end(), audio.begin(), audio.end());
  EncodedInfo info;
  const size_t samples_per_channel = pending_.size() / channels_;
  // With 20 ms packets the first block gives 480 < 960, and the zero encoded_bytes returned says
  // that no packet is ready.
  if (samples_per_channel < blocks_per_packet_ * kSampleRateHz / kBlocksPerSecond) {
    return info;
  }
  // AppendData offers this much room after what the buffer holds and keeps only as many bytes as
  // the lambda returns.
  info.encoded_bytes = encoded->AppendData(kMaxPacketBytes, [&](rtc::ArrayView<uint8_t> out) {
    const opus_int32 bytes =
        opus_encode(encoder_.get(), pending_.data(), static_cast<int>(samples_per_channel),
                    out.data(), static_cast<opus_int32>(out.size()));
    if (bytes < 0) {
      if (!encode_failure_logged_) {
        RTC_LOG(LS_ERROR) << log_lines::kOpusEncodeFailed << opus_strerror(bytes);
        encode_failure_logged_ = true;
      }
      return size_t{0};
    }
    return static_cast<size_t>(bytes);
  });
  // Cleared after a failed encode too: that audio is lost, and the next block starts a new packet
  // with its own timestamp.
  pending_.clear();
  info.encoded_timestamp = first_timestamp_;
  info.payload_type = payload_type_;
  // Without DTX every packet has bytes; none means libopus failed, and an
  // empty packet would tell the browser nothing.
  info.speech = info.encoded_bytes > 0;
  info.encoder_type = CodecType::kOpus;
  return info;
}

}  // namespace webrtc
