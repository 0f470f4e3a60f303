#include "audio_bridge/file_audio_device.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "audio_bridge/testing/attached_device.h"
#include "testing/log_capture.h"
#include "audio_bridge/testing/manual_device_clock.h"
#include "audio_bridge/testing/udp_test_socket.h"
#include "celt/celt.h"

namespace webrtc {
namespace {

using std::chrono::milliseconds;
using ::testing::ElementsAre;
using ::testing::Each;

constexpr char kDeviceAddress[] = "127.0.0.1";
// Loopback carries all of 127/8, so this is another host to the device.
constexpr char kOtherAddress[] = "127.0.0.2";
constexpr size_t kDatagramBytes = 48;
constexpr size_t kCeltOffset = 16;
constexpr size_t kCeltBytes = 32;
constexpr size_t kFrames = 480;
constexpr milliseconds kWait(2000);

std::unique_ptr<FileAudioDevice> DeviceFor(unsigned int port) {
  return std::make_unique<FileAudioDevice>(
      0, port, UdpTestSocket::Ipv4(kDeviceAddress));
}

// Encodes like the device's playout side, frame after frame.
class ReferenceEncoder {
 public:
  ReferenceEncoder()
      : mode_(celt_mode_create(48000, kFrames, nullptr)),
        encoder_(celt_encoder_create(mode_, 1, nullptr)) {
    celt_encoder_ctl(encoder_, CELT_SET_COMPLEXITY(2));
    celt_encoder_ctl(encoder_, CELT_SET_PREDICTION(1));
  }
  ~ReferenceEncoder() {
    celt_encoder_destroy(encoder_);
    celt_mode_destroy(mode_);
  }
  std::vector<uint8_t> Encode(const std::vector<int16_t>& mono) {
    std::vector<uint8_t> frame(kCeltBytes);
    celt_encode(encoder_, mono.data(), kFrames, frame.data(), kCeltBytes);
    return frame;
  }

 private:
  CELTMode* mode_;
  CELTEncoder* encoder_;
};

// Decodes like the device's capture side, frame after frame.
class ReferenceDecoder {
 public:
  ReferenceDecoder()
      : mode_(celt_mode_create(48000, kFrames, nullptr)),
        decoder_(celt_decoder_create(mode_, 1, nullptr)) {}
  ~ReferenceDecoder() {
    celt_decoder_destroy(decoder_);
    celt_mode_destroy(mode_);
  }
  std::vector<int16_t> Decode(const std::vector<uint8_t>& datagram) {
    std::vector<int16_t> mono(kFrames);
    celt_decode(decoder_, datagram.data() + kCeltOffset, kCeltBytes,
                mono.data(), kFrames);
    return mono;
  }

