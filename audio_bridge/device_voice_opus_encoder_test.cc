/*
 * Checks the packet time from the peer's parameters through to a built encoder. Each case goes
 * through SdpToConfig and then MakeAudioEncoder, so a config that is right but not obeyed also
 * fails. A last test covers formats that must give no config.
 */
#include "audio_bridge/device_voice_opus_encoder.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace webrtc {
namespace {

SdpAudioFormat OpusFormat(std::map<std::string, std::string> parameters) {
  return SdpAudioFormat("opus", 48000, 2, std::move(parameters));
}

TEST(DeviceVoiceOpusEncoderTest, PacketTimeFollowsWhatThePeerAllows) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> parameters;
    int frame_ms;
  };
  // The unreadable and negative values must act like an absent minptime and keep 20 ms, not fail
  // the format.
  const Case cases[] = {
      {"browser offer", {{"minptime", "10"}, {"useinbandfec", "1"}}, 10},
      {"smaller minimum", {{"minptime", "3"}}, 10},
      {"no packet time said", {}, 20},
      {"minimum above 10", {{"minptime", "20"}}, 20},
      {"unreadable minimum", {{"minptime", "ten"}}, 20},
      {"negative minimum", {{"minptime", "-5"}}, 20},
      {"peer's own packet time", {{"minptime", "10"}, {"ptime", "40"}}, 40},
  };
  for (const Case& c : cases) {
    const auto config = DeviceVoiceOpusEncoder::SdpToConfig(OpusFormat(c.parameters));
    ASSERT_TRUE(config) << c.name;
    EXPECT_EQ(config->frame_size_ms, c.frame_ms) << c.name;

    const auto encoder = DeviceVoiceOpusEncoder::MakeAudioEncoder(*config, 111);
    ASSERT_NE(encoder, nullptr) << c.name;
    // The encoder counts in 10 ms blocks: a 40 ms packet is 4, the default 20 ms is 2.
    EXPECT_EQ(encoder->Num10MsFramesInNextPacket(), static_cast<size_t>(c.frame_ms / 10)) << c.name;
  }
}

TEST(DeviceVoiceOpusEncoderTest, OtherFormatsAreNotOpus) {
  EXPECT_FALSE(DeviceVoiceOpusEncoder::SdpToConfig(SdpAudioFormat("G722", 8000, 1)));
  // The name alone is not enough: opus at 8000 Hz is refused too.
  EXPECT_FALSE(DeviceVoiceOpusEncoder::SdpToConfig(SdpAudioFormat("opus", 8000, 2)));
}

}  // namespace
}  // namespace webrtc
