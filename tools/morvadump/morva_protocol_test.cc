#include "tools/morvadump/morva_protocol.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tools/morvadump/test_frames.h"

namespace {

using morvadump::testing::Bytes;
using morvadump::testing::audio_datagram;

Bytes counting_frame() {
  Bytes frame(32);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 8);
  return frame;
}

std::string parse(const Bytes& payload, int* result, int size = 32768) {
  std::string text(static_cast<size_t>(size > 0 ? size : 1), '#');
  *result = parsePacket(text.data(), size, payload.data());
  return text.substr(0, text.find('\0'));
}

TEST(ParsePacketTest, RendersTheAudioDatagram) {
  int result = 0;
  EXPECT_EQ(parse(audio_datagram(counting_frame()), &result),
            "audio rsv=0 celt=00081018202830384048505860687078"
            "80889098a0a8b0b8c0c8d0d8e0e8f0f8");
  EXPECT_EQ(result, 1);
  Bytes reserved_set = audio_datagram(Bytes(32, 0));
  reserved_set[4] = 0xab;
  reserved_set[15] = 0x01;
  EXPECT_EQ(parse(reserved_set, &result).substr(0, 34),
            "audio rsv=ab0000000000000000000001");
}

TEST(ParsePacketTest, OtherPayloadsAreNotRecognisedAndLeaveTheTextAlone) {
  for (Bytes header : {Bytes{0x0a, 0x06, 0x06, 0x02}, Bytes{0x01, 0x06, 0x06, 0x0a},
                       Bytes{0, 0, 0, 0}}) {
    Bytes payload = audio_datagram(Bytes(32, 0));
    std::memcpy(payload.data(), header.data(), 4);
    char text[8] = "kept";
    EXPECT_EQ(parsePacket(text, sizeof(text), payload.data()), 0);
    EXPECT_STREQ(text, "kept");
  }
}

TEST(ParsePacketTest, TextIsCutToTheBufferAndAlwaysTerminated) {
  int result = 0;
  EXPECT_EQ(parse(audio_datagram(counting_frame()), &result, 6), "audio");
  EXPECT_EQ(result, 1);
  EXPECT_EQ(parse(audio_datagram(counting_frame()), &result, 1), "");
  EXPECT_EQ(result, 1);
}

TEST(ParsePacketTest, RefusesBadArguments) {
  const Bytes payload = audio_datagram(counting_frame());
  char text[64];
  EXPECT_EQ(parsePacket(nullptr, 64, payload.data()), 0);
  EXPECT_EQ(parsePacket(text, 0, payload.data()), 0);
  EXPECT_EQ(parsePacket(text, -5, payload.data()), 0);
  EXPECT_EQ(parsePacket(text, 64, nullptr), 0);
}

}  // namespace