 private:
  CELTMode* mode_;
  CELTDecoder* decoder_;
};

// A device datagram as the IP device sends it: any 16 leading bytes, then a
// frame of a 440 Hz tone from our encoder.
std::vector<std::vector<uint8_t>> DeviceDatagrams(size_t count) {
  ReferenceEncoder encoder;
  std::vector<std::vector<uint8_t>> datagrams;
  for (size_t n = 0; n < count; ++n) {
    std::vector<int16_t> mono(kFrames);
    for (size_t i = 0; i < kFrames; ++i) {
      mono[i] = static_cast<int16_t>(
          12000 * std::sin(2 * M_PI * 440 * double(n * kFrames + i) / 48000));
    }
    std::vector<uint8_t> datagram(kCeltOffset, static_cast<uint8_t>(0xA5 + n));
    const std::vector<uint8_t> frame = encoder.Encode(mono);
    datagram.insert(datagram.end(), frame.begin(), frame.end());
    datagrams.push_back(datagram);
  }
  return datagrams;
}

template <typename... Values>
std::string Describe(const Values&... values) {
  std::ostringstream text;
  ((text << values << ' '), ...);
  std::string described = text.str();
  described.pop_back();
  return described;
}

// Every answer the device gives the media engine, in one table. Rows run in
// order on one device, so a setter's row is followed by its getter's.
TEST(FileAudioDeviceTest, AnswersEveryOperationOfTheDeviceInterface) {
  AttachedDevice attached(DeviceFor(UdpTestSocket::FreePort()));
  FileAudioDevice& device = attached.device();
  LogCapture log;

  struct Row {
    const char* operation;
    std::function<std::string()> call;
    std::string expected;
    std::string logged;  // empty: nothing to check
  };
  const std::vector<Row> rows = {
      {"ActiveAudioLayer",
       [&] {
         auto layer = AudioDeviceModule::kLinuxAlsaAudio;
         return Describe(device.ActiveAudioLayer(layer), layer);
       },
       Describe(-1, AudioDeviceModule::kLinuxAlsaAudio), ""},
      {"Init",
       [&] { return Describe(device.Init() == AudioDeviceGeneric::InitStatus::OK); },
       "1", ""},
      {"Terminate", [&] { return Describe(device.Terminate()); }, "0", ""},
      {"Initialized", [&] { return Describe(device.Initialized()); }, "1", ""},
      {"PlayoutDevices", [&] { return Describe(device.PlayoutDevices()); }, "1", ""},
      {"RecordingDevices", [&] { return Describe(device.RecordingDevices()); }, "1", ""},
      {"PlayoutDeviceName(0)",
       [&] {
         char name[kAdmMaxDeviceNameSize], guid[kAdmMaxGuidSize];
         std::memset(name, 'x', sizeof(name));
         std::memset(guid, 'x', sizeof(guid));
         const int32_t result = device.PlayoutDeviceName(0, name, guid);
         const bool zero_filled =
             std::all_of(name + sizeof("dummy_device"), name + sizeof(name),
                         [](char c) { return c == 0; }) &&
             std::all_of(guid + sizeof("dummy_device_unique_id"),
                         guid + sizeof(guid), [](char c) { return c == 0; });
         return Describe(result, name, guid, zero_filled);
       },
       "0 dummy_device dummy_device_unique_id 1", ""},
      {"RecordingDeviceName(0)",
       [&] {
         char name[kAdmMaxDeviceNameSize] = {}, guid[kAdmMaxGuidSize] = {};
         return Describe(device.RecordingDeviceName(0, name, guid), name, guid);
       },
       "0 dummy_device dummy_device_unique_id", ""},
      {"PlayoutDeviceName(1)",
       [&] {
         char name[kAdmMaxDeviceNameSize] = "untouched", guid[kAdmMaxGuidSize] = "same";
         return Describe(device.PlayoutDeviceName(1, name, guid), name, guid);
       },
       "-1 untouched same", ""},
      {"RecordingDeviceName(1)",
       [&] {
         char name[kAdmMaxDeviceNameSize] = "untouched", guid[kAdmMaxGuidSize] = "same";
         return Describe(device.RecordingDeviceName(1, name, guid), name, guid);
       },
       "-1 untouched same", ""},
      {"SetPlayoutDevice(0)", [&] { return Describe(device.SetPlayoutDevice(0)); }, "0", ""},
      {"SetPlayoutDevice(1)", [&] { return Describe(device.SetPlayoutDevice(1)); }, "-1", ""},
      {"SetPlayoutDevice(default)",
       [&] { return Describe(device.SetPlayoutDevice(AudioDeviceModule::kDefaultDevice)); },
       "-1", ""},
      {"SetRecordingDevice(0)", [&] { return Describe(device.SetRecordingDevice(0)); }, "0", ""},
      {"SetRecordingDevice(1)", [&] { return Describe(device.SetRecordingDevice(1)); }, "-1", ""},
      {"SetRecordingDevice(default)",
       [&] {
         return Describe(device.SetRecordingDevice(
             AudioDeviceModule::kDefaultCommunicationDevice));
       },
       "-1", ""},
      {"PlayoutIsAvailable",
       [&] {
         bool available = false;
         return Describe(device.PlayoutIsAvailable(available), available);
       },
       "0 1", ""},
      {"RecordingIsAvailable",
       [&] {
         bool available = false;
         return Describe(device.RecordingIsAvailable(available), available);
       },
       "0 1", ""},
      {"PlayoutIsInitialized before InitPlayout",
       [&] { return Describe(device.PlayoutIsInitialized()); }, "0", ""},
      {"InitPlayout",
       [&] {
         const int32_t result = device.InitPlayout();
         return Describe(result, device.PlayoutIsInitialized(),
                         attached.buffer().PlayoutSampleRate(),
                         attached.buffer().PlayoutChannels());
       },
       "0 1 48000 2", ""},
      {"RecordingIsInitialized before InitRecording",
       [&] { return Describe(device.RecordingIsInitialized()); }, "0", ""},
      {"InitRecording",
       [&] {
         const int32_t result = device.InitRecording();
         return Describe(result, device.RecordingIsInitialized(),
                         attached.buffer().RecordingSampleRate(),
                         attached.buffer().RecordingChannels());
       },
       "0 1 48000 2", ""},
      {"Playing", [&] { return Describe(device.Playing()); }, "0", ""},
      {"Recording", [&] { return Describe(device.Recording()); }, "0", ""},
      {"SetAGC", [&] { return Describe(device.SetAGC(true)); }, "-1", "SetAGC: "},
      {"AGC", [&] { return Describe(device.AGC()); }, "0", "AGC: "},
      {"SetWaveOutVolume", [&] { return Describe(device.SetWaveOutVolume(3, 4)); },
       "0", "volumeLeft: 3  volumeRight: 4"},
      {"WaveOutVolume",
       [&] {
         uint16_t left = 0, right = 0;
         return Describe(device.WaveOutVolume(left, right), left, right);
       },
       "-1 3 4", ""},
      {"InitSpeaker", [&] { return Describe(device.InitSpeaker()); }, "0", ""},
      {"SpeakerIsInitialized", [&] { return Describe(device.SpeakerIsInitialized()); },
       "1", ""},
      {"InitMicrophone", [&] { return Describe(device.InitMicrophone()); }, "0",
       "InitMicrophone: "},
      {"MicrophoneIsInitialized",
       [&] { return Describe(device.MicrophoneIsInitialized()); }, "1", ""},
      {"speaker volume operations",
       [&] {
         bool available = true;
         uint32_t volume = 7, max = 8, min = 9;
         uint16_t step = 10;
         return Describe(device.SpeakerVolumeIsAvailable(available),
                         device.SetSpeakerVolume(5), device.SpeakerVolume(volume),
                         device.MaxSpeakerVolume(max), device.MinSpeakerVolume(min),
                         device.SpeakerVolumeStepSize(step), available, volume, max,
                         min, step);
       },
       "-1 -1 -1 -1 -1 -1 1 7 8 9 10", ""},
      {"MicrophoneVolumeIsAvailable",
       [&] {
         bool available = false;
         return Describe(device.MicrophoneVolumeIsAvailable(available), available);
       },
       "0 1", "MicrophoneVolumeIsAvailable: "},
      {"SetMicrophoneVolume(70000)",
       [&] { return Describe(device.SetMicrophoneVolume(70000)); }, "0",
       "SetMicrophoneVolume: 70000"},
      {"MicrophoneVolume keeps the low 16 bits",
       [&] {
         uint32_t volume = 0;
         return Describe(device.MicrophoneVolume(volume), volume);
       },
       "0 4464", ""},
      {"MaxMicrophoneVolume",
       [&] {
         uint32_t max = 0;
         return Describe(device.MaxMicrophoneVolume(max), max);
       },
       "0 100", "MaxMicrophoneVolume: "},
      {"MinMicrophoneVolume",
       [&] {
         uint32_t min = 0;
         return Describe(device.MinMicrophoneVolume(min), min);
       },
       "0 100", "MinMicrophoneVolume: "},
      {"MicrophoneVolumeStepSize",
       [&] {
         uint16_t step = 0;
         return Describe(device.MicrophoneVolumeStepSize(step), step);
       },
       "0 1", "MicrophoneVolumeStepSize: "},
      {"speaker mute operations",
       [&] {
         bool available = true, enabled = true;
         return Describe(device.SpeakerMuteIsAvailable(available),
                         device.SetSpeakerMute(true), device.SpeakerMute(enabled));
       },
       "-1 -1 -1", ""},
      {"microphone mute operations",
       [&] {
         bool available = true, enabled = true;
         return Describe(device.MicrophoneMuteIsAvailable(available), available,
                         device.SetMicrophoneMute(true),
                         device.MicrophoneMute(enabled), enabled);
       },
       "0 0 -1 0 0", ""},
      {"microphone boost operations",
       [&] {
         bool available = true, enabled = true;
         return Describe(device.MicrophoneBoostIsAvailable(available), available,
                         device.SetMicrophoneBoost(true),
                         device.MicrophoneBoost(enabled), enabled);
       },
       "0 0 -1 -1 1", ""},
      {"stereo operations",
       [&] {
         bool play_available = false, play = false, rec_available = false, rec = false;
         return Describe(device.StereoPlayoutIsAvailable(play_available), play_available,
                         device.SetStereoPlayout(false), device.StereoPlayout(play), play,
                         device.StereoRecordingIsAvailable(rec_available), rec_available,
                         device.SetStereoRecording(false), device.StereoRecording(rec),
                         rec);
       },
       "0 1 0 0 1 0 1 0 0 1", ""},
      {"playout buffer operations",
       [&] {
         auto type = FileAudioDevice::kAdaptiveBufferSize;
         uint16_t size_ms = 77;
         return Describe(device.SetPlayoutBuffer(FileAudioDevice::kAdaptiveBufferSize, 20),
                         device.PlayoutBuffer(type, size_ms), type, size_ms);
       },
       Describe(0, 0, FileAudioDevice::kFixedBufferSize, 77), ""},
      {"delays and load",
       [&] {
         uint16_t playout = 5, recording = 6, load = 7;
         return Describe(device.PlayoutDelay(playout), playout,
                         device.RecordingDelay(recording), device.CPULoad(load));
       },
       "0 5 -1 -1", ""},
      {"warnings and errors",
       [&] {
         device.ClearPlayoutWarning();
         device.ClearPlayoutError();
         device.ClearRecordingWarning();
         device.ClearRecordingError();
         return Describe(device.PlayoutWarning(), device.PlayoutError(),
                         device.RecordingWarning(), device.RecordingError());
       },
       "0 0 0 0", ""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.call(), row.expected) << row.operation;
    if (!row.logged.empty()) {
      EXPECT_EQ(log.Count(rtc::LS_INFO, row.logged), 1) << row.operation;
    }
  }
}

TEST(FileAudioDeviceTest, AttachingABufferClearsItsFormatsUntilInit) {
  AttachedDevice attached(DeviceFor(UdpTestSocket::FreePort()));
  AudioDeviceBuffer& buffer = attached.buffer();
  EXPECT_EQ(buffer.PlayoutSampleRate(), 0u);
  EXPECT_EQ(buffer.RecordingSampleRate(), 0u);
  EXPECT_EQ(buffer.PlayoutChannels(), 0u);
  EXPECT_EQ(buffer.RecordingChannels(), 0u);
}

TEST(FileAudioDeviceTest, SendsHeaderZerosAndOneCeltFramePerDatagram) {
  UdpTestSocket device_end(kDeviceAddress, 0);
  ASSERT_TRUE(device_end.ok());
  // Only the low 16 bits of the configured port are the audio port.
  AttachedDevice attached(DeviceFor(device_end.port() + 0x10000u));
  attached.transport().SetPlayoutTones(440, 440);
  ASSERT_EQ(attached.device().InitPlayout(), 0);
  LogCapture log;
  ASSERT_EQ(attached.device().StartPlayout(), 0);
  EXPECT_TRUE(attached.device().Playing());
  EXPECT_EQ(log.Count(rtc::LS_INFO, "Create encoder mode: 48000 Frame size: 480"), 1);
  EXPECT_EQ(log.Count(rtc::LS_INFO, "Started playout capture to output file: "), 1);

  std::unique_ptr<LogCapture> log_after_first_frame;
  for (int n = 0; n < 10; ++n) {
    const auto datagram = device_end.Receive(1000);
    ASSERT_TRUE(datagram) << "datagram " << n;
    if (!log_after_first_frame) {
      log_after_first_frame = std::make_unique<LogCapture>();
    }
    ASSERT_EQ(datagram->size(), kDatagramBytes);
    EXPECT_THAT(std::vector<uint8_t>(datagram->begin(), datagram->begin() + 4),
                ElementsAre(0x0A, 0x06, 0x06, 0x01));
    EXPECT_THAT(std::vector<uint8_t>(datagram->begin() + 4,
                                     datagram->begin() + kCeltOffset),
                Each(0));
  }
  // Nothing is logged per frame.
  EXPECT_TRUE(log_after_first_frame->Lines().empty());
  EXPECT_EQ(attached.device().StopPlayout(), 0);
  EXPECT_FALSE(attached.device().Playing());

  // Every pull asked the engine for 10 ms of 48 kHz stereo.
  for (const auto& request : attached.transport().PlayoutRequests()) {
    EXPECT_EQ(request.frames, kFrames);
    EXPECT_EQ(request.channels, 2u);
    EXPECT_EQ(request.sample_rate_hz, 48000u);
  }
}

// Only the left channel reaches the device.
TEST(FileAudioDeviceTest, SendsTheLeftChannelOnly) {
  struct Case {
    const char* name;
    double left_hz;
    double right_hz;
    bool sends_silence;
  };
  for (const Case& c : {Case{"tone right", 0, 1000, true},
                        Case{"tone left", 1000, 0, false}}) {
    UdpTestSocket device_end(kDeviceAddress, 0);
    AttachedDevice attached(DeviceFor(device_end.port()));
    attached.transport().SetPlayoutTones(c.left_hz, c.right_hz);
    ASSERT_EQ(attached.device().InitPlayout(), 0);
    ASSERT_EQ(attached.device().StartPlayout(), 0);
    std::vector<std::vector<uint8_t>> frames;
    for (int n = 0; n < 8; ++n) {
      const auto datagram = device_end.Receive(1000);
      ASSERT_TRUE(datagram) << c.name;
      frames.emplace_back(datagram->begin() + kCeltOffset, datagram->end());
    }
    attached.device().StopPlayout();

    ReferenceEncoder silence_encoder;
    const std::vector<int16_t> silence(kFrames, 0);
    bool all_silent = true;
    for (const auto& frame : frames) {
      all_silent = all_silent && frame == silence_encoder.Encode(silence);
    }
    EXPECT_EQ(all_silent, c.sends_silence) << c.name;
  }
}

// Playout on a clock that the test moves: each step sets the time and waits
// for the play thread's next sleep, by which time everything that the passes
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

