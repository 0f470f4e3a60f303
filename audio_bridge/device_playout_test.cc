#include "audio_bridge/device_playout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "audio_bridge/log_lines.h"
#include "audio_bridge/testing/attached_device.h"
#include "audio_bridge/testing/manual_device_clock.h"
#include "audio_bridge/testing/udp_test_socket.h"
#include "device_link/datagram.h"
#include "device_link/frame_decoder.h"
#include "device_link/frame_encoder.h"
#include "device_link/link_format.h"
#include "testing/log_capture.h"

// The playout side, driven as the media engine drives it: through the
// device's interface, with a real buffer and a real socket at the device end.
namespace webrtc {
namespace {

constexpr std::chrono::milliseconds kWait(2000);

TEST(DevicePlayoutTest, SendsHeaderZerosAndOneCeltFramePerDatagram) {
  UdpTestSocket device_end(kTestDeviceAddress, 0);
  ASSERT_TRUE(device_end.ok());
  // Only the low 16 bits of the configured port are the audio port.
  AttachedDevice attached(LoopbackDevice(device_end.port() + 0x10000u));
  attached.transport().SetPlayoutTone(440);
  ASSERT_EQ(attached.device().InitPlayout(), 0);
  LogCapture log;
  ASSERT_EQ(attached.device().StartPlayout(), 0);
  EXPECT_TRUE(attached.device().Playing());
  EXPECT_EQ(log.Count(rtc::LS_INFO, std::string(log_lines::kCreateEncoderMode) + "48000" +
                                        log_lines::kFrameSize + "480"),
            1);
  EXPECT_EQ(log.Count(rtc::LS_INFO, log_lines::kStartedPlayout), 1);

  // The link's header and zero reserved bytes, then a frame that the link's
  // decoder takes.
  std::array<uint8_t, device_link::kCeltFrameOffset> head;
  ASSERT_EQ(device_link::WriteDatagramHead(head.data()), 0);
  std::unique_ptr<device_link::FrameDecoder> decoder;
  ASSERT_EQ(device_link::FrameDecoder::Create(&decoder), CELT_OK);
  std::array<int16_t, device_link::kFrameSamples> decoded;
  std::unique_ptr<LogCapture> log_after_first_frame;
  for (int n = 0; n < 10; ++n) {
    const auto datagram = device_end.Receive(1000);
    ASSERT_TRUE(datagram) << "datagram " << n;
    if (!log_after_first_frame) {
      log_after_first_frame = std::make_unique<LogCapture>();
    }
    ASSERT_EQ(datagram->size(), device_link::kDatagramBytes);
    EXPECT_TRUE(std::equal(head.begin(), head.end(), datagram->begin())) << "datagram " << n;
    EXPECT_EQ(decoder->Decode(device_link::DatagramFrame(datagram->data(), datagram->size()),
                              decoded.data()),
              CELT_OK)
        << "datagram " << n;
  }
  // Nothing is logged per frame.
  EXPECT_TRUE(log_after_first_frame->Lines().empty());
  EXPECT_EQ(attached.device().StopPlayout(), 0);
  EXPECT_FALSE(attached.device().Playing());

  // Every pull asked the engine for 10 ms of 48 kHz mono.
  for (const auto& request : attached.transport().PlayoutRequests()) {
    EXPECT_EQ(request.frames, 480u);
    EXPECT_EQ(request.channels, 1u);
    EXPECT_EQ(request.sample_rate_hz, 48000u);
  }
}

// The engine's mono playout reaches the device as it is: each datagram
// carries exactly what the link's encoder makes of the engine's samples,
// frame after frame.
TEST(DevicePlayoutTest, SendsTheLinksEncodingOfTheEnginePlayout) {
  for (const double tone_hz : {0.0, 440.0, 1000.0}) {
    UdpTestSocket device_end(kTestDeviceAddress, 0);
    AttachedDevice attached(LoopbackDevice(device_end.port()));
    attached.transport().SetPlayoutTone(tone_hz);
    ASSERT_EQ(attached.device().InitPlayout(), 0);
    ASSERT_EQ(attached.device().StartPlayout(), 0);
    std::vector<std::vector<uint8_t>> datagrams;
    for (int n = 0; n < 8; ++n) {
      const auto datagram = device_end.Receive(1000);
      ASSERT_TRUE(datagram) << tone_hz << " Hz";
      datagrams.push_back(*datagram);
    }
    attached.device().StopPlayout();

    std::unique_ptr<device_link::FrameEncoder> encoder;
    ASSERT_EQ(device_link::FrameEncoder::Create(&encoder), CELT_OK);
    std::array<int16_t, device_link::kFrameSamples> played;
    std::array<uint8_t, device_link::kCeltFrameBytes> expected;
    for (size_t n = 0; n < datagrams.size(); ++n) {
      for (size_t i = 0; i < played.size(); ++i) {
        played[i] = FakeAudioTransport::ToneSample(tone_hz, n * played.size() + i,
                                                   device_link::kSampleRateHz);
      }
      ASSERT_EQ(encoder->Encode(played.data(), expected.data()), CELT_OK);
      const uint8_t* sent = device_link::DatagramFrame(datagrams[n].data(), datagrams[n].size());
      ASSERT_NE(sent, nullptr) << tone_hz << " Hz, datagram " << n;
      EXPECT_TRUE(std::equal(expected.begin(), expected.end(), sent))
          << tone_hz << " Hz, datagram " << n;
    }
  }
}

// Playout on a clock that the test moves: each step sets the time and waits
// for the device thread's next wait, by which time everything that the passes
// sent is queued at the device end.
class ScheduledPlayoutTest : public ::testing::Test {
 protected:
  // Times in microseconds.
  static constexpr int64_t kMs = 1000;

