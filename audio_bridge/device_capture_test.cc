#include "audio_bridge/device_capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio_bridge/capture_clock.h"
#include "audio_bridge/log_lines.h"
#include "audio_bridge/testing/attached_device.h"
#include "audio_bridge/testing/device_datagrams.h"
#include "audio_bridge/testing/manual_device_clock.h"
#include "audio_bridge/testing/udp_test_socket.h"
#include "device_link/datagram.h"
#include "device_link/frame_decoder.h"
#include "device_link/link_format.h"
#include "testing/log_capture.h"

// The capture side, driven as the media engine drives it: through the
// device's interface, with a real buffer and real datagrams from a socket
// playing the IP device. Which datagrams count is LinkReceiver's (its test),
// and what the schedule does with them CaptureClock's.
namespace webrtc {
namespace {

constexpr std::chrono::milliseconds kWait(2000);

class DeviceCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = UdpTestSocket::FreePort();
    attached_ = std::make_unique<AttachedDevice>(LoopbackDevice(port_));
  }

  FileAudioDevice& device() { return attached_->device(); }
  FakeAudioTransport& transport() { return attached_->transport(); }

  uint16_t port_ = 0;
  std::unique_ptr<AttachedDevice> attached_;
};

// Datagrams that arrive together leave the queue one a tick, each as the
// next 10 ms of 48 kHz mono, exactly as the link's decoder makes it.
TEST_F(DeviceCaptureTest, DeliversDatagramsArrivingTogetherAsConsecutiveFrames) {
  ASSERT_EQ(device().InitRecording(), 0);
  UdpTestSocket from_device(kTestDeviceAddress, 0);
  const auto datagrams = DeviceToneDatagrams(CaptureClock::kMaxDepth);
  LogCapture log;
  ASSERT_EQ(device().StartRecording(), 0);
  EXPECT_EQ(log.Count(rtc::LS_INFO, log_lines::kStartedRecording), 1);
  for (const auto& datagram : datagrams) {
    ASSERT_TRUE(from_device.SendTo(kTestDeviceAddress, port_, datagram));
  }
  ASSERT_TRUE(transport().WaitForRecordedFrames(datagrams.size(), kWait));
  device().StopRecording();

  const auto frames = transport().RecordedFrames();
  std::unique_ptr<device_link::FrameDecoder> decoder;
  ASSERT_EQ(device_link::FrameDecoder::Create(&decoder), CELT_OK);
  for (size_t n = 0; n < datagrams.size(); ++n) {
    EXPECT_EQ(frames[n].frames, 480u) << "frame " << n;
    EXPECT_EQ(frames[n].channels, 1u) << "frame " << n;
    EXPECT_EQ(frames[n].sample_rate_hz, 48000u) << "frame " << n;
    std::vector<int16_t> mono(device_link::kFrameSamples);
    ASSERT_EQ(decoder->Decode(device_link::DatagramFrame(datagrams[n].data(), datagrams[n].size()),
                              mono.data()),
              CELT_OK);
    EXPECT_EQ(frames[n].samples, mono) << "frame " << n;
  }
  // The call's counts, in the line that ends it and to whoever asks.
  EXPECT_EQ(device().capture_counters().received, static_cast<int64_t>(datagrams.size()));
  EXPECT_EQ(
      log.Count(rtc::LS_INFO, std::string(log_lines::kCaptureSummary) + "received 4 concealed "),
      1);
}