  ScheduledPlayoutTest()
      : attached_(std::make_unique<FileAudioDevice>(
            0, device_end_.port(), UdpTestSocket::Ipv4(kDeviceAddress),
            clock_)) {}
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

  UdpTestSocket device_end_{kDeviceAddress, 0};
  ManualDeviceClock clock_{1000 * kMs};
  AttachedDevice attached_;
  // Sleeps while released are not counted, so this carries across a stop.
  int sleeps_seen_ = 0;
};

// The schedule is absolute: frame n leaves at start + 10 (n + 1) ms, pulled
// from the engine 4 ms before, and a late pass catches up one frame per pass,
// skipping none.
TEST_F(ScheduledPlayoutTest, KeepsTheTenMillisecondScheduleWithoutSkipping) {
  ASSERT_EQ(device().InitPlayout(), 0);
  ASSERT_EQ(device().StartPlayout(), 0);
  RunSteps({
      {1000 * kMs, 0, 6 * kMs},   // nothing at once: frame 0 is pulled at 6 ms
      {1006 * kMs, 0, 4 * kMs},   // and waits for its time
      {1009 * kMs, 0, 1 * kMs},   // still waiting 9 ms in
      {1010 * kMs, 1, 6 * kMs},   // frame 0 at 10 ms
      {1016 * kMs, 0, 4 * kMs},   // frame 1 pulled
      {1055 * kMs, 4, 1 * kMs},   // 35 ms after T = 1020: T, T+10, T+20, T+30 at once
      {1056 * kMs, 0, 4 * kMs},
      {1060 * kMs, 1, 6 * kMs},   // T+40 on time again
  });
  // Frames 0 to 5 sent; frame 6 is not pulled yet.
  EXPECT_EQ(attached_.transport().PlayoutRequests().size(), 6u);
  StopPlayout();
}

// Deadlines are kept to the microsecond: a wake-up a fraction of a
// millisecond early sleeps the rest, one a fraction late sends at once and
// takes the lateness off the next sleep.
TEST_F(ScheduledPlayoutTest, SleepsToTheMicrosecond) {
  ASSERT_EQ(device().InitPlayout(), 0);
  ASSERT_EQ(device().StartPlayout(), 0);
  RunSteps({
      {1000 * kMs, 0, 6 * kMs},
      {1006 * kMs, 0, 4 * kMs},
      {1009 * kMs + 700, 0, 300},      // 0.3 ms short of frame 0
      {1010 * kMs + 400, 1, 5600},     // frame 0, 0.4 ms late; frame 1 still at 1020
      {1016 * kMs, 0, 4 * kMs},
      {1019 * kMs + 999, 0, 1},
      {1020 * kMs, 1, 6 * kMs},
  });
  StopPlayout();
}

TEST_F(ScheduledPlayoutTest, RestartedPlayoutBeginsAFreshSchedule) {
  ASSERT_EQ(device().InitPlayout(), 0);
  ASSERT_EQ(device().StartPlayout(), 0);
  RunSteps({{1000 * kMs, 0, 6 * kMs}, {1050 * kMs, 5, 6 * kMs}});
  StopPlayout();
  EXPECT_FALSE(device().Playing());
  EXPECT_TRUE(device().PlayoutIsInitialized());

  // The frame count starts again at 0: the first frame waits its full 10 ms.
  clock_.AdvanceTo(1500 * kMs);
  ASSERT_EQ(device().StartPlayout(), 0);
  RunSteps({{1500 * kMs, 0, 6 * kMs}, {1506 * kMs, 0, 4 * kMs}, {1510 * kMs, 1, 6 * kMs}});
  StopPlayout();
}

TEST(FileAudioDeviceTest, StartStopStartRunsBothSidesAgain) {
  const uint16_t port = UdpTestSocket::FreePort();
  AttachedDevice attached(DeviceFor(port));
  FileAudioDevice& device = attached.device();
  ASSERT_EQ(device.InitPlayout(), 0);
  ASSERT_EQ(device.InitRecording(), 0);
  {
    UdpTestSocket device_end(kDeviceAddress, port);
    ASSERT_TRUE(device_end.ok());
    for (int round = 0; round < 2; ++round) {
      ASSERT_EQ(device.StartPlayout(), 0) << "round " << round;
      // A start while started changes nothing.
      ASSERT_EQ(device.StartPlayout(), 0) << "round " << round;
      ASSERT_TRUE(device_end.Receive(1000)) << "round " << round;
      ASSERT_EQ(device.StopPlayout(), 0);
      EXPECT_FALSE(device.Playing());
      device_end.Drain();
      EXPECT_FALSE(device_end.Receive(50)) << "still sending after stop";
    }
  }

  // Each start binds the audio port again, each stop frees it.
  const auto datagrams = DeviceDatagrams(2);
  UdpTestSocket from_device(kDeviceAddress, 0);
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(device.StartRecording(), 0) << "round " << round;
    ASSERT_EQ(device.StartRecording(), 0) << "round " << round;
    EXPECT_TRUE(device.Recording());
    ASSERT_TRUE(from_device.SendTo(kDeviceAddress, port, datagrams[round]));
    EXPECT_TRUE(attached.transport().WaitForRecordedFrames(round + 1, kWait))
        << "round " << round;
    ASSERT_EQ(device.StopRecording(), 0);
    EXPECT_FALSE(device.Recording());
  }
}

