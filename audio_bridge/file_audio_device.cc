/*
 * Presents the bridge to the media library as an audio device module with exactly one playout and
 * one recording device, both at index 0. Format setup goes to engine_, which holds the library's
 * buffer; starting and stopping go to playout_ and capture_, which loop_ drives together. The
 * library attaches its buffer first, then initialises a side, then starts it. Controls that the
 * bridge does not have, such as speaker volume and mute, answer -1, while the microphone reports a
 * fixed range and remembers the volume it is given.
 */
#include "audio_bridge/file_audio_device.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "audio_bridge/log_lines.h"
#include "rtc_base/logging.h"

namespace webrtc {
namespace {

constexpr char kDeviceName[] = "dummy_device";
constexpr char kDeviceGuid[] = "dummy_device_unique_id";

// Fills in the name and identifier that playout and recording share. On a wrong index or a null
// pointer it returns -1 and writes to neither array.
int32_t NameTheOnlyDevice(uint16_t index, char name[kAdmMaxDeviceNameSize],
                          char guid[kAdmMaxGuidSize]) {
  if (index != 0 || name == nullptr || guid == nullptr) {
    return -1;
  }
  // Both arrays are cleared over their full size, so no old bytes follow the text. The copies
  // below include the terminating NUL: 13 bytes for the 12 letters of the name.
  std::memset(name, 0, kAdmMaxDeviceNameSize);
  std::memset(guid, 0, kAdmMaxGuidSize);
  std::memcpy(name, kDeviceName, sizeof(kDeviceName));
  std::memcpy(guid, kDeviceGuid, sizeof(kDeviceGuid));
  return 0;
}

// A refused index leaves the earlier selection as it was.
int32_t SelectTheOnlyDevice(uint16_t index, int32_t& selected_index) {
  if (index != 0) {
    return -1;
  }
  selected_index = 0;
  return 0;
}

// The return value repeats the answer: 0 with true when index 0 is selected, -1 with false for any
// other value.
int32_t ReportAvailability(int32_t selected_index, bool& available) {
  available = selected_index == 0;
  return available ? 0 : -1;
}

}  // namespace

FileAudioDevice::FileAudioDevice(int id, unsigned int port, in_addr address)
    : FileAudioDevice(id, port, address, DeviceClock::System()) {}

// Makes counters of its own, for a caller that has none to share.
FileAudioDevice::FileAudioDevice(int id, unsigned int port, in_addr address, DeviceClock& clock)
    : FileAudioDevice(id, port, address, std::make_shared<BridgeCounters>(), clock) {}

// The constructor that the other two end in. Both sides get a reference to the object behind
// counters_, so counters_ must be declared before them in the class: members are built in
// declaration order, whatever the order of this list. The shared pointer keeps the counters alive
// for as long as the device may write to them.
FileAudioDevice::FileAudioDevice(int /*id*/, unsigned int port, in_addr address,
                                 std::shared_ptr<BridgeCounters> counters, DeviceClock& clock)
    : counters_(std::move(counters)),
      playout_(port, address, clock, engine_, *counters_),
      capture_(port, address, clock, engine_, *counters_),
      loop_(clock, playout_, capture_) {}

// The thread ends first; each side then stops itself if still started.
FileAudioDevice::~FileAudioDevice() = default;

// There is no platform audio layer to name, so the call fails and leaves the argument untouched.
int32_t FileAudioDevice::ActiveAudioLayer(AudioDeviceModule::AudioLayer& /*audioLayer*/) const {
  return -1;
}

AudioDeviceGeneric::InitStatus FileAudioDevice::Init() {
  return InitStatus::OK;
}

int32_t FileAudioDevice::Terminate() {
  return 0;
}

bool FileAudioDevice::Initialized() const {
  return true;
}

int16_t FileAudioDevice::PlayoutDevices() {
  return 1;
}

int16_t FileAudioDevice::RecordingDevices() {
  return 1;
}

int32_t FileAudioDevice::PlayoutDeviceName(uint16_t index, char name[kAdmMaxDeviceNameSize],
                                           char guid[kAdmMaxGuidSize]) {
  return NameTheOnlyDevice(index, name, guid);
}

int32_t FileAudioDevice::RecordingDeviceName(uint16_t index, char name[kAdmMaxDeviceNameSize],
                                             char guid[kAdmMaxGuidSize]) {
  return NameTheOnlyDevice(index, name, guid);
}

int32_t FileAudioDevice::SetPlayoutDevice(uint16_t index) {
  return SelectTheOnlyDevice(index, playout_device_index_);
}

// Only selection by index is supported; the Windows device roles have no meaning here.
int32_t FileAudioDevice::SetPlayoutDevice(AudioDeviceModule::WindowsDeviceType /*device*/) {
  return -1;
}

int32_t FileAudioDevice::SetRecordingDevice(uint16_t index) {
  return SelectTheOnlyDevice(index, recording_device_index_);
}

int32_t FileAudioDevice::SetRecordingDevice(AudioDeviceModule::WindowsDeviceType /*device*/) {
  return -1;
}

int32_t FileAudioDevice::PlayoutIsAvailable(bool& available) {
  return ReportAvailability(playout_device_index_, available);
}

// Refused while playout runs, so the format cannot be set again under a side that is pulling
// frames. Before that, repeated calls are harmless: they set the same format again.
int32_t FileAudioDevice::InitPlayout() {
  if (playout_.Playing()) {
    return -1;
  }
  engine_.InitPlayoutFormat();
  return 0;
}

bool FileAudioDevice::PlayoutIsInitialized() const {
  return engine_.playout_initialized();
}

int32_t FileAudioDevice::RecordingIsAvailable(bool& available) {
  return ReportAvailability(recording_device_index_, available);
}

int32_t FileAudioDevice::InitRecording() {
  if (capture_.Recording()) {
    return -1;
  }
  engine_.InitRecordingFormat();
  return 0;
}

bool FileAudioDevice::RecordingIsInitialized() const {
  return engine_.recording_initialized();
}

// A side that already plays returns 0 at once, so a repeated start does not interrupt the loop
// that recording shares. Otherwise the side changes state inside WithLoopStopped, and its own
// result is what the caller gets.
int32_t FileAudioDevice::StartPlayout() {
  return playout_.Playing() ? 0 : WithLoopStopped([this] { return playout_.Start(); });
}

// Has no such shortcut: a stop goes through WithLoopStopped even when nothing plays, and
// playout_.Stop() decides the result.
int32_t FileAudioDevice::StopPlayout() {
  return WithLoopStopped([this] { return playout_.Stop(); });
}

bool FileAudioDevice::Playing() const {
  return playout_.Playing();
}

// Mirrors StartPlayout for the capture side; starting one side does not start the other.
int32_t FileAudioDevice::StartRecording() {
  return capture_.Recording() ? 0 : WithLoopStopped([this] { return capture_.Start(); });
}

int32_t FileAudioDevice::StopRecording() {
  return WithLoopStopped([this] { return capture_.Stop(); });
}

bool FileAudioDevice::Recording() const {
  return capture_.Recording();
}

int32_t FileAudioDevice::InitSpeaker() {
  return 0;
}

bool FileAudioDevice::SpeakerIsInitialized() const {
  return true;
}

int32_t FileAudioDevice::InitMicrophone() {
  RTC_LOG(LS_INFO) << log_lines::kInitMicrophone;
  return 0;
}

bool FileAudioDevice::MicrophoneIsInitialized() const {
  return true;
}

int32_t FileAudioDevice::SpeakerVolumeIsAvailable(bool& /*available*/) {
  return -1;
}

int32_t FileAudioDevice::SetSpeakerVolume(uint32_t /*volume*/) {
  return -1;
}

int32_t FileAudioDevice::SpeakerVolume(uint32_t& /*volume*/) const {
  return -1;
}

int32_t FileAudioDevice::MaxSpeakerVolume(uint32_t& /*maxVolume*/) const {
  return -1;
}

int32_t FileAudioDevice::MinSpeakerVolume(uint32_t& /*minVolume*/) const {
  return -1;
}

int32_t FileAudioDevice::MicrophoneVolumeIsAvailable(bool& available) {
  RTC_LOG(LS_INFO) << log_lines::kMicrophoneVolumeIsAvailable;
  available = true;
  return 0;
}

int32_t FileAudioDevice::SetMicrophoneVolume(uint32_t volume) {
  RTC_LOG(LS_INFO) << log_lines::kSetMicrophoneVolume << volume;
  // Only the low 16 bits are kept: 100 reads back as 100, and 65636 (65536 + 100) does too.
  microphone_volume_ = static_cast<uint16_t>(volume & 0xFFFF);
  return 0;
}

int32_t FileAudioDevice::MicrophoneVolume(uint32_t& volume) const {
  volume = microphone_volume_;
  return 0;
}

// The maximum and the minimum are the same: the device has one fixed level.
int32_t FileAudioDevice::MaxMicrophoneVolume(uint32_t& maxVolume) const {
  RTC_LOG(LS_INFO) << log_lines::kMaxMicrophoneVolume;
  maxVolume = 100;
  return 0;
}

int32_t FileAudioDevice::MinMicrophoneVolume(uint32_t& minVolume) const {
  RTC_LOG(LS_INFO) << log_lines::kMinMicrophoneVolume;
  minVolume = 100;
  return 0;
}

int32_t FileAudioDevice::SpeakerMuteIsAvailable(bool& /*available*/) {
  return -1;
}

int32_t FileAudioDevice::SetSpeakerMute(bool /*enable*/) {
  return -1;
}

int32_t FileAudioDevice::SpeakerMute(bool& /*enabled*/) const {
  return -1;
}

// The query itself succeeds and answers no, unlike the speaker's, which returns -1. The state is
// likewise readable as not muted, and only an attempt to set it fails.
int32_t FileAudioDevice::MicrophoneMuteIsAvailable(bool& available) {
  available = false;
  return 0;
}

int32_t FileAudioDevice::SetMicrophoneMute(bool /*enable*/) {
  return -1;
}

int32_t FileAudioDevice::MicrophoneMute(bool& enabled) const {
  enabled = false;
  return 0;
}

// The link carries one channel each way, so both sides are mono: the engine
// asks for stereo only where it is available, and a request for it is refused.
int32_t FileAudioDevice::StereoPlayoutIsAvailable(bool& available) {
  available = false;
  return 0;
}

// Turning stereo off succeeds, because mono is already the state; only turning it on fails.
int32_t FileAudioDevice::SetStereoPlayout(bool enable) {
  return enable ? -1 : 0;
}

int32_t FileAudioDevice::StereoPlayout(bool& enabled) const {
  enabled = false;
  return 0;
}

int32_t FileAudioDevice::StereoRecordingIsAvailable(bool& available) {
  available = false;
  return 0;
}

int32_t FileAudioDevice::SetStereoRecording(bool enable) {
  return enable ? -1 : 0;
}

int32_t FileAudioDevice::StereoRecording(bool& enabled) const {
  enabled = false;
  return 0;
}

int32_t FileAudioDevice::PlayoutDelay(uint16_t& /*delayMS*/) const {
  return 0;
}

// The counter is compared as 64 bits before the cast, so a count above 2147483647 stays at that
// maximum instead of turning negative.
int32_t FileAudioDevice::GetPlayoutUnderrunCount() const {
  return static_cast<int32_t>(std::min<uint64_t>(counters_->Read().playout_underruns,
                                                 std::numeric_limits<int32_t>::max()));
}

// One call serves both directions, since playout_ and capture_ were given the same engine_.
void FileAudioDevice::AttachAudioBuffer(AudioDeviceBuffer* audioBuffer) {
  engine_.Attach(audioBuffer);
}

}  // namespace webrtc
