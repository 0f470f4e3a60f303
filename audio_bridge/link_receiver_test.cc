#include "audio_bridge/link_receiver.h"

#include <poll.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "audio_bridge/log_lines.h"
#include "audio_bridge/testing/device_datagrams.h"
#include "audio_bridge/testing/udp_test_socket.h"
#include "device_link/link_format.h"
#include "testing/log_capture.h"

namespace webrtc {
namespace {

constexpr int kWaitMs = 2000;

bool WaitReadable(const LinkReceiver& receiver) {
  pollfd wait = {receiver.descriptor(), POLLIN, 0};
  return poll(&wait, 1, kWaitMs) == 1;
}

// The frames of one pass: everything that had arrived when it began.
std::vector<const uint8_t*> ReadPass(LinkReceiver& receiver) {
  std::vector<const uint8_t*> frames;
  int64_t arrival_us = 0;
  while (const uint8_t* frame = receiver.NextFrame(&arrival_us)) {
    frames.push_back(frame);
  }
  return frames;
}

// Each case sends one datagram and then a valid one from the device; the
// valid one is always taken, so a dropped case cannot pass for a late one.
// Each drop is counted with its reason.
TEST(LinkReceiverTest, TakesOnlyFortyEightByteDatagramsFromTheDevice) {
  const uint16_t port = UdpTestSocket::FreePort();
  BridgeCounters counters;
  LinkReceiver receiver(port, UdpTestSocket::Ipv4(kTestDeviceAddress), DeviceClock::System(),
                        counters);
  LogCapture log;
  ASSERT_EQ(receiver.Open(), 0);
  EXPECT_EQ(log.Count(rtc::LS_INFO, log_lines::kCreateSocketSuccess), 1);
  // Nothing has arrived: the read does not wait.
  EXPECT_TRUE(ReadPass(receiver).empty());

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
    ASSERT_TRUE(WaitReadable(receiver)) << c.name;
    const std::vector<const uint8_t*> frames = ReadPass(receiver);
    ASSERT_EQ(frames.size(), c.taken ? 2u : 1u) << c.name;
    for (const uint8_t* frame : frames) {
      EXPECT_TRUE(is_valid_frame(frame)) << c.name;
    }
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

// A datagram read some time after it came keeps the time it came at, on the
// device's clock: the thread reads the link when its schedule wakes it.
TEST(LinkReceiverTest, GivesEachFrameTheTimeItCame) {
  const uint16_t port = UdpTestSocket::FreePort();
  BridgeCounters counters;
  DeviceClock& clock = DeviceClock::System();
  LinkReceiver receiver(port, UdpTestSocket::Ipv4(kTestDeviceAddress), clock, counters);
  ASSERT_EQ(receiver.Open(), 0);
  UdpTestSocket from_device(kTestDeviceAddress, 0);
  const auto datagrams = DeviceToneDatagrams(2);
  const int64_t first_sent_us = clock.NowUs();
  ASSERT_TRUE(from_device.SendTo(kTestDeviceAddress, port, datagrams[0]));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  const int64_t second_sent_us = clock.NowUs();
  ASSERT_TRUE(from_device.SendTo(kTestDeviceAddress, port, datagrams[1]));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));

  const int64_t read_us = clock.NowUs();
  int64_t first_us = 0;
  int64_t second_us = 0;
  ASSERT_NE(receiver.NextFrame(&first_us), nullptr);
  ASSERT_NE(receiver.NextFrame(&second_us), nullptr);
  EXPECT_EQ(receiver.NextFrame(&second_us), nullptr);
  // Loopback delivers within the send; a millisecond covers the clocks' reads.
  EXPECT_NEAR(first_us, first_sent_us, 1000);
  EXPECT_NEAR(second_us, second_sent_us, 1000);
  EXPECT_LT(second_us, read_us);
  receiver.Close();
}

}  // namespace
}  // namespace webrtc
