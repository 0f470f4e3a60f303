/*
 * Prints frames into memory and compares the output byte for byte. The fixture sets up one UDP
 * frame with a fixed time zone, time and addresses, so the start of each line is constant and
 * tests vary the decoded text, the kind, the payload or the microseconds. The decoder is replaced
 * by functions that talk to the tests through globals: one holds the text to answer with, the
 * other the bytes the decoder was given.
 */
#include "tools/morvadump/frame_line_writer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "device_link/datagram.h"
#include "tools/morvadump/morva_protocol.h"

namespace morvadump {
namespace {

// The decoder stand-in: answers with whatever text the test sets (nothing
// means "not decoded") and keeps the bytes it was allowed to read.
std::string g_decoded_text;
unsigned char g_seen_payload[kParsePacketReadBytes];

int stand_in_decoder(char* text, int size, const unsigned char* payload) {
  // Recorded before the text is looked at, so the bytes are kept even when the answer is "not
  // decoded".
  std::memcpy(g_seen_payload, payload, sizeof(g_seen_payload));
  if (g_decoded_text.empty()) return 0;
  std::strncpy(text, g_decoded_text.c_str(), static_cast<size_t>(size));
  return 1;
}

// Fills the whole buffer and leaves no terminating zero.
int unterminated_decoder(char* text, int size, const unsigned char*) {
  std::memset(text, 'z', static_cast<size_t>(size));
  return 1;
}

class FrameLineWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // 10:02:03 in a zone two hours ahead of UTC is 08:02:03 UTC.
    setenv("TZ", "XYZ-2", 1);
    tzset();
    // The global outlives each test, so an earlier test's text has to be cleared.
    g_decoded_text.clear();
    device_link::WriteDatagramHead(payload_);
    frame_.kind = FrameKind::kUdp;
    inet_pton(AF_INET, "127.0.0.1", &frame_.source);
    inet_pton(AF_INET, "10.1.2.3", &frame_.destination);
    frame_.udp_length = 56;
    frame_.payload = payload_;
    frame_.payload_length = sizeof(payload_);
  }

  // Runs one Write with the fixture's current frame and time and returns all that it printed.
  std::string Print(bool full_text, PayloadDecoder decoder = stand_in_decoder) {
    char* buffer = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&buffer, &size);
    std::unique_ptr<FrameLineWriter> writer;
    EXPECT_EQ(FrameLineWriter::Create(out, decoder, full_text, &writer), 0);
    EXPECT_EQ(writer->Write(captured_at_, frame_), 0);
    // Closing the stream is what brings `buffer` and `size` up to date, so it must come before
    // they are read. The buffer then belongs to the caller and is freed below.
    std::fclose(out);
    std::string printed(buffer, size);
    std::free(buffer);
    return printed;
  }

  // 1970-01-02 08:02:03 UTC and 45 microseconds.
  timeval captured_at_{86400 + 8 * 3600 + 2 * 60 + 3, 45};
  unsigned char payload_[device_link::kDatagramBytes] = {};
  CapturedFrame frame_;
};

// What the fixture's frame prints before the decoded text: 08:02:03 UTC shifted by two hours, 45
// microseconds, and the UDP length of 56 set in SetUp.
constexpr char kPrefix[] = "10:02:03.45  127.0.0.1 ->10.1.2.3  len 56 ";

