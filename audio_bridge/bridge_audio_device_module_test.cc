#include "audio_bridge/bridge_audio_device_module.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "api/make_ref_counted.h"
#include "audio_bridge/file_audio_device.h"
#include "audio_bridge/file_audio_device_factory.h"
#include "audio_bridge/log_lines.h"
#include "audio_bridge/testing/fake_audio_transport.h"
#include "audio_bridge/testing/udp_test_socket.h"
#include "rtc_base/thread.h"
#include "testing/log_capture.h"

namespace webrtc {
namespace {

constexpr std::chrono::milliseconds kWait(3000);

// The media engine's worker thread, which owns the module's buffer.
class WorkerThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    worker_ = rtc::Thread::Create();
    ASSERT_TRUE(worker_->Start());
  }
  void TearDown() override { worker_->Stop(); }

  template <typename Function>
  auto OnWorker(Function&& function) {
    return worker_->BlockingCall(std::forward<Function>(function));
  }

  std::unique_ptr<rtc::Thread> worker_;
};

// Must run before anything in this program stores a destination.
TEST_F(WorkerThreadTest, FallsBackToSilenceWithoutADestination) {
  LogCapture log;
  auto module = OnWorker([] { return CreateBridgeAudioDeviceModule(); });
  ASSERT_TRUE(module);
  EXPECT_EQ(log.Count(rtc::LS_INFO, log_lines::kUsingSilentDevice), 1);
  EXPECT_EQ(log.Count(rtc::LS_INFO, log_lines::kUsingBridgeDevice), 0);
  EXPECT_EQ(OnWorker([&] { return module->Init(); }), 0);
  OnWorker([&] { module = nullptr; });
}

// The voice engine asks about built-in effects at every factory start; the
// answers are no, and asking is not an error worth a log line.
TEST_F(WorkerThreadTest, HasNoBuiltInEffectsAndSaysNothingWhenAsked) {
  auto module = OnWorker([] { return CreateBridgeAudioDeviceModule(); });
  LogCapture log;
  OnWorker([&] {
    EXPECT_EQ(module->Init(), 0);
    EXPECT_FALSE(module->BuiltInAECIsAvailable());
    EXPECT_FALSE(module->BuiltInAGCIsAvailable());
    EXPECT_FALSE(module->BuiltInNSIsAvailable());
    EXPECT_EQ(module->EnableBuiltInAEC(true), -1);
    EXPECT_EQ(module->EnableBuiltInAGC(true), -1);
    EXPECT_EQ(module->EnableBuiltInNS(true), -1);
    module = nullptr;
  });
  for (const LogCapture::Line& line : log.Lines()) {
    EXPECT_LT(line.severity, rtc::LS_WARNING) << line.text;
  }
}

