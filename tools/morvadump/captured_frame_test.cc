/*
 * Feeds hand-built frames to the header parser and checks the kind, addresses and payload bounds
 * it reports. Helpers build an IPv4 packet from a datagram description and wrap it in a link
 * header; the tests then cut or alter the bytes. Many of the cuts stop one byte short of what the
 * parser needs, to pin its length checks to the exact limit.
 */
#include "tools/morvadump/captured_frame.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <pcap/dlt.h>

#include <string>

#include "device_link/link_format.h"
#include "tools/morvadump/testing/test_frames.h"

namespace morvadump {
namespace {

using testing::Bytes;
using testing::ipv4_packet;
using testing::Ipv4Datagram;
using testing::link_frame;

constexpr uint16_t kIpv4 = 0x0800;
constexpr int kLinkTypes[] = {DLT_EN10MB, DLT_LINUX_SLL, DLT_LINUX_SLL2};

// The text starts out empty, so a failed conversion compares as an empty string and not as stray
// bytes.
std::string dotted(in_addr address) {
  char text[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &address, text, sizeof(text));
  return text;
}

// For frames that must be accepted as input, whatever their kind: it expects a return of 0. The
// result's payload points into `frame`, so the caller has to keep that vector alive while using
// it.
CapturedFrame read_frame(int link_type, const Bytes& frame) {
  // An empty vector may have no storage; the capture never hands a null frame.
  static const uint8_t kNoBytes = 0;
  CapturedFrame result;
  EXPECT_EQ(read_captured_frame(link_type, frame.empty() ? &kNoBytes : frame.data(), frame.size(),
                                &result),
            0);
  return result;
}

TEST(CapturedFrameTest, FindsTheUdpDatagramBehindEveryLinkHeader) {
  Ipv4Datagram datagram;
  datagram.payload = {1, 2, 3, 4, 5};
  for (int link_type : kLinkTypes) {
    SCOPED_TRACE(link_type);
    const Bytes packet = ipv4_packet(datagram);
    const Bytes frame = link_frame(link_type, kIpv4, packet);
    const CapturedFrame result = read_frame(link_type, frame);
    ASSERT_EQ(result.kind, FrameKind::kUdp);
    EXPECT_EQ(dotted(result.source), "192.0.2.7");
    EXPECT_EQ(dotted(result.destination), "192.0.2.9");
    // 8 bytes of UDP header plus the 5 of payload.
    EXPECT_EQ(result.udp_length, 13);
    // Comparing pointers shows that the payload is a view of the frame itself and starts exactly
    // five bytes before its end.
    EXPECT_EQ(result.payload, frame.data() + frame.size() - 5);
    EXPECT_EQ(result.payload_length, 5u);
  }
}

TEST(CapturedFrameTest, ReadsTheUdpHeaderAfterIpv4Options) {
  Ipv4Datagram datagram;
  // Eight option bytes are two more 32-bit words, so the IPv4 header grows from 20 to 28 bytes and
  // the UDP header moves with it.
  datagram.options = {0x94, 0x04, 0x00, 0x00, 0x01, 0x01, 0x01, 0x00};
  datagram.payload = {0xaa, 0xbb};
  const Bytes frame = link_frame(DLT_EN10MB, kIpv4, ipv4_packet(datagram));
  const CapturedFrame result = read_frame(DLT_EN10MB, frame);
  ASSERT_EQ(result.kind, FrameKind::kUdp);
  EXPECT_EQ(result.udp_length, 10);
  EXPECT_EQ(result.payload, frame.data() + 14 + 28 + 8);
  EXPECT_EQ(result.payload_length, 2u);
}

// The payload is 40 bytes throughout. A udp_length of 0 leaves the true length to the packet
// helper. Declaring 8 + 30 turns the last 10 bytes into padding, and dropping 15 captured bytes
// leaves 25. A declared length of 3 gives an empty payload, yet the frame still counts as UDP.
TEST(CapturedFrameTest, PayloadEndsAtTheUdpLengthOrTheCaptureWhicheverIsFirst) {
  Ipv4Datagram datagram;
  datagram.payload = Bytes(40, 0x11);
  struct Case {
    const char* name;
    uint16_t udp_length;
    size_t captured_cut;  // bytes dropped from the end of the frame
    size_t expected_payload;
  };
  const Case cases[] = {
      {"as sent", 0, 0, 40},
      {"link padding after the datagram", 8 + 30, 0, 30},
      {"cut by the snapshot length", 0, 15, 25},
      {"udp length below its own header", 3, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    datagram.udp_length = c.udp_length;
    Bytes frame = link_frame(DLT_EN10MB, kIpv4, ipv4_packet(datagram));
    frame.resize(frame.size() - c.captured_cut);
    const CapturedFrame result = read_frame(DLT_EN10MB, frame);
    ASSERT_EQ(result.kind, FrameKind::kUdp);
    EXPECT_EQ(result.payload_length, c.expected_payload);
  }
}

TEST(CapturedFrameTest, OtherProtocolsAreNamedByNumber) {
  Ipv4Datagram datagram;
  // ICMP, TCP and the largest value the one-byte field can hold.
  for (uint8_t protocol : {1, 6, 255}) {
    datagram.protocol = protocol;
    const CapturedFrame result =
        read_frame(DLT_LINUX_SLL, link_frame(DLT_LINUX_SLL, kIpv4, ipv4_packet(datagram)));
    EXPECT_EQ(result.kind, FrameKind::kOtherProtocol);
    EXPECT_EQ(result.ip_protocol, protocol);
  }
}

TEST(CapturedFrameTest, FramesThatDoNotReachAUdpPayloadAreUnknown) {
  Ipv4Datagram datagram;
  datagram.payload = {1, 2, 3};
  const Bytes ethernet = link_frame(DLT_EN10MB, kIpv4, ipv4_packet(datagram));
  Bytes short_ihl = ethernet;
  // Byte 14 is the first of the IPv4 header, right after the Ethernet header. 0x44 keeps version 4
  // but declares 4 words, 16 bytes.
  short_ihl[14] = 0x44;
  Ipv4Datagram with_options = datagram;
  with_options.options = Bytes(8, 1);
  with_options.payload.clear();
  Bytes options_cut = link_frame(DLT_EN10MB, kIpv4, ipv4_packet(with_options));
  // Leaves 7 of the 8 UDP header bytes behind a 28-byte IPv4 header. A parser that assumed 20
  // bytes would find enough data here and accept the frame.
  options_cut.resize(14 + 28 + 7);
  struct Case {
    const char* name;
    Bytes frame;
  };
  // The protocol byte is at offset 9 of the IPv4 header, so 9 bytes of it stop just before that
  // byte. IPv6 and ARP are turned away by their EtherType.
  const Case cases[] = {
      {"empty", {}},
      {"half an Ethernet header", Bytes(ethernet.begin(), ethernet.begin() + 13)},
      {"IPv6", link_frame(DLT_EN10MB, 0x86dd,
                          testing::ipv6_udp_packet(device_link::kDefaultAudioPort, {1, 2}))},
      {"ARP", link_frame(DLT_EN10MB, 0x0806, Bytes(28, 0))},
      {"no protocol byte", Bytes(ethernet.begin(), ethernet.begin() + 14 + 9)},
      {"UDP header cut", Bytes(ethernet.begin(), ethernet.begin() + 14 + 20 + 7)},
      {"header length below 20", short_ihl},
      {"UDP header cut after options", options_cut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_frame(DLT_EN10MB, c.frame).kind, FrameKind::kUnknown);
  }
  // This link header holds its EtherType in the first two bytes, so 19 of its 20 bytes already say
  // IPv4 and only the length check can reject the frame.
  const Bytes cooked = link_frame(DLT_LINUX_SLL2, kIpv4, ipv4_packet(datagram));
  EXPECT_EQ(read_frame(DLT_LINUX_SLL2, Bytes(cooked.begin(), cooked.begin() + 19)).kind,
            FrameKind::kUnknown);
}

TEST(CapturedFrameTest, RefusesBadArgumentsAndOtherLinkTypes) {
  const Bytes frame = link_frame(DLT_EN10MB, kIpv4, ipv4_packet(Ipv4Datagram()));
  CapturedFrame result;
  // A marker value: it must survive the refused calls, which shows that they leave the result
  // alone.
  result.udp_length = 77;
  EXPECT_EQ(read_captured_frame(DLT_RAW, frame.data(), frame.size(), &result), -1);
  EXPECT_EQ(read_captured_frame(DLT_NULL, frame.data(), frame.size(), &result), -1);
  EXPECT_EQ(result.udp_length, 77);
  EXPECT_EQ(read_captured_frame(DLT_EN10MB, nullptr, 0, &result), -1);
  EXPECT_EQ(read_captured_frame(DLT_EN10MB, frame.data(), frame.size(), nullptr), -1);
  EXPECT_TRUE(is_supported_link_type(DLT_LINUX_SLL2));
  EXPECT_FALSE(is_supported_link_type(DLT_IEEE802_11));
}

}  // namespace
}  // namespace morvadump
