/*
 * Pins the datagram's bytes as sent and the length rule on receipt, including the null arguments.
 */
#include "device_link/datagram.h"

#include <gtest/gtest.h>

#include <array>
#include <numeric>

namespace device_link {
namespace {

TEST(WriteDatagram, HeaderZerosThenTheFrame) {
  std::array<uint8_t, kCeltFrameBytes> frame;
  std::iota(frame.begin(), frame.end(), 0x80);
  std::array<uint8_t, kDatagramBytes> datagram;
  // The nonzero fill makes the zero check below meaningful: reserved bytes left unwritten would
  // still read 0xee.
  datagram.fill(0xee);
  ASSERT_EQ(WriteDatagram(frame.data(), datagram.data()), 0);
  const std::array<uint8_t, 16> head = {0x0A, 0x06, 0x06, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_TRUE(std::equal(head.begin(), head.end(), datagram.begin()));
  EXPECT_TRUE(std::equal(frame.begin(), frame.end(), datagram.begin() + kCeltFrameOffset));
  EXPECT_TRUE(HasDatagramHeader(datagram.data()));
  EXPECT_EQ(WriteDatagram(nullptr, datagram.data()), -1);
  EXPECT_EQ(WriteDatagram(frame.data(), nullptr), -1);
  EXPECT_EQ(WriteDatagramHead(nullptr), -1);
}

TEST(DatagramFrame, OnlyTheLinkLengthCarriesAFrame) {
  std::array<uint8_t, 2000> payload{};
  // 47 and 49 sit on either side of the one accepted length, 48; 16 is a head with no frame after
  // it.
  for (size_t length : {size_t{0}, size_t{16}, size_t{47}, size_t{49}, size_t{2000}}) {
    EXPECT_EQ(DatagramFrame(payload.data(), length), nullptr) << length;
  }
  // Any first 16 bytes: the header is not examined on receipt.
  payload.fill(0x5a);
  // The frame is returned although the header does not match, and the pointer is into the payload
  // itself, 16 bytes in.
  EXPECT_EQ(DatagramFrame(payload.data(), kDatagramBytes), payload.data() + kCeltFrameOffset);
  EXPECT_FALSE(HasDatagramHeader(payload.data()));
  EXPECT_EQ(DatagramFrame(nullptr, kDatagramBytes), nullptr);
}

}  // namespace
}  // namespace device_link
