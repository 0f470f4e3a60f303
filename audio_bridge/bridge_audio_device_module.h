#ifndef AUDIO_BRIDGE_BRIDGE_AUDIO_DEVICE_MODULE_H_
#define AUDIO_BRIDGE_BRIDGE_AUDIO_DEVICE_MODULE_H_

#include <memory>

#include "api/scoped_refptr.h"
#include "api/task_queue/task_queue_factory.h"
#include "modules/audio_device/audio_device_buffer.h"
#include "modules/audio_device/audio_device_generic.h"
#include "modules/audio_device/include/audio_device.h"

namespace webrtc {

// The media engine's audio device module, built around the bridge device.
// The installed library's own module always uses its silent dummy device, so
// the peer session hands this one to the peer-connection factory instead. It
// drives its device the way the library's module drives a platform device:
// the same checks, the same order of buffer and device calls.
//
// Thread affinity: the AudioDeviceBuffer inside belongs to the thread that
// constructs the module, and the voice engine calls the module on its worker
// thread. Construct it on the worker, and let the last reference go there.
class BridgeAudioDeviceModule : public AudioDeviceModule {
 public:
  // Owns `device` from now on, or a silent device when it is null, and
  // attaches the buffer to it before anything else reaches it.
  explicit BridgeAudioDeviceModule(std::unique_ptr<AudioDeviceGeneric> device);
  ~BridgeAudioDeviceModule() override;

  BridgeAudioDeviceModule(const BridgeAudioDeviceModule&) = delete;
  BridgeAudioDeviceModule& operator=(const BridgeAudioDeviceModule&) = delete;

  int32_t ActiveAudioLayer(AudioLayer* audioLayer) const override;
  int32_t RegisterAudioCallback(AudioTransport* audioCallback) override;

  int32_t Init() override;
  int32_t Terminate() override;
  bool Initialized() const override;

  int16_t PlayoutDevices() override;
  int16_t RecordingDevices() override;
  int32_t PlayoutDeviceName(uint16_t index, char name[kAdmMaxDeviceNameSize],
                            char guid[kAdmMaxGuidSize]) override;
  int32_t RecordingDeviceName(uint16_t index, char name[kAdmMaxDeviceNameSize],
                              char guid[kAdmMaxGuidSize]) override;

  int32_t SetPlayoutDevice(uint16_t index) override;
  int32_t SetPlayoutDevice(WindowsDeviceType device) override;
  int32_t SetRecordingDevice(uint16_t index) override;
  int32_t SetRecordingDevice(WindowsDeviceType device) override;

  int32_t PlayoutIsAvailable(bool* available) override;
  int32_t InitPlayout() override;
  bool PlayoutIsInitialized() const override;
  int32_t RecordingIsAvailable(bool* available) override;
  int32_t InitRecording() override;
  bool RecordingIsInitialized() const override;

  int32_t StartPlayout() override;
  int32_t StopPlayout() override;
  bool Playing() const override;
  int32_t StartRecording() override;
  int32_t StopRecording() override;
  bool Recording() const override;

  int32_t InitSpeaker() override;
  bool SpeakerIsInitialized() const override;
  int32_t InitMicrophone() override;
  bool MicrophoneIsInitialized() const override;

  int32_t SpeakerVolumeIsAvailable(bool* available) override;
  int32_t SetSpeakerVolume(uint32_t volume) override;
  int32_t SpeakerVolume(uint32_t* volume) const override;
  int32_t MaxSpeakerVolume(uint32_t* maxVolume) const override;
  int32_t MinSpeakerVolume(uint32_t* minVolume) const override;

  int32_t MicrophoneVolumeIsAvailable(bool* available) override;
  int32_t SetMicrophoneVolume(uint32_t volume) override;
  int32_t MicrophoneVolume(uint32_t* volume) const override;
  int32_t MaxMicrophoneVolume(uint32_t* maxVolume) const override;
  int32_t MinMicrophoneVolume(uint32_t* minVolume) const override;

  int32_t SpeakerMuteIsAvailable(bool* available) override;
  int32_t SetSpeakerMute(bool enable) override;
  int32_t SpeakerMute(bool* enabled) const override;

  int32_t MicrophoneMuteIsAvailable(bool* available) override;
  int32_t SetMicrophoneMute(bool enable) override;
  int32_t MicrophoneMute(bool* enabled) const override;

  int32_t StereoPlayoutIsAvailable(bool* available) const override;
  int32_t SetStereoPlayout(bool enable) override;
  int32_t StereoPlayout(bool* enabled) const override;
  int32_t StereoRecordingIsAvailable(bool* available) const override;
  int32_t SetStereoRecording(bool enable) override;
  int32_t StereoRecording(bool* enabled) const override;

  int32_t PlayoutDelay(uint16_t* delayMS) const override;

  bool BuiltInAECIsAvailable() const override;
  bool BuiltInAGCIsAvailable() const override;
  bool BuiltInNSIsAvailable() const override;
  int32_t EnableBuiltInAEC(bool enable) override;
  int32_t EnableBuiltInAGC(bool enable) override;
  int32_t EnableBuiltInNS(bool enable) override;

  int32_t GetPlayoutUnderrunCount() const override;

 private:
  // Declared in this order so that the buffer outlives the device, which
  // holds a pointer to it, and the task queue factory outlives the buffer.
  std::unique_ptr<TaskQueueFactory> task_queue_factory_;
  AudioDeviceBuffer audio_device_buffer_;
  std::unique_ptr<AudioDeviceGeneric> audio_device_;
  bool initialized_ = false;
};

// The module for the call: its device comes from
// FileAudioDeviceFactory::CreateFileAudioDevice, so SetIpAddrToUse must have
// run first. Call it on the media engine's worker thread (see above).
rtc::scoped_refptr<AudioDeviceModule> CreateBridgeAudioDeviceModule();

}  // namespace webrtc

#endif  // AUDIO_BRIDGE_BRIDGE_AUDIO_DEVICE_MODULE_H_
