#include "audio_bridge/link_sender.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "audio_bridge/log_lines.h"
#include "audio_bridge/testing/private_network.h"
#include "audio_bridge/testing/udp_test_socket.h"
#include "device_link/link_format.h"
#include "testing/log_capture.h"

namespace webrtc {
namespace {

// Real failures: in a network of its own the test takes the device's address
// away, so that every send fails with no route, and brings it back. Each
// burst of failures is logged at its start and at its end, never per send.
TEST(LinkSenderTest, LogsEachBurstOfFailedSendsOnce) {
  PrivateNetwork network;
  if (!network.ok()) {
    GTEST_SKIP() << "a network namespace needs CAP_SYS_ADMIN";
  }
  UdpTestSocket device_end("0.0.0.0", 0);
  ASSERT_TRUE(device_end.ok());
  LinkSender sender(device_end.port(), UdpTestSocket::Ipv4(PrivateNetwork::kDeviceAddress));
  LogCapture log;
  ASSERT_EQ(sender.Open(), 0);
  const std::string no_route = std::string(log_lines::kSendFailed) + std::strerror(ENETUNREACH);
  auto burst_ended = [](int failures) {
    return std::string(log_lines::kSendBurstEnded) + std::to_string(failures);
  };

  for (int n = 0; n < 3; ++n) {
    EXPECT_FALSE(sender.Send()) << n;
  }
  EXPECT_EQ(log.Count(rtc::LS_WARNING, no_route), 1);

  ASSERT_TRUE(network.SetDeviceAddressPresent(true));
  EXPECT_TRUE(sender.Send());
  EXPECT_TRUE(sender.Send());
  EXPECT_EQ(log.Count(rtc::LS_WARNING, burst_ended(3)), 1);
  EXPECT_EQ(device_end.Drain(), 2);

  // A second burst, still open when the sender closes.
  ASSERT_TRUE(network.SetDeviceAddressPresent(false));
  EXPECT_FALSE(sender.Send());
  EXPECT_FALSE(sender.Send());
  sender.Close();
  EXPECT_EQ(log.Count(rtc::LS_WARNING, no_route), 2);
  EXPECT_EQ(log.Count(rtc::LS_WARNING, burst_ended(2)), 1);
  EXPECT_EQ(log.Lines().size(), 4u);
}

}  // namespace
}  // namespace webrtc
