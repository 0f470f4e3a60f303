/*
 * Checks parsePacket from outside, through its text and return value. The test bodies build
 * payloads with audio_datagram around either stored stream frames or made-up bytes, and most go
 * through parse, which supplies the buffer and cuts the result at the terminating zero. The cases
 * cover the rendered fields, the refusal of foreign headers and bad arguments, and the cutting of
 * long text.
 */
#include "tools/morvadump/morva_protocol.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "device_link/link_format.h"
#include "tools/morvadump/testing/test_frames.h"

namespace {

using device_link::kCeltFrameBytes;
using morvadump::testing::audio_datagram;
using morvadump::testing::Bytes;

Bytes counting_frame() {
  Bytes frame(kCeltFrameBytes);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 8);
  return frame;
}

// Frame k of a stream made by the original encoder.
Bytes reference_frame(const std::string& stream, int k) {
  std::ifstream in(std::string(PEERGATE_TESTDATA_DIR) + "/celt081/streams/" + stream,
                   std::ios::binary);
  Bytes frame(kCeltFrameBytes);
  // The stream is read as frames of equal size laid back to back, so frame k starts at k *
  // kCeltFrameBytes. A failed open, a failed seek and a short read all leave the stream not good,
  // so the one check after the read covers them.
  in.seekg(kCeltFrameBytes * k);
  in.read(reinterpret_cast<char*>(frame.data()), kCeltFrameBytes);
  EXPECT_TRUE(in.good()) << stream << " frame " << k;
  return frame;
}

std::string hex(const Bytes& bytes) {
  std::string text;
  char pair[3];
  for (uint8_t byte : bytes) {
    std::snprintf(pair, sizeof(pair), "%02x", byte);
    text += pair;
  }
  return text;
}

std::string parse(const Bytes& payload, int* result, int size = 32768) {
  // The '#' filling exposes a missing terminating zero: find would give npos, and the returned
  // text would then include the filling.
  std::string text(static_cast<size_t>(size > 0 ? size : 1), '#');
  *result = parsePacket(text.data(), size, payload.data());
  return text.substr(0, text.find('\0'));
}

TEST(ParsePacketTest, RendersTheSideInformationOfReferenceFrames) {
  // The expected fields are those the original decoder traced for the frames.
  struct Case {
    int frame;
    std::string side_info;
  };
  // Between them the frames show each optional group of fields: shift, time and the weights come
  // only with transient=1, pitch_index and gain_id only with pitch=1, and frame 0 has neither.
  const Case cases[] = {
      {0, "intra=1 pitch=0 transient=0 fold=1 qi=-11,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0"},
      {1,
       "intra=1 pitch=0 transient=1 fold=1 shift=3 time=165 weight_shift=0 weight_pos=0 "
       "qi=-2,0,1,0,-3,0,0,0,0,1,0,1,1,-1,1,0,0,-1,0,-4,0"},
      {8,
       "intra=0 pitch=1 transient=0 fold=1 pitch_index=26 gain_id=9 "
       "qi=0,0,1,1,-1,1,1,0,-1,1,0,0,0,-1,0,-1,1,0,0,-2,-1"},
      {15,
       "intra=1 pitch=0 transient=1 fold=1 shift=0 time=0 weight_shift=1 weight_pos=0 "
       "qi=-1,1,1,1,0,0,0,1,1,1,-1,0,0,1,0,-1,0,0,-1,-8,0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame);
    const Bytes frame = reference_frame("speech.b.bit", c.frame);
    int result = 0;
    EXPECT_EQ(parse(audio_datagram(frame), &result),
              "audio rsv=0 " + c.side_info + " frame=" + hex(frame));
    EXPECT_EQ(result, 1);
  }
}

TEST(ParsePacketTest, ShowsReservedBytesOnlyWhenSet) {
  Bytes datagram = audio_datagram(counting_frame());
  datagram[device_link::kReservedOffset] = 0xab;
  // The last reserved byte, just before the frame. With the first one set too, the test pins both
  // ends of the range that is shown.
  datagram[device_link::kCeltFrameOffset - 1] = 0x01;
  int result = 0;
  // 35 characters are 10 for "audio rsv=", 24 hex digits for 12 bytes, and the space after them.
  EXPECT_EQ(parse(datagram, &result).substr(0, 35), "audio rsv=ab0000000000000000000001 ");
  EXPECT_EQ(result, 1);
}

TEST(ParsePacketTest, OtherPayloadsAreNotRecognisedAndLeaveTheTextAlone) {
  const Bytes link_header(std::begin(device_link::kDatagramHeader),
                          std::end(device_link::kDatagramHeader));
  // Differs from the real header only at its end, so a comparison that stops one byte early would
  // accept it.
  Bytes last_byte_off = link_header;
  last_byte_off.back() += 1;
  const Bytes reversed(link_header.rbegin(), link_header.rend());
  for (const Bytes& header : {last_byte_off, reversed, Bytes(link_header.size(), 0)}) {
    Bytes payload = audio_datagram(Bytes(kCeltFrameBytes, 0));
    std::memcpy(payload.data(), header.data(), header.size());
    char text[8] = "kept";
    EXPECT_EQ(parsePacket(text, sizeof(text), payload.data()), 0);
    EXPECT_STREQ(text, "kept");
  }
}

TEST(ParsePacketTest, TextIsCutToTheBufferAndAlwaysTerminated) {
  int result = 0;
  // Size 6 leaves room for five characters and the zero; a cut text still counts as decoded.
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