  struct Step {
    int64_t now_us;
    int datagrams;     // sent by the passes at this time
    int64_t sleep_us;  // the one sleep that follows them
  };

  ScheduledPlayoutTest() : attached_(LoopbackDevice(device_end_.port(), clock_, counters_)) {}
  ~ScheduledPlayoutTest() override { clock_.Release(); }

  FileAudioDevice& device() { return attached_.device(); }

  void RunSteps(const std::vector<Step>& steps) {
    for (const Step& step : steps) {
      if (step.now_us != clock_.NowUs()) {
        clock_.AdvanceTo(step.now_us);
      }
      const auto sleep_us = clock_.WaitForSleep(kWait);
      ASSERT_TRUE(sleep_us) << "at " << step.now_us;
      EXPECT_EQ(*sleep_us, step.sleep_us) << "at " << step.now_us;
      EXPECT_EQ(device_end_.Drain(), step.datagrams) << "at " << step.now_us;
      // Catching up happens without sleeping in between.
      EXPECT_EQ(clock_.SleepCount() - sleeps_seen_, 1) << "at " << step.now_us;
      sleeps_seen_ = clock_.SleepCount();
    }
  }

  void StopPlayout() {
    clock_.Release();
    EXPECT_EQ(device().StopPlayout(), 0);
    clock_.Hold();
  }

