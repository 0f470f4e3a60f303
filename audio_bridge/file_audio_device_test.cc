/*
 * These tests drive FileAudioDevice through the interface that the media engine uses, with real
 * UDP sockets on the test device's address standing in for the IP audio device. One table checks
 * the plain answers. The tests after it start and stop the two sides and judge them by return
 * codes, captured log lines, datagrams sent, frames recorded and the names of the process's
 * threads. Most tests reach the device through AttachedDevice, which supplies the audio buffer
 * that a start requires; a bare LoopbackDevice is used where no buffer is wanted.
 */
#include "audio_bridge/file_audio_device.h"

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "audio_bridge/log_lines.h"
#include "audio_bridge/testing/attached_device.h"
#include "audio_bridge/testing/device_datagrams.h"
#include "audio_bridge/testing/udp_test_socket.h"
#include "testing/log_capture.h"

namespace webrtc {
namespace {

// Upper limit for waits on the device thread. ThreadsNamedOnceSettled returns as soon as its
// condition holds, so there the full two seconds pass only when an expectation is about to fail.
constexpr std::chrono::milliseconds kWait(2000);

// Joins the values with single spaces, so that a result code and its out-parameters compare as one
// string; bools print as 0 or 1. The values are taken by reference, which is what lets a call and
// the variable it fills stand in one argument list: the variable is read here, after every
// argument has been evaluated. A copy could be taken before the call has run.
template <typename... Values>
std::string Describe(const Values&... values) {
  std::ostringstream text;
  ((text << values << ' '), ...);
  std::string described = text.str();
  // Drops the space that follows the last value: "0 1 " becomes "0 1". At least one value is
  // needed, since an empty string has no last character to remove.
  described.pop_back();
  return described;
}

// Every answer the device gives the media engine, in one table. Rows run in
// order on one device, so a setter's row is followed by its getter's.
TEST(FileAudioDeviceTest, AnswersEveryOperationOfTheDeviceInterface) {
  AttachedDevice attached(LoopbackDevice(UdpTestSocket::FreePort()));
  FileAudioDevice& device = attached.device();
  LogCapture log;

  // `call` is kept as a function so that the device is asked when the loop reaches the row, not
  // while the table is built; the order of the rows is therefore the order of the calls.
  struct Row {
    const char* operation;
    std::function<std::string()> call;
    std::string expected;
    std::string logged;  // empty: nothing to check
  };
  // The lambdas hold `device` and `attached` by reference and run within this scope, while both
  // are alive. State carries over from row to row: Initialized comes after Terminate and still
  // expects 1, and Playing and Recording expect 0 although both Init operations have run by then.
  const std::vector<Row> rows = {
      {"ActiveAudioLayer",
       [&] {
         auto layer = AudioDeviceModule::kLinuxAlsaAudio;
         return Describe(device.ActiveAudioLayer(layer), layer);
       },
       Describe(-1, AudioDeviceModule::kLinuxAlsaAudio), ""},
      {"Init", [&] { return Describe(device.Init() == AudioDeviceGeneric::InitStatus::OK); }, "1",
       ""},
      {"Terminate", [&] { return Describe(device.Terminate()); }, "0", ""},
      {"Initialized", [&] { return Describe(device.Initialized()); }, "1", ""},
      {"PlayoutDevices", [&] { return Describe(device.PlayoutDevices()); }, "1", ""},
      {"RecordingDevices", [&] { return Describe(device.RecordingDevices()); }, "1", ""},
      {"PlayoutDeviceName(0)",
       [&] {
         char name[kAdmMaxDeviceNameSize], guid[kAdmMaxGuidSize];
         // Filled with a non-zero byte so that anything the device leaves unwritten can be told
         // from the zeros it must write.
         std::memset(name, 'x', sizeof(name));
         std::memset(guid, 'x', sizeof(guid));
         const int32_t result = device.PlayoutDeviceName(0, name, guid);
         // sizeof of a literal counts its terminator, so the check of `name` starts at index 13,
         // just past the 12 characters and their zero, and that of `guid` at index 23. Everything
         // from there to the end of each array must be zero.
         const bool zero_filled = std::all_of(name + sizeof("dummy_device"), name + sizeof(name),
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
         // Index 1 is past the single device. The recognisable texts show that a refused call
         // leaves both arrays as they were.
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
       [&] { return Describe(device.SetPlayoutDevice(AudioDeviceModule::kDefaultDevice)); }, "-1",
       ""},
      {"SetRecordingDevice(0)", [&] { return Describe(device.SetRecordingDevice(0)); }, "0", ""},
      {"SetRecordingDevice(1)", [&] { return Describe(device.SetRecordingDevice(1)); }, "-1", ""},
      {"SetRecordingDevice(default)",
       [&] {
         return Describe(device.SetRecordingDevice(AudioDeviceModule::kDefaultCommunicationDevice));
       },
       "-1", ""},
      {"PlayoutIsAvailable",
       [&] {
         // Starts as false, so the 1 in the expected text can only have been written by the
         // device.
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
         // Called in a statement of its own because the order in which arguments are evaluated is
         // unspecified: inside the list, the sample rate could be read before InitPlayout has set
         // it. The rate and channel count come from the attached buffer, which shows that the
         // format reached the engine's side.
         const int32_t result = device.InitPlayout();
         return Describe(result, device.PlayoutIsInitialized(),
                         attached.buffer().PlayoutSampleRate(),
                         attached.buffer().PlayoutChannels());
       },
       "0 1 48000 1", ""},
      {"RecordingIsInitialized before InitRecording",
       [&] { return Describe(device.RecordingIsInitialized()); }, "0", ""},
      {"InitRecording",
       [&] {
         const int32_t result = device.InitRecording();
         return Describe(result, device.RecordingIsInitialized(),
                         attached.buffer().RecordingSampleRate(),
                         attached.buffer().RecordingChannels());
       },
       "0 1 48000 1", ""},
      {"Playing", [&] { return Describe(device.Playing()); }, "0", ""},
      {"Recording", [&] { return Describe(device.Recording()); }, "0", ""},
      {"InitSpeaker", [&] { return Describe(device.InitSpeaker()); }, "0", ""},
      {"SpeakerIsInitialized", [&] { return Describe(device.SpeakerIsInitialized()); }, "1", ""},
      {"InitMicrophone", [&] { return Describe(device.InitMicrophone()); }, "0",
       log_lines::kInitMicrophone},
      {"MicrophoneIsInitialized", [&] { return Describe(device.MicrophoneIsInitialized()); }, "1",
       ""},
      {"speaker volume operations",
       [&] {
         bool available = true;
         // Three different values, so that the trailing "7 8 9" proves that no failing getter
         // wrote to its argument or to another's.
         uint32_t volume = 7, max = 8, min = 9;
         return Describe(device.SpeakerVolumeIsAvailable(available), device.SetSpeakerVolume(5),
                         device.SpeakerVolume(volume), device.MaxSpeakerVolume(max),
                         device.MinSpeakerVolume(min), available, volume, max, min);
       },
       "-1 -1 -1 -1 -1 1 7 8 9", ""},
      {"MicrophoneVolumeIsAvailable",
       [&] {
         bool available = false;
         return Describe(device.MicrophoneVolumeIsAvailable(available), available);
       },
       "0 1", log_lines::kMicrophoneVolumeIsAvailable},
      {"SetMicrophoneVolume(70000)", [&] { return Describe(device.SetMicrophoneVolume(70000)); },
       "0", std::string(log_lines::kSetMicrophoneVolume) + "70000"},
      {"MicrophoneVolume keeps the low 16 bits",
       [&] {
         // Reads what the row before stored: 70000 - 65536 = 4464. The log line of that row still
         // shows the full 70000, so the cut happens in the stored value and not in what is logged.
         uint32_t volume = 0;
         return Describe(device.MicrophoneVolume(volume), volume);
       },
       "0 4464", ""},
      {"MaxMicrophoneVolume",
       [&] {
         uint32_t max = 0;
         return Describe(device.MaxMicrophoneVolume(max), max);
       },
       "0 100", log_lines::kMaxMicrophoneVolume},
      {"MinMicrophoneVolume",
       [&] {
         uint32_t min = 0;
         return Describe(device.MinMicrophoneVolume(min), min);
       },
       "0 100", log_lines::kMinMicrophoneVolume},
      {"speaker mute operations",
       [&] {
         bool available = true, enabled = true;
         return Describe(device.SpeakerMuteIsAvailable(available), device.SetSpeakerMute(true),
                         device.SpeakerMute(enabled));
       },
       "-1 -1 -1", ""},
      {"microphone mute operations",
       [&] {
         // Both start as true, so the zeros expected for them show that the device wrote false.
         // Setting the mute is refused with -1, while asking for its state succeeds.
         bool available = true, enabled = true;
         return Describe(device.MicrophoneMuteIsAvailable(available), available,
                         device.SetMicrophoneMute(true), device.MicrophoneMute(enabled), enabled);
       },
       "0 0 -1 0 0", ""},
      {"stereo operations",
       [&] {
         // Six figures for each side, playout first: the availability call and its answer, setting
         // stereo off (0), setting it on (-1), then the getter and its answer. Turning stereo off
         // is accepted because it asks for the one channel the device already has.
         bool play_available = true, play = true, rec_available = true, rec = true;
         return Describe(device.StereoPlayoutIsAvailable(play_available), play_available,
                         device.SetStereoPlayout(false), device.SetStereoPlayout(true),
                         device.StereoPlayout(play), play,
                         device.StereoRecordingIsAvailable(rec_available), rec_available,
                         device.SetStereoRecording(false), device.SetStereoRecording(true),
                         device.StereoRecording(rec), rec);
       },
       "0 0 0 -1 0 0 0 0 0 -1 0 0", ""},
      {"PlayoutDelay",
       [&] {
         // The call reports success, and the 5 put in beforehand is still there afterwards.
         uint16_t delay_ms = 5;
         return Describe(device.PlayoutDelay(delay_ms), delay_ms);
       },
       "0 5", ""},
      {"GetPlayoutUnderrunCount before playout",
       [&] { return Describe(device.GetPlayoutUnderrunCount()); }, "0", ""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.call(), row.expected) << row.operation;
    if (!row.logged.empty()) {
      // The capture covers the whole table, so a count of 1 also means that no earlier row logged
      // the same line.
      EXPECT_EQ(log.Count(rtc::LS_INFO, row.logged), 1) << row.operation;
    }
  }
  // The engine asks some of them at every statistics refresh: none is an
  // error.
  EXPECT_EQ(log.Count(rtc::LS_ERROR, ""), 0);
}

// The engine's statistics ask for the count at every refresh; it is the
// play side's own, read from the counters the gateway reads as well.
TEST(FileAudioDeviceTest, PlayoutUnderrunCountIsTheFramesTheDeviceDidNotGetInTime) {
  auto counters = std::make_shared<BridgeCounters>();
  const std::unique_ptr<FileAudioDevice> device =
      LoopbackDevice(UdpTestSocket::FreePort(), DeviceClock::System(), counters);
  // Three sends, of which two count: the first went out within the frame period, the second
  // failed, and the third was one microsecond beyond the period. The device was never started, so
  // the result can come only from the shared counters.
  counters->CountSend(true, 200);
  counters->CountSend(false, 0);
  counters->CountSend(true, device_link::kFramePeriodUs + 1);
  EXPECT_EQ(device->GetPlayoutUnderrunCount(), 2);
}

// No Init operation runs here, so the zeros are what attaching left behind. The table test above
// sees 48000 and 1 in the same places once the Init operations have run.
TEST(FileAudioDeviceTest, AttachingABufferClearsItsFormatsUntilInit) {
  AttachedDevice attached(LoopbackDevice(UdpTestSocket::FreePort()));
  AudioDeviceBuffer& buffer = attached.buffer();
  EXPECT_EQ(buffer.PlayoutSampleRate(), 0u);
  EXPECT_EQ(buffer.RecordingSampleRate(), 0u);
  EXPECT_EQ(buffer.PlayoutChannels(), 0u);
  EXPECT_EQ(buffer.RecordingChannels(), 0u);
}

TEST(FileAudioDeviceTest, StartStopStartRunsBothSidesAgain) {
  const uint16_t port = UdpTestSocket::FreePort();
  AttachedDevice attached(LoopbackDevice(port));
  FileAudioDevice& device = attached.device();
  // Initialised once, ahead of both rounds: a stop must leave a side ready to start again without
  // another Init.
  ASSERT_EQ(device.InitPlayout(), 0);
  ASSERT_EQ(device.InitRecording(), 0);
  {
    // Holds the audio port as the device's end of the link. The block closes it before recording
    // starts, because the capture side has to bind the same port.
    UdpTestSocket device_end(kTestDeviceAddress, port);
    ASSERT_TRUE(device_end.ok());
    for (int round = 0; round < 2; ++round) {
      ASSERT_EQ(device.StartPlayout(), 0) << "round " << round;
      // A start while started changes nothing.
      ASSERT_EQ(device.StartPlayout(), 0) << "round " << round;
      ASSERT_TRUE(device_end.Receive(1000)) << "round " << round;
      ASSERT_EQ(device.StopPlayout(), 0);
      EXPECT_FALSE(device.Playing());
      // Takes away what was sent before the stop and is still queued; otherwise the next check
      // would mistake it for new traffic. The 50 ms wait that follows spans about five 10 ms
      // periods, enough for a side that is still running to show itself.
      device_end.Drain();
      EXPECT_FALSE(device_end.Receive(50)) << "still sending after stop";
    }
  }

  // Each start binds the audio port again, each stop frees it.
  const auto datagrams = DeviceToneDatagrams(2);
  UdpTestSocket from_device(kTestDeviceAddress, 0);
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(device.StartRecording(), 0) << "round " << round;
    ASSERT_EQ(device.StartRecording(), 0) << "round " << round;
    EXPECT_TRUE(device.Recording());
    ASSERT_TRUE(from_device.SendTo(kTestDeviceAddress, port, datagrams[round]));
    // The transport's count runs on across the restart, so the first round waits for one frame and
    // the second for two.
    EXPECT_TRUE(attached.transport().WaitForRecordedFrames(round + 1, kWait)) << "round " << round;
    ASSERT_EQ(device.StopRecording(), 0);
    EXPECT_FALSE(device.Recording());
  }
}

TEST(FileAudioDeviceTest, StopWithoutStartReturnsZeroAndClosesNothing) {
  AttachedDevice attached(LoopbackDevice(UdpTestSocket::FreePort()));
  FileAudioDevice& device = attached.device();
  LogCapture log;
  for (int stop = 0; stop < 2; ++stop) {
    // Each stop logs its lines even with nothing running, hence the counts of 2 after two passes.
    EXPECT_EQ(device.StopPlayout(), 0);
    EXPECT_EQ(device.StopRecording(), 0);
  }
  EXPECT_EQ(log.Count(rtc::LS_INFO, log_lines::kStoppedPlayout), 2);
  EXPECT_EQ(log.Count(rtc::LS_INFO, log_lines::kStopRecording), 2);
  EXPECT_EQ(log.Count(rtc::LS_INFO, log_lines::kStoppedRecording), 2);
}

TEST(FileAudioDeviceTest, RefusesToStartWithoutAnAttachedBuffer) {
  // Made without AttachedDevice, so no audio buffer is ever handed over. Each start must then fail
  // with one error line of its own and leave its side stopped.
  std::unique_ptr<FileAudioDevice> device = LoopbackDevice(UdpTestSocket::FreePort());
  LogCapture log;
  EXPECT_EQ(device->StartPlayout(), -1);
  EXPECT_EQ(device->StartRecording(), -1);
  EXPECT_FALSE(device->Playing());
  EXPECT_FALSE(device->Recording());
  EXPECT_EQ(log.Count(rtc::LS_ERROR, log_lines::kPlayoutWithoutBuffer), 1);
  EXPECT_EQ(log.Count(rtc::LS_ERROR, log_lines::kRecordingWithoutBuffer), 1);
}

// Takes every descriptor the process may still open, and gives them back when
// destroyed: the soft limit is lowered first, so that filling the table stays
// quick and bounded whatever the machine allows.
class DescriptorExhaustion {
 public:
  DescriptorExhaustion() {
    getrlimit(RLIMIT_NOFILE, &original_);
    rlimit lowered = original_;
    // Only the soft limit changes, and never upwards. The hard limit is carried over from the
    // copy, which lets the destructor raise the soft limit again without special rights.
    lowered.rlim_cur = std::min<rlim_t>(original_.rlim_cur, 256);
    setrlimit(RLIMIT_NOFILE, &lowered);
    // dup returns the lowest free descriptor, or -1 once the table is full, which ends the loop.
    // Descriptor 0 must be open, or the first call fails and nothing is taken.
    for (int descriptor = dup(0); descriptor >= 0; descriptor = dup(0)) {
      taken_.push_back(descriptor);
    }
  }
  ~DescriptorExhaustion() {
    for (int descriptor : taken_) {
      close(descriptor);
    }
    setrlimit(RLIMIT_NOFILE, &original_);
  }

 private:
  rlimit original_ = {};
  std::vector<int> taken_;
};

// With no descriptor left neither side can make its socket: both starts
// must say so rather than run a side that sends or hears nothing.
TEST(FileAudioDeviceTest, FailsToStartWithoutADescriptorLeft) {
  AttachedDevice attached(LoopbackDevice(UdpTestSocket::FreePort()));
  FileAudioDevice& device = attached.device();
  ASSERT_EQ(device.InitPlayout(), 0);
  ASSERT_EQ(device.InitRecording(), 0);
  // The undefined-behaviour sanitizer checks an object's dynamic type through
  // a pipe the first time it meets the type, and reports a bad type when it
  // cannot open one; stopping the idle sides meets the device thread's type
  // while descriptors are left.
  ASSERT_EQ(device.StopPlayout(), 0);
  ASSERT_EQ(device.StopRecording(), 0);
  LogCapture log;
  {
    // Lives only for this block. The destructor gives the descriptors back before the log is
    // checked and before the starts below, which need sockets again.
    DescriptorExhaustion exhaustion;
    EXPECT_EQ(device.StartPlayout(), -1);
    EXPECT_EQ(device.StartRecording(), -1);
    EXPECT_FALSE(device.Playing());
    EXPECT_FALSE(device.Recording());
  }
  // One error from each side, with different texts, shows that each failed at its own socket.
  EXPECT_EQ(log.Count(rtc::LS_ERROR, log_lines::kSendSocketFailed), 1);
  EXPECT_EQ(log.Count(rtc::LS_ERROR, log_lines::kCreateSocketFailed), 1);
  EXPECT_EQ(log.Count(rtc::LS_INFO, log_lines::kStartedPlayout), 0);
  EXPECT_EQ(log.Count(rtc::LS_INFO, log_lines::kStartedRecording), 0);

  // Nothing was left half started: with descriptors back, both start.
  EXPECT_EQ(device.StartPlayout(), 0);
  EXPECT_EQ(device.StartRecording(), 0);
  EXPECT_EQ(device.StopRecording(), 0);
  EXPECT_EQ(device.StopPlayout(), 0);
}

// How many threads of this process carry `name`.
int ThreadsNamed(const std::string& name) {
  // Linux lists each thread of the process as a directory here, with the thread's name in its
  // `comm` file. The kernel keeps at most 15 characters of a name, so a longer `name` would never
  // match.
  int count = 0;
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) {
    return count;
  }
  while (const dirent* task = readdir(tasks)) {
    std::ifstream comm(std::string("/proc/self/task/") + task->d_name + "/comm");
    std::string thread_name;
    // A thread may end between the listing and the opening of its file; the read then fails and
    // the thread is not counted.
    if (std::getline(comm, thread_name) && thread_name == name) {
      ++count;
    }
  }
  closedir(tasks);
  return count;
}

// The count of threads named `name` once it is `expected`, or after kWait:
// a thread names itself once it runs.
int ThreadsNamedOnceSettled(const std::string& name, int expected) {
  // The steady clock keeps the limit at two seconds even if the system time is changed meanwhile.
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  while (ThreadsNamed(name) != expected && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Counts afresh, so that after a timeout the caller's failure message shows the number actually
  // found.
  return ThreadsNamed(name);
}

// Both sides share one thread, named so that top -H and per-thread CPU
// figures show it; it runs while either side does, and a side that starts or
// stops while the other runs leaves it one thread.
TEST(FileAudioDeviceTest, BothSidesRunOnOneNamedThread) {
  AttachedDevice attached(LoopbackDevice(UdpTestSocket::FreePort()));
  FileAudioDevice& device = attached.device();
  const std::string name = DeviceLoop::kThreadName;
  EXPECT_EQ(ThreadsNamed(name), 0);
  ASSERT_EQ(device.StartPlayout(), 0);
  EXPECT_EQ(ThreadsNamedOnceSettled(name, 1), 1);
  ASSERT_EQ(device.StartRecording(), 0);
  EXPECT_EQ(ThreadsNamedOnceSettled(name, 1), 1);
  EXPECT_EQ(device.StopPlayout(), 0);
  EXPECT_EQ(ThreadsNamedOnceSettled(name, 1), 1);
  EXPECT_TRUE(device.Recording());
  EXPECT_EQ(device.StopRecording(), 0);
  // Asked without waiting, unlike the checks above: stopping the last side must have ended the
  // thread by the time it returns.
  EXPECT_EQ(ThreadsNamed(name), 0);
}

}  // namespace
}  // namespace webrtc
