#include "audio_bridge/link_receiver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "audio_bridge/log_lines.h"
#include "audio_bridge/testing/device_datagrams.h"
#include "audio_bridge/testing/udp_test_socket.h"
#include "device_link/link_format.h"
#include "testing/log_capture.h"

namespace webrtc {
namespace {

constexpr int64_t kWaitUs = 2000000;

// Each case sends one datagram and then a valid one from the device; the
// valid one is always taken, so a dropped case cannot pass for a late one.
// Each drop is counted with its reason.
TEST(LinkReceiverTest, TakesOnlyFortyEightByteDatagramsFromTheDevice) {
  const uint16_t port = UdpTestSocket::FreePort();
  BridgeCounters counters;
  LinkReceiver receiver(port, UdpTestSocket::Ipv4(kTestDeviceAddress), counters);
  LogCapture log;
  ASSERT_EQ(receiver.Open(), 0);
  EXPECT_EQ(log.Count(rtc::LS_INFO, log_lines::kCreateSocketSuccess), 1);
  // Nothing arrives: the wait ends with nothing.
  EXPECT_EQ(receiver.ReceiveFrame(10000), nullptr);

  UdpTestSocket from_device(kTestDeviceAddress, 0);
  UdpTestSocket from_elsewhere(kTestOtherAddress, 0);
  ASSERT_TRUE(from_device.ok());
  ASSERT_TRUE(from_elsewhere.ok());
  const auto valid = DeviceToneDatagrams(1)[0];
  auto resized = [&](size_t size) {
    std::vector<uint8_t> datagram = valid;
    datagram.resize(size, 0x55);
    return datagram;
  };
  auto is_valid_frame = [&](const uint8_t* frame) {
    return frame != nullptr && std::equal(frame, frame + device_link::kCeltFrameBytes,
                                          valid.begin() + device_link::kCeltFrameOffset);
  };

  struct Case {
    const char* name;
    const UdpTestSocket& sender;
    std::vector<uint8_t> datagram;
    bool taken;
    uint64_t wrong_size;  // counted so far
    uint64_t wrong_sender;
  };
  const std::vector<Case> cases = {
      {"47 bytes", from_device, resized(47), false, 1, 0},
      {"49 bytes", from_device, resized(49), false, 2, 0},
      {"2000 bytes", from_device, resized(2000), false, 3, 0},
      {"48 bytes from another address", from_elsewhere, valid, false, 3, 1},
      {"47 bytes from another address", from_elsewhere, resized(47), false, 3, 2},
      {"48 bytes, any header", from_device, valid, true, 3, 2},
  };
  uint64_t read = 0;
  for (const Case& c : cases) {
    ASSERT_TRUE(c.sender.SendTo(kTestDeviceAddress, port, c.datagram)) << c.name;
    ASSERT_TRUE(from_device.SendTo(kTestDeviceAddress, port, valid)) << c.name;
    const uint8_t* first = receiver.ReceiveFrame(kWaitUs);
    EXPECT_EQ(is_valid_frame(first), c.taken) << c.name;
    if (!c.taken) {
      EXPECT_EQ(first, nullptr) << c.name;
    }
    EXPECT_TRUE(is_valid_frame(receiver.ReceiveFrame(kWaitUs))) << c.name;
    read += 2;
    const BridgeCounts counts = counters.Read();
    EXPECT_EQ(counts.datagrams_received, read) << c.name;
    EXPECT_EQ(counts.dropped_wrong_size, c.wrong_size) << c.name;
    EXPECT_EQ(counts.dropped_wrong_sender, c.wrong_sender) << c.name;
  }
  // Strays are dropped without a line: the port is open to anyone.
  EXPECT_EQ(log.Lines().size(), 1u);
  receiver.Close();
}

}  // namespace
}  // namespace webrtc
