/*
 * Checks the datagram's layout byte by byte, and that a null argument is refused.
 */
#include "tools/devicesim/device_datagram.h"

#include <gtest/gtest.h>

#include <array>
#include <numeric>

namespace peergate {
namespace {

TEST(BuildDeviceDatagram, HeaderZerosThenTheFrame) {
  std::array<uint8_t, 32> frame;
  std::iota(frame.begin(), frame.end(), 0x80);
  std::array<uint8_t, kDeviceDatagramBytes> datagram;
  // A non-zero filling makes any byte the builder leaves unwritten show up, above all in the part
  // that must be zero.
  datagram.fill(0xee);
  ASSERT_EQ(BuildDeviceDatagram(frame.data(), datagram.data()), 0);
  const std::array<uint8_t, 16> head = {0x0A, 0x06, 0x06, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_TRUE(std::equal(head.begin(), head.end(), datagram.begin()));
  EXPECT_TRUE(std::equal(frame.begin(), frame.end(), datagram.begin() + kDeviceFrameOffset));
  EXPECT_EQ(BuildDeviceDatagram(nullptr, datagram.data()), -1);
  EXPECT_EQ(BuildDeviceDatagram(frame.data(), nullptr), -1);
}

}  // namespace
}  // namespace peergate