// More than the queue holds at once: the rest is counted and dropped, and the
// engine still gets one frame a tick.
TEST_F(DeviceCaptureTest, CountsAndDropsWhatTheQueueCannotHold) {
  ASSERT_EQ(device().InitRecording(), 0);
  UdpTestSocket from_device(kTestDeviceAddress, 0);
  const auto datagrams = DeviceToneDatagrams(50);
  ASSERT_EQ(device().StartRecording(), 0);
  for (const auto& datagram : datagrams) {
    ASSERT_TRUE(from_device.SendTo(kTestDeviceAddress, port_, datagram));
  }
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  while (device().capture_counters().received < 50 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  device().StopRecording();
  const CaptureCounters counters = device().capture_counters();
  EXPECT_EQ(counters.received, 50);
  const int64_t delivered = static_cast<int64_t>(transport().RecordedFrames().size());
  EXPECT_GE(counters.dropped_for_depth, 50 - CaptureClock::kMaxDepth - delivered);
  int64_t ticks = 0;
  for (int64_t at_depth : counters.ticks_at_depth) ticks += at_depth;
  EXPECT_EQ(ticks, delivered);
}

// On a clock that the test moves, each wait of the device thread seen as it
// begins (how long it asked to wait). The thread reads the link a lead
// before each tick and delivers the tick's frame then; only a frame that has
// not come by then ends a wait when it comes; a frame that comes further
// ahead waits for its tick's lead, and a tick without a frame conceals at
// its time. The first frame starts the schedule, its tick the margin later.
TEST(DeviceCaptureScheduleTest, ReadsTheLinkALeadBeforeEachTick) {
  constexpr int64_t kMs = 1000;
  constexpr int64_t kLead = DeviceCapture::kTickLeadUs;
  constexpr int64_t kStartUs = 1000 * kMs;
  constexpr std::chrono::milliseconds kNotYet(50);
  static_assert(kLead == 1 * kMs && CaptureClock::kMarginUs == 2 * kMs);
  ManualDeviceClock clock(kStartUs);
  const uint16_t port = UdpTestSocket::FreePort();
  AttachedDevice attached(LoopbackDevice(port, clock));
  ASSERT_EQ(attached.device().InitRecording(), 0);
  ASSERT_EQ(attached.device().StartRecording(), 0);
  UdpTestSocket from_device(kTestDeviceAddress, 0);
  const auto datagrams = DeviceToneDatagrams(3);
  FakeAudioTransport& engine = attached.transport();
  auto next_wait = [&] { return clock.WaitForSleep(kWait).value_or(-1); };

  // Before the schedule, the link ends the wait: the first frame is
  // delivered as it comes, its tick (1002) being close.
  EXPECT_EQ(next_wait(), 10 * kMs);
  ASSERT_TRUE(from_device.SendTo(kTestDeviceAddress, port, datagrams[0]));
  EXPECT_TRUE(engine.WaitForRecordedFrames(1, kWait));
  // No wait is longer than a period, so that a stop is seen.
  EXPECT_EQ(next_wait(), 10 * kMs);
  // A frame that comes 7 ms ahead of its tick (1012) is read at once when
  // the thread is up anyway, and delivered at the tick's lead.
  ASSERT_TRUE(from_device.SendTo(kTestDeviceAddress, port, datagrams[1]));
  clock.AdvanceTo(kStartUs + 5 * kMs);
  EXPECT_EQ(next_wait(), 7 * kMs - kLead);
  EXPECT_FALSE(engine.WaitForRecordedFrames(2, kNotYet));
  clock.AdvanceTo(kStartUs + 12 * kMs - kLead);
  EXPECT_TRUE(engine.WaitForRecordedFrames(2, kWait));
  EXPECT_EQ(next_wait(), 10 * kMs);
  // Nothing there at the next lead: the link ends the wait, until the tick.
  clock.AdvanceTo(kStartUs + 22 * kMs - kLead);
  EXPECT_EQ(next_wait(), kLead);
  ASSERT_TRUE(from_device.SendTo(kTestDeviceAddress, port, datagrams[2]));
  EXPECT_TRUE(engine.WaitForRecordedFrames(3, kWait));
  EXPECT_EQ(next_wait(), 10 * kMs);
  // Nothing by the tick after: it conceals at its time.
  clock.AdvanceTo(kStartUs + 32 * kMs - kLead);
  EXPECT_EQ(next_wait(), kLead);
  EXPECT_FALSE(engine.WaitForRecordedFrames(4, kNotYet));
  clock.AdvanceTo(kStartUs + 32 * kMs);
  EXPECT_TRUE(engine.WaitForRecordedFrames(4, kWait));
  clock.Release();
  EXPECT_EQ(attached.device().StopRecording(), 0);

  const CaptureCounters counters = attached.device().capture_counters();
  EXPECT_EQ(counters.received, 3);
  EXPECT_EQ(counters.concealed, 1);
  EXPECT_EQ(engine.RecordedFrames().size(), 4u);
}

// Without InitRecording there is no decoder: recording starts, but nothing
// can be decoded and nothing is delivered.
TEST_F(DeviceCaptureTest, DeliversNothingWithoutADecoder) {
  ASSERT_EQ(device().StartRecording(), 0);
  UdpTestSocket from_device(kTestDeviceAddress, 0);
  for (const auto& datagram : DeviceToneDatagrams(3)) {
    ASSERT_TRUE(from_device.SendTo(kTestDeviceAddress, port_, datagram));
  }
  EXPECT_FALSE(transport().WaitForRecordedFrames(1, std::chrono::milliseconds(200)));
  EXPECT_EQ(device().StopRecording(), 0);
}

TEST_F(DeviceCaptureTest, FailsToStartWhileAnotherSocketHoldsThePort) {
  ASSERT_EQ(device().InitRecording(), 0);
  LogCapture log;
  {
    UdpTestSocket holder("0.0.0.0", port_);
    ASSERT_TRUE(holder.ok());
    EXPECT_EQ(device().StartRecording(), -1);
    EXPECT_FALSE(device().Recording());
    EXPECT_EQ(log.Count(rtc::LS_INFO, log_lines::kBindSocketFailed), 1);
  }
  // The failed start left nothing behind: once the port is free it starts.
  EXPECT_EQ(device().StartRecording(), 0);
  EXPECT_EQ(log.Count(rtc::LS_INFO, log_lines::kCreateSocketSuccess), 1);
  EXPECT_FALSE(UdpTestSocket("0.0.0.0", port_).ok());
  EXPECT_EQ(device().StopRecording(), 0);
  EXPECT_TRUE(UdpTestSocket("0.0.0.0", port_).ok());
}

}  // namespace
}  // namespace webrtc