// The media engine's own calls, in its order, reach the bridge device: the
// device sends to the stored destination, and since that destination is this
// host's audio port, which the device also listens on, its datagrams come
// back to it as the recorded side.
TEST_F(WorkerThreadTest, CarriesAudioThroughTheFactoryDevice) {
  const uint16_t port = UdpTestSocket::FreePort();
  FileAudioDeviceFactory::SetIpAddrToUse(port, UdpTestSocket::Ipv4(kTestDeviceAddress));
  LogCapture log;
  FakeAudioTransport transport;
  transport.SetPlayoutTone(440);
  auto module = OnWorker([] { return CreateBridgeAudioDeviceModule(); });
  EXPECT_EQ(log.Count(rtc::LS_INFO, log_lines::kUsingBridgeDevice), 1);

  OnWorker([&] {
    bool available = false;
    EXPECT_EQ(module->Init(), 0);
    EXPECT_EQ(module->SetPlayoutDevice(0), 0);
    EXPECT_EQ(module->InitSpeaker(), 0);
    // The engine asks for stereo where it is available: the link is mono,
    // and so are both sides.
    EXPECT_EQ(module->StereoPlayoutIsAvailable(&available), 0);
    EXPECT_FALSE(available);
    EXPECT_EQ(module->SetStereoPlayout(true), -1);
    EXPECT_EQ(module->SetStereoPlayout(available), 0);
    EXPECT_EQ(module->SetRecordingDevice(0), 0);
    EXPECT_EQ(module->InitMicrophone(), 0);
    EXPECT_EQ(module->StereoRecordingIsAvailable(&available), 0);
    EXPECT_FALSE(available);
    EXPECT_EQ(module->SetStereoRecording(true), -1);
    EXPECT_EQ(module->SetStereoRecording(available), 0);
    EXPECT_EQ(module->RegisterAudioCallback(&transport), 0);
    EXPECT_EQ(module->InitPlayout(), 0);
    EXPECT_EQ(module->StartPlayout(), 0);
    EXPECT_EQ(module->InitRecording(), 0);
    EXPECT_EQ(module->StartRecording(), 0);
    EXPECT_TRUE(module->Playing());
    EXPECT_TRUE(module->Recording());
  });
  EXPECT_TRUE(transport.WaitForPlayoutRequests(5, kWait));
  EXPECT_TRUE(transport.WaitForRecordedFrames(5, kWait));
  OnWorker([&] {
    uint16_t delay_ms = 99;
    EXPECT_EQ(module->PlayoutDelay(&delay_ms), 0);
    EXPECT_EQ(delay_ms, 0);
    // Both sides are initialised now, so the channel count is fixed.
    EXPECT_EQ(module->SetStereoPlayout(false), -1);
    EXPECT_EQ(module->StopRecording(), 0);
    EXPECT_EQ(module->StopPlayout(), 0);
    EXPECT_EQ(module->RegisterAudioCallback(nullptr), 0);
    EXPECT_EQ(module->Terminate(), 0);
    module = nullptr;
  });

  const auto request = transport.PlayoutRequests().front();
  EXPECT_EQ(request.frames, 480u);
  EXPECT_EQ(request.channels, 1u);
  EXPECT_EQ(request.sample_rate_hz, 48000u);
  const auto frame = transport.RecordedFrames().front();
  EXPECT_EQ(frame.frames, 480u);
  EXPECT_EQ(frame.channels, 1u);
  EXPECT_EQ(frame.sample_rate_hz, 48000u);
}

// A bridge device that notes the order in which the module reaches it.
class OrderNotingDevice : public FileAudioDevice {
 public:
  explicit OrderNotingDevice(std::vector<std::string>& calls)
      : FileAudioDevice(0, UdpTestSocket::FreePort(), UdpTestSocket::Ipv4(kTestDeviceAddress)),
        calls_(calls) {}
  void AttachAudioBuffer(AudioDeviceBuffer* buffer) override {
    calls_.push_back(buffer != nullptr ? "AttachAudioBuffer" : "null buffer");
    FileAudioDevice::AttachAudioBuffer(buffer);
  }
  InitStatus Init() override {
    calls_.push_back("Init");
    return FileAudioDevice::Init();
  }
  int32_t InitPlayout() override {
    calls_.push_back("InitPlayout");
    return FileAudioDevice::InitPlayout();
  }

 private:
  std::vector<std::string>& calls_;
};

TEST_F(WorkerThreadTest, AttachesTheBufferBeforeAnythingElse) {
  std::vector<std::string> calls;
  auto module = OnWorker([&]() -> rtc::scoped_refptr<AudioDeviceModule> {
    return rtc::make_ref_counted<BridgeAudioDeviceModule>(
        std::make_unique<OrderNotingDevice>(calls));
  });
  OnWorker([&] {
    // Before Init the module refuses to drive the device.
    EXPECT_EQ(module->InitPlayout(), -1);
    EXPECT_EQ(module->Init(), 0);
    EXPECT_EQ(module->InitPlayout(), 0);
    // A second InitPlayout finds the side initialised and stops there.
    EXPECT_EQ(module->InitPlayout(), 0);
    module = nullptr;
  });
  EXPECT_EQ(calls, (std::vector<std::string>{"AttachAudioBuffer", "Init", "InitPlayout"}));
}

}  // namespace
}  // namespace webrtc
