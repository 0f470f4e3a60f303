/*
 * Checks how DeviceVoiceOpusEncoder turns a peer's SDP format into an Opus configuration, and what
 * the encoder made from it reports and emits. One test crosses both accepted packet times with a
 * table of peer parameters, another encodes a tone and reads the first byte of the packet, and the
 * last passes formats that must give no configuration. The packet time is a static setting that
 * outlives a test, so a test whose result depends on it sets it first.
 */
#include "audio_bridge/device_voice_opus_encoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "rtc_base/buffer.h"

namespace webrtc {
namespace {

SdpAudioFormat OpusFormat(std::map<std::string, std::string> parameters) {
  return SdpAudioFormat("opus", 48000, 2, std::move(parameters));
}

TEST(DeviceVoiceOpusEncoderTest, PacketTimeFollowsTheSettingAndWhatThePeerAllows) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> parameters;
    int frame_ms_at_10;  // with SetPacketMsToUse(10)
    int frame_ms_at_20;
  };
  // Packets of 10 ms need three things at once: the setting at 10, a readable minptime from 0 to
  // 10, and no ptime. A minimum of 3 still gives 10, since minptime is a lower bound and not a
  // request.
  const Case cases[] = {
      {"browser offer", {{"minptime", "10"}, {"useinbandfec", "1"}}, 10, 20},
      {"smaller minimum", {{"minptime", "3"}}, 10, 20},
      {"no packet time said", {}, 20, 20},
      {"minimum above 10", {{"minptime", "20"}}, 20, 20},
      {"unreadable minimum", {{"minptime", "ten"}}, 20, 20},
      {"negative minimum", {{"minptime", "-5"}}, 20, 20},
      // Read as strictly as the gateway reads its own numbers.
      {"minimum after a blank", {{"minptime", " 10"}}, 20, 20},
      {"minimum with a plus", {{"minptime", "+10"}}, 20, 20},
      {"minimum with a NUL after it", {{"minptime", std::string("10\0x", 4)}}, 20, 20},
      {"peer's own packet time", {{"minptime", "10"}, {"ptime", "40"}}, 40, 40},
  };
  for (const unsigned int setting : {10u, 20u}) {
    ASSERT_TRUE(DeviceVoiceOpusEncoder::SetPacketMsToUse(setting));
    // A packet time the browser could not be sent leaves the setting as it was.
    EXPECT_FALSE(DeviceVoiceOpusEncoder::SetPacketMsToUse(15));
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(setting) + " ms");
      const int frame_ms = setting == 10 ? c.frame_ms_at_10 : c.frame_ms_at_20;
      const auto config = DeviceVoiceOpusEncoder::SdpToConfig(OpusFormat(c.parameters));
      ASSERT_TRUE(config);
      EXPECT_EQ(config->frame_size_ms, frame_ms);

      const auto encoder = DeviceVoiceOpusEncoder::MakeAudioEncoder(*config, 111);
      ASSERT_NE(encoder, nullptr);
      // The encoder has to agree with its configuration: 40 ms must come out as four 10 ms frames,
      // 20 ms as two.
      EXPECT_EQ(encoder->Num10MsFramesInNextPacket(), static_cast<size_t>(frame_ms / 10));
    }
  }
}

// What the gateway sends a browser: mono, 32 kbit/s, complexity 5, no FEC or
// DTX, in CELT-only packets, from an encoder that says it does not adapt to
// the network (so that the engine asks for no congestion feedback).
TEST(DeviceVoiceOpusEncoderTest, BrowserGetsMonoCeltOnlyPackets) {
  ASSERT_TRUE(DeviceVoiceOpusEncoder::SetPacketMsToUse(10));
  const auto config =
      DeviceVoiceOpusEncoder::SdpToConfig(OpusFormat({{"minptime", "10"}, {"useinbandfec", "1"}}));
  ASSERT_TRUE(config);
  // The format's two channels are fixed for Opus in SDP; with no stereo parameter the encoder
  // still gets one.
  EXPECT_EQ(config->num_channels, 1u);
  EXPECT_EQ(config->bitrate_bps, 32000);
  EXPECT_EQ(config->complexity, DeviceVoiceOpusEncoder::kComplexity);
  EXPECT_FALSE(config->fec_enabled);
  EXPECT_FALSE(config->dtx_enabled);
  EXPECT_FALSE(config->cbr_enabled);
  EXPECT_FALSE(DeviceVoiceOpusEncoder::QueryAudioEncoder(*config).supports_network_adaption);
  std::vector<AudioCodecSpec> codecs;
  DeviceVoiceOpusEncoder::AppendSupportedEncoders(&codecs);
  ASSERT_FALSE(codecs.empty());
  for (const AudioCodecSpec& codec : codecs) {
    EXPECT_FALSE(codec.info.supports_network_adaption) << codec.format.name;
  }

  const auto encoder = DeviceVoiceOpusEncoder::MakeAudioEncoder(*config, 111);
  ASSERT_NE(encoder, nullptr);
  EXPECT_EQ(encoder->NumChannels(), 1u);
  EXPECT_EQ(encoder->GetTargetBitrate(), 32000);
  // 480 samples are 10 ms at 48000 Hz, exactly one packet at the setting above. With 20 ms packets
  // the first Encode would only buffer them and return 0 bytes.
  std::vector<int16_t> tone(480);
  for (size_t i = 0; i < tone.size(); ++i) {
    tone[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * i / 48000.0));
  }
  rtc::Buffer packet;
  ASSERT_GT(encoder->Encode(0, tone, &packet).encoded_bytes, 0u);
  // TOC configurations 16 to 31 are CELT-only.
  EXPECT_GE(packet[0] >> 3, 16);
}

// Opus is always written as 48000 Hz with two channels in SDP, so the right name with a rate of
// 8000 is refused too.
TEST(DeviceVoiceOpusEncoderTest, OtherFormatsAreNotOpus) {
  EXPECT_FALSE(DeviceVoiceOpusEncoder::SdpToConfig(SdpAudioFormat("G722", 8000, 1)));
  EXPECT_FALSE(DeviceVoiceOpusEncoder::SdpToConfig(SdpAudioFormat("opus", 8000, 2)));
}

}  // namespace
}  // namespace webrtc