TEST(FileAudioDeviceTest, StopWithoutStartReturnsZeroAndClosesNothing) {
  AttachedDevice attached(DeviceFor(UdpTestSocket::FreePort()));
  FileAudioDevice& device = attached.device();
  LogCapture log;
  for (int stop = 0; stop < 2; ++stop) {
    EXPECT_EQ(device.StopPlayout(), 0);
    EXPECT_EQ(device.StopRecording(), 0);
  }
  EXPECT_EQ(log.Count(rtc::LS_INFO, "Stopped playout capture to output file: "), 2);
  EXPECT_EQ(log.Count(rtc::LS_INFO, "StopRecording: "), 2);
  EXPECT_EQ(log.Count(rtc::LS_INFO, "Stopped recording from input file: "), 2);
}

TEST(FileAudioDeviceTest, RefusesToStartWithoutAnAttachedBuffer) {
  FileAudioDevice device(0, UdpTestSocket::FreePort(),
                         UdpTestSocket::Ipv4(kDeviceAddress));
  EXPECT_EQ(device.StartPlayout(), -1);
  EXPECT_EQ(device.StartRecording(), -1);
  EXPECT_FALSE(device.Playing());
  EXPECT_FALSE(device.Recording());
}

// Without InitPlayout the buffer would have no channels, and pulling audio
// from it would divide by zero: the start gives it the playout format.
TEST(FileAudioDeviceTest, PlaysOutWhenStartedWithoutInitPlayout) {
  UdpTestSocket device_end(kDeviceAddress, 0);
  AttachedDevice attached(DeviceFor(device_end.port()));
  ASSERT_EQ(attached.device().StartPlayout(), 0);
  EXPECT_TRUE(attached.device().PlayoutIsInitialized());
  EXPECT_TRUE(device_end.Receive(1000));
  EXPECT_EQ(attached.device().StopPlayout(), 0);
  const auto requests = attached.transport().PlayoutRequests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.front().channels, 2u);
  EXPECT_EQ(requests.front().sample_rate_hz, 48000u);
}

class CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = UdpTestSocket::FreePort();
    attached_ = std::make_unique<AttachedDevice>(DeviceFor(port_));
  }

  FileAudioDevice& device() { return attached_->device(); }
  FakeAudioTransport& transport() { return attached_->transport(); }

  uint16_t port_ = 0;
  std::unique_ptr<AttachedDevice> attached_;
};

// Each case sends one datagram and then a valid one from the device: once
// the valid one is delivered, the first has been dealt with.
TEST_F(CaptureTest, DeliversOnlyFortyEightByteDatagramsFromTheDevice) {
  ASSERT_EQ(device().InitRecording(), 0);
  LogCapture log;
  ASSERT_EQ(device().StartRecording(), 0);
  EXPECT_EQ(log.Count(rtc::LS_INFO, "create socket success "), 1);
  EXPECT_EQ(log.Count(rtc::LS_INFO, "Started recording from input file: "), 1);
  UdpTestSocket from_device(kDeviceAddress, 0);
  UdpTestSocket from_elsewhere(kOtherAddress, 0);
  ASSERT_TRUE(from_device.ok());
  ASSERT_TRUE(from_elsewhere.ok());
  const auto valid = DeviceDatagrams(1)[0];
  auto resized = [&](size_t size) {
    std::vector<uint8_t> datagram = valid;
    datagram.resize(size, 0x55);
    return datagram;
  };

  struct Case {
    const char* name;
    const UdpTestSocket& sender;
    std::vector<uint8_t> datagram;
    bool delivered;
  };
  const std::vector<Case> cases = {
      {"47 bytes", from_device, resized(47), false},
      {"49 bytes", from_device, resized(49), false},
      {"2000 bytes", from_device, resized(2000), false},
      {"48 bytes from another address", from_elsewhere, valid, false},
      {"48 bytes, any header", from_device, valid, true},
  };
  size_t expected_frames = 0;
  for (const Case& c : cases) {
    ASSERT_TRUE(c.sender.SendTo(kDeviceAddress, port_, c.datagram)) << c.name;
    ASSERT_TRUE(from_device.SendTo(kDeviceAddress, port_, valid)) << c.name;
    expected_frames += c.delivered ? 2 : 1;
    EXPECT_TRUE(transport().WaitForRecordedFrames(expected_frames, kWait))
        << c.name;
    EXPECT_EQ(transport().RecordedFrames().size(), expected_frames) << c.name;
  }
  EXPECT_EQ(device().StopRecording(), 0);
}

