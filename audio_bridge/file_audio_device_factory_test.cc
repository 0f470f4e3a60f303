#include "audio_bridge/file_audio_device_factory.h"

#include <gtest/gtest.h>

#include <memory>

#include "audio_bridge/file_audio_device.h"
#include "audio_bridge/log_lines.h"
#include "audio_bridge/testing/attached_device.h"
#include "audio_bridge/testing/udp_test_socket.h"
#include "testing/log_capture.h"

namespace webrtc {
namespace {

// Must run before anything in this program stores a destination.
TEST(FileAudioDeviceFactoryTest, MakesNoDeviceBeforeADestinationIsStored) {
  LogCapture log;
  EXPECT_EQ(FileAudioDeviceFactory::CreateFileAudioDevice(0), nullptr);
  EXPECT_EQ(log.Count(rtc::LS_WARNING, log_lines::kNoDestination), 1);
  EXPECT_EQ(log.Lines().size(), 1u);
}

// Devices use the destination stored last, with the port's low 16 bits, to
// send to and to listen on, and count into the counters stored.
TEST(FileAudioDeviceFactoryTest, DevicesUseTheLastDestinationStored) {
  UdpTestSocket first_end(kTestDeviceAddress, 0);
  auto second_end = std::make_unique<UdpTestSocket>(kTestDeviceAddress, 0);
  ASSERT_TRUE(first_end.ok());
  ASSERT_TRUE(second_end->ok());
  const uint16_t audio_port = second_end->port();
  const in_addr device_address = UdpTestSocket::Ipv4(kTestDeviceAddress);
  FileAudioDeviceFactory::SetIpAddrToUse(first_end.port(), device_address);
  FileAudioDeviceFactory::SetIpAddrToUse(audio_port + 0x10000u, device_address);
  auto counters = std::make_shared<BridgeCounters>();
  FileAudioDeviceFactory::SetCountersToUse(counters);

  LogCapture log;
  AttachedDevice attached(
      std::unique_ptr<FileAudioDevice>(FileAudioDeviceFactory::CreateFileAudioDevice(7)));
  EXPECT_EQ(log.Count(rtc::LS_WARNING, log_lines::kNoDestination), 0);
  ASSERT_EQ(attached.device().InitPlayout(), 0);
  ASSERT_EQ(attached.device().StartPlayout(), 0);
  for (int n = 0; n < 3; ++n) {
    EXPECT_TRUE(second_end->Receive(1000)) << "datagram " << n;
  }
  attached.device().StopPlayout();
  EXPECT_EQ(first_end.Drain(), 0);
  EXPECT_EQ(counters->Read().datagrams_sent, 3 + second_end->Drain());

  // Listening needs the port that the test holds: free it first.
  second_end.reset();
  ASSERT_EQ(attached.device().InitRecording(), 0);
  ASSERT_EQ(attached.device().StartRecording(), 0);
  EXPECT_FALSE(UdpTestSocket("0.0.0.0", audio_port).ok());
  attached.device().StopRecording();
}

}  // namespace
}  // namespace webrtc
