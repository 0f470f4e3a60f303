/*
 * Adapts one platform audio device, which answers through references, to the media engine's
 * pointer-based device module interface. The constructor attaches the module's own audio buffer to
 * the device, so samples pass between the device and the buffer while this code only carries
 * control calls. After that the order is Init, then a side's stereo choice, InitPlayout or
 * InitRecording, and the matching Start. The initialized_ flag, set by Init and cleared by
 * Terminate, gates the calls that reach the device, apart from the question for the audio layer. A
 * refused call returns -1, or false where the answer is a plain bool.
 */
#include "audio_bridge/bridge_audio_device_module.h"

#include <utility>

#include "api/make_ref_counted.h"
#include "api/task_queue/default_task_queue_factory.h"
#include "audio_bridge/file_audio_device.h"
#include "audio_bridge/file_audio_device_factory.h"
#include "audio_bridge/log_lines.h"
#include "modules/audio_device/dummy/audio_device_dummy.h"
#include "rtc_base/logging.h"

namespace webrtc {
namespace {

// The id that the library's module hands its platform device; the device
// ignores it.
constexpr int kModuleId = 0;

// Turns a null device into the silent one, so audio_device_ is set from construction on and the
// methods below call through it without a null check. The log line tells which of the two was
// taken.
std::unique_ptr<AudioDeviceGeneric> DeviceOrSilence(std::unique_ptr<AudioDeviceGeneric> device) {
  if (device) {
    RTC_LOG(LS_INFO) << log_lines::kUsingBridgeDevice;
    return device;
  }
  RTC_LOG(LS_INFO) << log_lines::kUsingSilentDevice;
  return std::make_unique<AudioDeviceDummy>();
}

// The module's interface answers through pointers where the device answers
// through references: ask the device, and hand the answer out only when it
// succeeded.
template <typename Value, typename Query>
int32_t AnswerThroughPointer(bool initialized, Value* out, Query query) {
  // The query does not run in either case, so a caller with a null pointer gets -1 without the
  // device being asked.
  if (!initialized || out == nullptr) {
    return -1;
  }
  // Value-initialised, so the query starts from zero or false rather than from whatever the
  // caller's variable held.
  Value value{};
  // Only -1 counts as failure here. Any other result is reported to the caller as 0, and on -1 the
  // caller's variable keeps its old value.
  if (query(value) == -1) {
    return -1;
  }
  *out = value;
  return 0;
}

}  // namespace

// The buffer is given a bare pointer to the task queue factory, so the factory member has to be
// built before the buffer and outlive it. Keep that order when moving the members.
BridgeAudioDeviceModule::BridgeAudioDeviceModule(std::unique_ptr<AudioDeviceGeneric> device)
    : task_queue_factory_(CreateDefaultTaskQueueFactory()),
      audio_device_buffer_(task_queue_factory_.get()),
      audio_device_(DeviceOrSilence(std::move(device))) {
  // Done at construction rather than in Init, so the device has its buffer before any later call
  // can initialise or start a side.
  audio_device_->AttachAudioBuffer(&audio_device_buffer_);
}

// Does not go through Terminate or the Stop methods; what is still running at this point is left
// to the members' own destructors.
BridgeAudioDeviceModule::~BridgeAudioDeviceModule() = default;

// Passes true in place of initialized_, so the layer can be asked for before Init; only a null
// pointer or the device's own failure gives -1.
int32_t BridgeAudioDeviceModule::ActiveAudioLayer(AudioLayer* audioLayer) const {
  return AnswerThroughPointer(true, audioLayer, [this](AudioLayer& layer) {
    return audio_device_->ActiveAudioLayer(layer);
  });
}

// Goes to the buffer, not the device, and needs no Init: the transport can be registered before
// the device is brought up.
int32_t BridgeAudioDeviceModule::RegisterAudioCallback(AudioTransport* audioCallback) {
  return audio_device_buffer_.RegisterAudioCallback(audioCallback);
}

int32_t BridgeAudioDeviceModule::Init() {
  // A repeated Init succeeds without reaching the device a second time.
  if (initialized_) {
    return 0;
  }
  // On failure initialized_ stays false, so the gated calls go on being refused and a later Init
  // tries the device again.
  if (audio_device_->Init() != AudioDeviceGeneric::InitStatus::OK) {
    RTC_LOG(LS_ERROR) << log_lines::kDeviceInitFailed;
    return -1;
  }
  initialized_ = true;
  return 0;
}

int32_t BridgeAudioDeviceModule::Terminate() {
  if (!initialized_) {
    return 0;
  }
  // The flag is cleared only once the device has shut down. If that fails the module still counts
  // as initialised, so Terminate can be called again.
  if (audio_device_->Terminate() == -1) {
    return -1;
  }
  initialized_ = false;
  return 0;
}

bool BridgeAudioDeviceModule::Initialized() const {
  return initialized_;
}

int16_t BridgeAudioDeviceModule::PlayoutDevices() {
  return initialized_ ? audio_device_->PlayoutDevices() : -1;
}

int16_t BridgeAudioDeviceModule::RecordingDevices() {
  return initialized_ ? audio_device_->RecordingDevices() : -1;
}

// Only name is checked for null; guid is handed on as it came. The device's result is reduced to
// -1 or 0.
int32_t BridgeAudioDeviceModule::PlayoutDeviceName(uint16_t index, char name[kAdmMaxDeviceNameSize],
                                                   char guid[kAdmMaxGuidSize]) {
  if (!initialized_ || name == nullptr) {
    return -1;
  }
  return audio_device_->PlayoutDeviceName(index, name, guid) == -1 ? -1 : 0;
}

int32_t BridgeAudioDeviceModule::RecordingDeviceName(uint16_t index,
                                                     char name[kAdmMaxDeviceNameSize],
                                                     char guid[kAdmMaxGuidSize]) {
  if (!initialized_ || name == nullptr) {
    return -1;
  }
  return audio_device_->RecordingDeviceName(index, name, guid) == -1 ? -1 : 0;
}

// The four device selectors hand back the device's own result unchanged, unlike the name queries
// above.
int32_t BridgeAudioDeviceModule::SetPlayoutDevice(uint16_t index) {
  return initialized_ ? audio_device_->SetPlayoutDevice(index) : -1;
}

int32_t BridgeAudioDeviceModule::SetPlayoutDevice(WindowsDeviceType device) {
  return initialized_ ? audio_device_->SetPlayoutDevice(device) : -1;
}

int32_t BridgeAudioDeviceModule::SetRecordingDevice(uint16_t index) {
  return initialized_ ? audio_device_->SetRecordingDevice(index) : -1;
}

int32_t BridgeAudioDeviceModule::SetRecordingDevice(WindowsDeviceType device) {
  return initialized_ ? audio_device_->SetRecordingDevice(device) : -1;
}

int32_t BridgeAudioDeviceModule::PlayoutIsAvailable(bool* available) {
  return AnswerThroughPointer(initialized_, available, [this](bool& value) {
    return audio_device_->PlayoutIsAvailable(value);
  });
}

int32_t BridgeAudioDeviceModule::InitPlayout() {
  if (!initialized_) {
    return -1;
  }
  // A side that is already initialised is left as it is and reported as success, so repeated calls
  // do not set the device up twice.
  if (PlayoutIsInitialized()) {
    return 0;
  }
  return audio_device_->InitPlayout();
}

// Includes initialized_, so the answer is false before Init and after Terminate whatever the
// device would say. InitPlayout relies on this answer.
bool BridgeAudioDeviceModule::PlayoutIsInitialized() const {
  return initialized_ && audio_device_->PlayoutIsInitialized();
}

int32_t BridgeAudioDeviceModule::RecordingIsAvailable(bool* available) {
  return AnswerThroughPointer(initialized_, available, [this](bool& value) {
    return audio_device_->RecordingIsAvailable(value);
  });
}

int32_t BridgeAudioDeviceModule::InitRecording() {
  if (!initialized_) {
    return -1;
  }
  if (RecordingIsInitialized()) {
    return 0;
  }
  return audio_device_->InitRecording();
}

bool BridgeAudioDeviceModule::RecordingIsInitialized() const {
  return initialized_ && audio_device_->RecordingIsInitialized();
}

int32_t BridgeAudioDeviceModule::StartPlayout() {
  if (!initialized_) {
    return -1;
  }
  if (Playing()) {
    return 0;
  }
  // The buffer starts before the device, because the device may ask it for audio as soon as it
  // runs.
  audio_device_buffer_.StartPlayout();
  return audio_device_->StartPlayout();
}

int32_t BridgeAudioDeviceModule::StopPlayout() {
  if (!initialized_) {
    return -1;
  }
  // The reverse of the start order: the device stops using the buffer before the buffer is
  // stopped. The result is held back so that the buffer is stopped even when the device reports a
  // failure. There is no Playing() check, so stopping an idle side still reaches both.
  const int32_t result = audio_device_->StopPlayout();
  audio_device_buffer_.StopPlayout();
  return result;
}

bool BridgeAudioDeviceModule::Playing() const {
  return initialized_ && audio_device_->Playing();
}

int32_t BridgeAudioDeviceModule::StartRecording() {
  if (!initialized_) {
    return -1;
  }
  if (Recording()) {
    return 0;
  }
  // As for playout, the buffer has to be ready before the device can deliver its first captured
  // samples.
  audio_device_buffer_.StartRecording();
  return audio_device_->StartRecording();
}

int32_t BridgeAudioDeviceModule::StopRecording() {
  if (!initialized_) {
    return -1;
  }
  // The device goes first so that no captured samples follow the buffer's stop; its result is what
  // the caller gets.
  const int32_t result = audio_device_->StopRecording();
  audio_device_buffer_.StopRecording();
  return result;
}

bool BridgeAudioDeviceModule::Recording() const {
  return initialized_ && audio_device_->Recording();
}

int32_t BridgeAudioDeviceModule::InitSpeaker() {
  return initialized_ ? audio_device_->InitSpeaker() : -1;
}

bool BridgeAudioDeviceModule::SpeakerIsInitialized() const {
  return initialized_ && audio_device_->SpeakerIsInitialized();
}

int32_t BridgeAudioDeviceModule::InitMicrophone() {
  return initialized_ ? audio_device_->InitMicrophone() : -1;
}

bool BridgeAudioDeviceModule::MicrophoneIsInitialized() const {
  return initialized_ && audio_device_->MicrophoneIsInitialized();
}

int32_t BridgeAudioDeviceModule::SpeakerVolumeIsAvailable(bool* available) {
  return AnswerThroughPointer(initialized_, available, [this](bool& value) {
    return audio_device_->SpeakerVolumeIsAvailable(value);
  });
}

// The level is handed on without a range check here; the limits to ask for are MinSpeakerVolume
// and MaxSpeakerVolume.
int32_t BridgeAudioDeviceModule::SetSpeakerVolume(uint32_t volume) {
  return initialized_ ? audio_device_->SetSpeakerVolume(volume) : -1;
}

// For example, if the device sets the value to 7 and returns 0, *volume becomes 7 and the result
// is 0; if it returns -1, *volume is untouched.
int32_t BridgeAudioDeviceModule::SpeakerVolume(uint32_t* volume) const {
  return AnswerThroughPointer(initialized_, volume, [this](uint32_t& value) {
    return audio_device_->SpeakerVolume(value);
  });
}

int32_t BridgeAudioDeviceModule::MaxSpeakerVolume(uint32_t* maxVolume) const {
  return AnswerThroughPointer(initialized_, maxVolume, [this](uint32_t& value) {
    return audio_device_->MaxSpeakerVolume(value);
  });
}

int32_t BridgeAudioDeviceModule::MinSpeakerVolume(uint32_t* minVolume) const {
  return AnswerThroughPointer(initialized_, minVolume, [this](uint32_t& value) {
    return audio_device_->MinSpeakerVolume(value);
  });
}

int32_t BridgeAudioDeviceModule::MicrophoneVolumeIsAvailable(bool* available) {
  return AnswerThroughPointer(initialized_, available, [this](bool& value) {
    return audio_device_->MicrophoneVolumeIsAvailable(value);
  });
}

int32_t BridgeAudioDeviceModule::SetMicrophoneVolume(uint32_t volume) {
  return initialized_ ? audio_device_->SetMicrophoneVolume(volume) : -1;
}

int32_t BridgeAudioDeviceModule::MicrophoneVolume(uint32_t* volume) const {
  return AnswerThroughPointer(initialized_, volume, [this](uint32_t& value) {
    return audio_device_->MicrophoneVolume(value);
  });
}

int32_t BridgeAudioDeviceModule::MaxMicrophoneVolume(uint32_t* maxVolume) const {
  return AnswerThroughPointer(initialized_, maxVolume, [this](uint32_t& value) {
    return audio_device_->MaxMicrophoneVolume(value);
  });
}

int32_t BridgeAudioDeviceModule::MinMicrophoneVolume(uint32_t* minVolume) const {
  return AnswerThroughPointer(initialized_, minVolume, [this](uint32_t& value) {
    return audio_device_->MinMicrophoneVolume(value);
  });
}

int32_t BridgeAudioDeviceModule::SpeakerMuteIsAvailable(bool* available) {
  return AnswerThroughPointer(initialized_, available, [this](bool& value) {
    return audio_device_->SpeakerMuteIsAvailable(value);
  });
}

int32_t BridgeAudioDeviceModule::SetSpeakerMute(bool enable) {
  return initialized_ ? audio_device_->SetSpeakerMute(enable) : -1;
}

int32_t BridgeAudioDeviceModule::SpeakerMute(bool* enabled) const {
  return AnswerThroughPointer(initialized_, enabled,
                              [this](bool& value) { return audio_device_->SpeakerMute(value); });
}

int32_t BridgeAudioDeviceModule::MicrophoneMuteIsAvailable(bool* available) {
  return AnswerThroughPointer(initialized_, available, [this](bool& value) {
    return audio_device_->MicrophoneMuteIsAvailable(value);
  });
}

int32_t BridgeAudioDeviceModule::SetMicrophoneMute(bool enable) {
  return initialized_ ? audio_device_->SetMicrophoneMute(enable) : -1;
}

int32_t BridgeAudioDeviceModule::MicrophoneMute(bool* enabled) const {
  return AnswerThroughPointer(initialized_, enabled,
                              [this](bool& value) { return audio_device_->MicrophoneMute(value); });
}

int32_t BridgeAudioDeviceModule::StereoPlayoutIsAvailable(bool* available) const {
  return AnswerThroughPointer(initialized_, available, [this](bool& value) {
    return audio_device_->StereoPlayoutIsAvailable(value);
  });
}

// Stereo is chosen before the side is initialised; the device then sets the
// buffer's format for good in InitPlayout or InitRecording.
int32_t BridgeAudioDeviceModule::SetStereoPlayout(bool enable) {
  if (!initialized_) {
    return -1;
  }
  // Refused once playout is initialised, even when the requested setting equals the current one.
  if (audio_device_->PlayoutIsInitialized()) {
    RTC_LOG(LS_ERROR) << log_lines::kStereoPlayoutWhileInitialized;
    return -1;
  }
  // Stricter than the pointer queries: any result but 0 counts as a refusal, not just -1.
  if (audio_device_->SetStereoPlayout(enable) != 0) {
    RTC_LOG(LS_WARNING) << log_lines::kStereoPlayoutUnsupported;
    return -1;
  }
  // Reached only after the device has accepted, so device and buffer change together: true gives 2
  // channels, false gives 1. After a refusal the buffer keeps its earlier count.
  audio_device_buffer_.SetPlayoutChannels(enable ? 2 : 1);
  return 0;
}

int32_t BridgeAudioDeviceModule::StereoPlayout(bool* enabled) const {
  return AnswerThroughPointer(initialized_, enabled,
                              [this](bool& value) { return audio_device_->StereoPlayout(value); });
}

int32_t BridgeAudioDeviceModule::StereoRecordingIsAvailable(bool* available) const {
  return AnswerThroughPointer(initialized_, available, [this](bool& value) {
    return audio_device_->StereoRecordingIsAvailable(value);
  });
}

int32_t BridgeAudioDeviceModule::SetStereoRecording(bool enable) {
  if (!initialized_) {
    return -1;
  }
  // Looks at the recording side alone, so an initialised playout does not block this choice.
  if (audio_device_->RecordingIsInitialized()) {
    RTC_LOG(LS_ERROR) << log_lines::kStereoRecordingWhileInitialized;
    return -1;
  }
  if (audio_device_->SetStereoRecording(enable) != 0) {
    RTC_LOG(LS_WARNING) << log_lines::kStereoRecordingUnsupported;
    return -1;
  }
  // The buffer keeps a channel count for each direction; this one leaves the playout count as it
  // was.
  audio_device_buffer_.SetRecordingChannels(enable ? 2 : 1);
  return 0;
}

int32_t BridgeAudioDeviceModule::StereoRecording(bool* enabled) const {
  return AnswerThroughPointer(
      initialized_, enabled, [this](bool& value) { return audio_device_->StereoRecording(value); });
}

int32_t BridgeAudioDeviceModule::PlayoutDelay(uint16_t* delayMS) const {
  return AnswerThroughPointer(initialized_, delayMS, [this](uint16_t& value) {
    return audio_device_->PlayoutDelay(value);
  });
}

// Neither device this module can own (the bridge device, the silent one)
// has built-in effects: both keep the library's base answers, which log
// "Not supported on this platform" at error severity on every question, so
// the module gives those answers without asking.
bool BridgeAudioDeviceModule::BuiltInAECIsAvailable() const {
  return false;
}

bool BridgeAudioDeviceModule::BuiltInAGCIsAvailable() const {
  return false;
}

bool BridgeAudioDeviceModule::BuiltInNSIsAvailable() const {
  return false;
}

// The three switches ignore their argument and the module's state: turning an effect off is
// answered with -1 just like turning it on.
int32_t BridgeAudioDeviceModule::EnableBuiltInAEC(bool) {
  return -1;
}

int32_t BridgeAudioDeviceModule::EnableBuiltInAGC(bool) {
  return -1;
}

int32_t BridgeAudioDeviceModule::EnableBuiltInNS(bool) {
  return -1;
}

// Before Init the -1 means that there is no answer, not a count.
int32_t BridgeAudioDeviceModule::GetPlayoutUnderrunCount() const {
  return initialized_ ? audio_device_->GetPlayoutUnderrunCount() : -1;
}

// The factory's result goes straight into a unique_ptr that the module takes over. If the factory
// gives null, the constructor puts the silent device in its place, so the caller still gets a
// working module.
rtc::scoped_refptr<AudioDeviceModule> CreateBridgeAudioDeviceModule() {
  return rtc::make_ref_counted<BridgeAudioDeviceModule>(std::unique_ptr<AudioDeviceGeneric>(
      FileAudioDeviceFactory::CreateFileAudioDevice(kModuleId)));
}

}  // namespace webrtc