TEST_F(CaptureTest, DeliversDatagramsArrivingTogetherAsConsecutiveFrames) {
  ASSERT_EQ(device().InitRecording(), 0);
  UdpTestSocket from_device(kDeviceAddress, 0);
  const auto datagrams = DeviceDatagrams(5);
  ASSERT_EQ(device().StartRecording(), 0);
  for (const auto& datagram : datagrams) {
    ASSERT_TRUE(from_device.SendTo(kDeviceAddress, port_, datagram));
  }
  ASSERT_TRUE(transport().WaitForRecordedFrames(5, kWait));
  device().StopRecording();

  const auto frames = transport().RecordedFrames();
  ASSERT_EQ(frames.size(), 5u);
  ReferenceDecoder decoder;
  for (size_t n = 0; n < frames.size(); ++n) {
    EXPECT_EQ(frames[n].frames, kFrames) << "frame " << n;
    EXPECT_EQ(frames[n].channels, 2u) << "frame " << n;
    EXPECT_EQ(frames[n].sample_rate_hz, 48000u) << "frame " << n;
    const std::vector<int16_t> mono = decoder.Decode(datagrams[n]);
    std::vector<int16_t> left, right;
    for (size_t i = 0; i < kFrames; ++i) {
      left.push_back(frames[n].samples[2 * i]);
      right.push_back(frames[n].samples[2 * i + 1]);
    }
    EXPECT_EQ(left, mono) << "frame " << n;
    EXPECT_EQ(right, mono) << "frame " << n;
  }
}

