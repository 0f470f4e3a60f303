/*
 * Runs the encoder through its public interface and checks its packets with libopus itself.
 * Recorded speech goes in block by block, and the decoded packets are compared with the input
 * sample by sample. Smaller cases use constant blocks to check that a reset forgets gathered
 * audio, that stereo works and that unusable configurations are refused.
 */
#include "audio_bridge/low_delay_opus_encoder.h"

#include <gtest/gtest.h>
#include <opus/opus.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "rtc_base/buffer.h"

namespace webrtc {
namespace {

constexpr size_t kBlock = 480;  // 10 ms at 48 kHz
// OPUS_APPLICATION_RESTRICTED_LOWDELAY's look-ahead: 2.5 ms.
constexpr size_t kLookAhead = 120;

// A file that cannot be opened gives an empty vector, which the length check in the speech test
// catches.
std::vector<int16_t> Speech() {
  std::ifstream file(std::string(PEERGATE_TESTDATA_DIR) + "/celt081/input/speech.s16",
                     std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(file), {}};
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

AudioEncoderOpusConfig Config(int frame_ms) {
  AudioEncoderOpusConfig config;
  config.frame_size_ms = frame_ms;
  config.num_channels = 1;
  config.bitrate_bps = 32000;
  config.complexity = 5;
  return config;
}

struct Packet {
  std::vector<uint8_t> bytes;
  uint32_t timestamp;
};

// Every packet of `pcm` fed in 10 ms blocks from RTP time `timestamp` on.
std::vector<Packet> EncodeAll(AudioEncoder& encoder, const std::vector<int16_t>& pcm,
                              uint32_t timestamp) {
  std::vector<Packet> packets;
  rtc::Buffer buffer;
  // RTP time advances by 480 a block, one tick per sample at 48 kHz. A tail shorter than a block
  // is not fed.
  for (size_t at = 0; at + kBlock <= pcm.size(); at += kBlock, timestamp += kBlock) {
    // The encoder appends, so without this each packet would carry the bytes of those before it.
    buffer.Clear();
    const AudioEncoder::EncodedInfo info =
        encoder.Encode(timestamp, rtc::ArrayView<const int16_t>(&pcm[at], kBlock), &buffer);
    // No bytes means the packet is still being gathered: at 20 ms only every second block yields
    // one.
    if (info.encoded_bytes > 0) {
      EXPECT_EQ(info.payload_type, 111);
      EXPECT_EQ(info.encoder_type, AudioEncoder::CodecType::kOpus);
      packets.push_back(
          {std::vector<uint8_t>(buffer.begin(), buffer.end()), info.encoded_timestamp});
    }
  }
  return packets;
}

TEST(LowDelayOpusEncoderTest, PacketsAreCeltOnlyAndDecodeToTheSpeech) {
  const std::vector<int16_t> speech = Speech();
  ASSERT_GT(speech.size(), 100 * kBlock);
  // At 10 ms each block is a packet of its own; 20 ms also exercises the gathering of two.
  for (const int frame_ms : {10, 20}) {
    SCOPED_TRACE(frame_ms);
    const auto encoder = LowDelayOpusEncoder::Create(Config(frame_ms), 111);
    ASSERT_NE(encoder, nullptr);
    const size_t blocks = static_cast<size_t>(frame_ms / 10);
    EXPECT_EQ(encoder->Num10MsFramesInNextPacket(), blocks);
    EXPECT_EQ(encoder->GetFrameLengthRange()->first.ms(), frame_ms);

    const std::vector<Packet> packets = EncodeAll(*encoder, speech, 1000);
    // The division drops an unfinished last packet: 48500 samples make 101 blocks, and so 50
    // packets of 20 ms.
    ASSERT_EQ(packets.size(), speech.size() / (kBlock * blocks));
    OpusDecoder* decoder = opus_decoder_create(48000, 1, nullptr);
    std::vector<int16_t> decoded;
    std::vector<int16_t> chunk(kBlock * blocks);
    for (size_t k = 0; k < packets.size(); ++k) {
      const Packet& packet = packets[k];
      // TOC configurations 16 to 31 are CELT-only.
      ASSERT_GE(packet.bytes[0] >> 3, 16) << "packet " << k;
      // The timestamp is that of the packet's first block: at 20 ms, packet 3 has 1000 + 3 * 960 =
      // 3880.
      EXPECT_EQ(packet.timestamp, 1000 + k * kBlock * blocks);
      ASSERT_EQ(opus_decode(decoder, packet.bytes.data(), static_cast<int>(packet.bytes.size()),
                            chunk.data(), static_cast<int>(chunk.size()), 0),
                static_cast<int>(chunk.size()));
      decoded.insert(decoded.end(), chunk.begin(), chunk.end());
    }
    opus_decoder_destroy(decoder);

    // The coder keeps the waveform: about 16 dB SNR on this speech at
    // 32 kbit/s; a wrong look-ahead, a lost block or a swapped packet falls
    // far below the bound.
    double signal = 0, noise = 0;
    // The decoded speech comes out 120 samples late, so decoded[120] is compared with speech[0].
    for (size_t i = 0; i + kLookAhead < decoded.size(); ++i) {
      const double error = decoded[i + kLookAhead] - speech[i];
      signal += static_cast<double>(speech[i]) * speech[i];
      noise += error * error;
    }
    // 12 dB is a signal power about 16 times the noise, some 4 dB under what the coder reaches.
    EXPECT_GT(10 * std::log10(signal / noise), 12.0);
  }
}

TEST(LowDelayOpusEncoderTest, ResetDropsTheUnfinishedPacket) {
  const auto encoder = LowDelayOpusEncoder::Create(Config(20), 111);
  ASSERT_NE(encoder, nullptr);
  const std::vector<int16_t> block(kBlock, 1000);
  rtc::Buffer buffer;
  EXPECT_EQ(encoder->Encode(0, block, &buffer).encoded_bytes, 0u);
  encoder->Reset();
  // Had the reset kept the block from time 0, this one would complete a packet and bytes would
  // come out.
  EXPECT_EQ(encoder->Encode(5000, block, &buffer).encoded_bytes, 0u);
  const AudioEncoder::EncodedInfo info = encoder->Encode(5480, block, &buffer);
  EXPECT_GT(info.encoded_bytes, 0u);
  // The packet starts at the first block after the reset, not at 0 nor at the block that completed
  // it.
  EXPECT_EQ(info.encoded_timestamp, 5000u);
}

TEST(LowDelayOpusEncoderTest, StereoAndRefusedConfigurations) {
  AudioEncoderOpusConfig stereo = Config(10);
  stereo.num_channels = 2;
  const auto encoder = LowDelayOpusEncoder::Create(stereo, 111);
  ASSERT_NE(encoder, nullptr);
  EXPECT_EQ(encoder->NumChannels(), 2u);
  rtc::Buffer buffer;
  // The 960 interleaved samples are 480 a channel, exactly one 10 ms packet, so the first call
  // already gives bytes.
  EXPECT_GT(encoder->Encode(0, std::vector<int16_t>(2 * kBlock, 1000), &buffer).encoded_bytes, 0u);
  EXPECT_EQ(opus_packet_get_nb_channels(buffer.data()), 2);

  AudioEncoderOpusConfig odd_frame = Config(10);
  // 25 ms is not a whole number of 10 ms blocks.
  odd_frame.frame_size_ms = 25;
  EXPECT_EQ(LowDelayOpusEncoder::Create(odd_frame, 111), nullptr);
  AudioEncoderOpusConfig no_bitrate = Config(10);
  // The bit rate is optional in the configuration, but this encoder has no default to put in its
  // place.
  no_bitrate.bitrate_bps = absl::nullopt;
  EXPECT_EQ(LowDelayOpusEncoder::Create(no_bitrate, 111), nullptr);
}

}  // namespace
}  // namespace webrtc