  UdpTestSocket device_end_{kTestDeviceAddress, 0};
  ManualDeviceClock clock_{1000 * kMs};
  std::shared_ptr<BridgeCounters> counters_ = std::make_shared<BridgeCounters>();
  AttachedDevice attached_;
  // Sleeps while released are not counted, so this carries across a stop.
  int sleeps_seen_ = 0;
};

// The schedule is absolute: frame n is pulled from the engine and leaves at
// start + 10 (n + 1) ms, one sleep per frame, and a late pass catches up one
// frame per pass, skipping none.
TEST_F(ScheduledPlayoutTest, KeepsTheTenMillisecondScheduleWithoutSkipping) {
  ASSERT_EQ(device().InitPlayout(), 0);
  ASSERT_EQ(device().StartPlayout(), 0);
  RunSteps({
      {1000 * kMs, 0, 10 * kMs},  // nothing at once: frame 0 waits for its time
      {1009 * kMs, 0, 1 * kMs},   // still waiting 9 ms in
      {1010 * kMs, 1, 10 * kMs},  // frame 0 at 10 ms
      {1055 * kMs, 4, 5 * kMs},   // 35 ms after T = 1020: T, T+10, T+20, T+30 at once
      {1060 * kMs, 1, 10 * kMs},  // T+40 on time again
  });
  // Frames 0 to 5 pulled and sent; frame 6 is not pulled before its time.
  EXPECT_EQ(attached_.transport().PlayoutRequests().size(), 6u);
  StopPlayout();
  // Each send counted with how late it left: the catch-up's four 35, 25, 15
  // and 5 ms after their times, the others on time.
  const BridgeCounts counts = counters_->Read();
  EXPECT_EQ(counts.datagrams_sent, 6u);
  EXPECT_EQ(counts.send_errors, 0u);
  const std::array<uint64_t, 8> by_lateness = {2, 0, 0, 0, 0, 1, 0, 3};
  EXPECT_EQ(counts.sends_by_lateness, by_lateness);
  EXPECT_EQ(counts.lateness_sum_us, uint64_t{(35 + 25 + 15 + 5) * kMs});
}

// Deadlines are kept to the microsecond: a wake-up a fraction of a
// millisecond early sleeps the rest, one a fraction late sends at once and
// takes the lateness off the next sleep.
TEST_F(ScheduledPlayoutTest, SleepsToTheMicrosecond) {
  ASSERT_EQ(device().InitPlayout(), 0);
  ASSERT_EQ(device().StartPlayout(), 0);
  RunSteps({
      {1000 * kMs, 0, 10 * kMs},
      {1009 * kMs + 700, 0, 300},   // 0.3 ms short of frame 0
      {1010 * kMs + 400, 1, 9600},  // frame 0, 0.4 ms late; frame 1 still at 1020
      {1019 * kMs + 999, 0, 1},
      {1020 * kMs, 1, 10 * kMs},
  });
  StopPlayout();
  EXPECT_EQ(counters_->Read().lateness_sum_us, 400u);
}

TEST_F(ScheduledPlayoutTest, RestartedPlayoutBeginsAFreshSchedule) {
  ASSERT_EQ(device().InitPlayout(), 0);
  ASSERT_EQ(device().StartPlayout(), 0);
  RunSteps({{1000 * kMs, 0, 10 * kMs}, {1050 * kMs, 5, 10 * kMs}});
  StopPlayout();
  EXPECT_FALSE(device().Playing());
  EXPECT_TRUE(device().PlayoutIsInitialized());

  // The frame count starts again at 0: the first frame waits its full 10 ms.
  clock_.AdvanceTo(1500 * kMs);
  ASSERT_EQ(device().StartPlayout(), 0);
  RunSteps({{1500 * kMs, 0, 10 * kMs}, {1510 * kMs, 1, 10 * kMs}});
  StopPlayout();
}

// Without InitPlayout the buffer would have no channels, and pulling audio
// from it would divide by zero: the start gives it the playout format.
TEST(DevicePlayoutTest, PlaysOutWhenStartedWithoutInitPlayout) {
  UdpTestSocket device_end(kTestDeviceAddress, 0);
  AttachedDevice attached(LoopbackDevice(device_end.port()));
  ASSERT_EQ(attached.device().StartPlayout(), 0);
  EXPECT_TRUE(attached.device().PlayoutIsInitialized());
  EXPECT_TRUE(device_end.Receive(1000));
  EXPECT_EQ(attached.device().StopPlayout(), 0);
  const auto requests = attached.transport().PlayoutRequests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.front().channels, 1u);
  EXPECT_EQ(requests.front().sample_rate_hz, 48000u);
}

}  // namespace
}  // namespace webrtc