// Without InitRecording there is no decoder: recording starts, but nothing
// can be decoded and nothing is delivered.
TEST_F(CaptureTest, DeliversNothingWithoutADecoder) {
  ASSERT_EQ(device().StartRecording(), 0);
  UdpTestSocket from_device(kDeviceAddress, 0);
  for (const auto& datagram : DeviceDatagrams(3)) {
    ASSERT_TRUE(from_device.SendTo(kDeviceAddress, port_, datagram));
  }
  EXPECT_FALSE(transport().WaitForRecordedFrames(1, milliseconds(200)));
  EXPECT_EQ(device().StopRecording(), 0);
}

TEST_F(CaptureTest, FailsToStartWhileAnotherSocketHoldsThePort) {
  ASSERT_EQ(device().InitRecording(), 0);
  LogCapture log;
  {
    UdpTestSocket holder("0.0.0.0", port_);
    ASSERT_TRUE(holder.ok());
    EXPECT_EQ(device().StartRecording(), -1);
    EXPECT_FALSE(device().Recording());
    EXPECT_EQ(log.Count(rtc::LS_INFO, "bind socket failed "), 1);
  }
  // The failed start left nothing behind: once the port is free it starts.
  EXPECT_EQ(device().StartRecording(), 0);
  EXPECT_EQ(log.Count(rtc::LS_INFO, "create socket success "), 1);
  EXPECT_FALSE(UdpTestSocket("0.0.0.0", port_).ok());
  EXPECT_EQ(device().StopRecording(), 0);
  EXPECT_TRUE(UdpTestSocket("0.0.0.0", port_).ok());
}

}  // namespace
}  // namespace webrtc