TEST_F(FrameLineWriterTest, PrintsTheTextInSixtyFourColumnsOrWhole) {
  const std::string ten = "0123456789";
  // The distinct last four characters show whether a cut falls exactly after column 64.
  const std::string sixty_four = std::string(60, 'a') + "bcde";
  // 64 + 35 + 1 = 100 characters. The final newline is part of the text, so the whole form ends in
  // two newlines while the column form cuts it off.
  const std::string hundred = sixty_four + std::string(35, 'x') + "\n";
  struct Case {
    std::string text;
    bool full_text;
    std::string expected_rest;
  };
  const Case cases[] = {
      {ten, false, std::string(54, ' ') + ten + "\n"},
      {sixty_four, false, sixty_four + "\n"},
      {hundred, false, sixty_four + "\n"},
      {ten, true, ten + "\n"},
      {sixty_four, true, sixty_four + "\n"},
      {hundred, true, hundred + "\n"},
      {"two\nlines", true, "two\nlines\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.size());
    SCOPED_TRACE(c.full_text);
    g_decoded_text = c.text;
    EXPECT_EQ(Print(c.full_text), kPrefix + c.expected_rest);
  }
}

TEST_F(FrameLineWriterTest, UndecodedPayloadEndsTheLineWithUnknownPackage) {
  for (bool full_text : {false, true}) {
    // SetUp left the decoder's text empty, which makes it answer 0.
    EXPECT_EQ(Print(full_text), std::string(kPrefix) + "unknown package!\n");
  }
}

TEST_F(FrameLineWriterTest, MicrosecondsPrintWithoutLeadingZeros) {
  g_decoded_text = "t";
  captured_at_.tv_usec = 999999;
  // 8 characters of time, the dot, 6 digits and a space make 16; with a single digit it is 11.
  EXPECT_EQ(Print(true).substr(0, 16), "10:02:03.999999 ");
  captured_at_.tv_usec = 0;
  EXPECT_EQ(Print(true).substr(0, 11), "10:02:03.0 ");
}

TEST_F(FrameLineWriterTest, FramesWithoutUdpPayloadGetTheirShortLine) {
  // The addresses and payload from SetUp are still in place, so this also shows that the kind
  // alone decides the line.
  frame_.kind = FrameKind::kUnknown;
  EXPECT_EQ(Print(false), "unknown package!\n");
  frame_.kind = FrameKind::kOtherProtocol;
  frame_.ip_protocol = 6;
  EXPECT_EQ(Print(false), " unkown 6\n");
  frame_.ip_protocol = 255;
  EXPECT_EQ(Print(false), " unkown 255\n");
}

TEST_F(FrameLineWriterTest, DecoderSeesAShortPayloadZeroPadded) {
  g_decoded_text = "short";
  std::memset(payload_, 0x5a, sizeof(payload_));
  // The buffer behind the payload is full of 0x5a, so copying past the stated 10 bytes would show
  // up as 0x5a where zero is expected.
  frame_.payload_length = 10;
  Print(false);
  for (size_t i = 0; i < sizeof(g_seen_payload); ++i) {
    EXPECT_EQ(g_seen_payload[i], i < 10 ? 0x5a : 0) << "byte " << i;
  }
  frame_.payload = nullptr;
  frame_.payload_length = 0;
  Print(false);
  EXPECT_EQ(g_seen_payload[0], 0);
}

TEST_F(FrameLineWriterTest, TextFillingTheWholeBufferIsCutBeforeItsEnd) {
  const std::string printed = Print(true, unterminated_decoder);
  // The last of the 32768 bytes is overwritten with the terminator, which leaves 32767 characters
  // to print.
  EXPECT_EQ(printed, kPrefix + std::string(FrameLineWriter::kDecodeTextBytes - 1, 'z') + "\n");
}

TEST(FrameLineWriterCreateTest, RefusesNullArguments) {
  std::unique_ptr<FrameLineWriter> writer;
  EXPECT_EQ(FrameLineWriter::Create(nullptr, stand_in_decoder, false, &writer), -1);
  EXPECT_EQ(FrameLineWriter::Create(stdout, nullptr, false, &writer), -1);
  EXPECT_EQ(FrameLineWriter::Create(stdout, stand_in_decoder, false, nullptr), -1);
  // A refused Create must leave the caller's pointer as it was.
  EXPECT_EQ(writer, nullptr);
}

}  // namespace
}  // namespace morvadump
