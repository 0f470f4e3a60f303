#ifndef AUDIO_BRIDGE_FILE_AUDIO_DEVICE_H_
#define AUDIO_BRIDGE_FILE_AUDIO_DEVICE_H_

#include <netinet/in.h>

#include <cstdint>
#include <memory>

#include "audio_bridge/bridge_counters.h"
#include "audio_bridge/device_capture.h"
#include "audio_bridge/device_clock.h"
#include "audio_bridge/device_loop.h"
#include "audio_bridge/device_playout.h"
#include "audio_bridge/engine_audio_buffer.h"
#include "modules/audio_device/audio_device_buffer.h"
#include "modules/audio_device/audio_device_generic.h"

namespace webrtc {

// The media engine's sound card in this system. What the engine plays out
// (the browser's voice) leaves for the IP audio device as one datagram of the
// device link (device_link/link_format.h) every 10 ms; every datagram that
// the device sends back to the audio port is decoded and delivered as the
// next 10 ms of microphone input.
//
// This class gives the device interface's answers: one playout and one
// recording device, each fixed at 48000 Hz, one channel, 480 frames per
// buffer. The two sides start and stop on their own: DevicePlayout
// (device_playout.h) and DeviceCapture (device_capture.h), which meet the
// engine through EngineAudioBuffer, the holder of the device's one lock; one
// thread runs both (DeviceLoop, device_loop.h).
//
// Threads: the engine's worker calls the operations; the device thread runs
// while either side is started.
class FileAudioDevice : public AudioDeviceGeneric {
 public:
  // `id` is not used. `port`'s low 16 bits are the audio port; `address` is
  // the device's IPv4 address in network byte order. The device counts into
  // counters of its own.
  FileAudioDevice(int id, unsigned int port, in_addr address);
  // The same, with both sides' 10 ms schedules taken from `clock`, which must
  // outlive the device.
  FileAudioDevice(int id, unsigned int port, in_addr address, DeviceClock& clock);
  // The same, counting into `counters`, which the caller may read as the
  // call goes on.
  FileAudioDevice(int id, unsigned int port, in_addr address,
                  std::shared_ptr<BridgeCounters> counters, DeviceClock& clock);
  ~FileAudioDevice() override;

  FileAudioDevice(const FileAudioDevice&) = delete;
  FileAudioDevice& operator=(const FileAudioDevice&) = delete;

  int32_t ActiveAudioLayer(AudioDeviceModule::AudioLayer& audioLayer) const override;

  InitStatus Init() override;
  int32_t Terminate() override;
  bool Initialized() const override;

  int16_t PlayoutDevices() override;
  int16_t RecordingDevices() override;
  int32_t PlayoutDeviceName(uint16_t index, char name[kAdmMaxDeviceNameSize],
                            char guid[kAdmMaxGuidSize]) override;
  int32_t RecordingDeviceName(uint16_t index, char name[kAdmMaxDeviceNameSize],
                              char guid[kAdmMaxGuidSize]) override;

  int32_t SetPlayoutDevice(uint16_t index) override;
  int32_t SetPlayoutDevice(AudioDeviceModule::WindowsDeviceType device) override;
  int32_t SetRecordingDevice(uint16_t index) override;
  int32_t SetRecordingDevice(AudioDeviceModule::WindowsDeviceType device) override;

  int32_t PlayoutIsAvailable(bool& available) override;
  int32_t InitPlayout() override;
  bool PlayoutIsInitialized() const override;
  int32_t RecordingIsAvailable(bool& available) override;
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

  int32_t SpeakerVolumeIsAvailable(bool& available) override;
  int32_t SetSpeakerVolume(uint32_t volume) override;
  int32_t SpeakerVolume(uint32_t& volume) const override;
  int32_t MaxSpeakerVolume(uint32_t& maxVolume) const override;
  int32_t MinSpeakerVolume(uint32_t& minVolume) const override;

  int32_t MicrophoneVolumeIsAvailable(bool& available) override;
  int32_t SetMicrophoneVolume(uint32_t volume) override;
  int32_t MicrophoneVolume(uint32_t& volume) const override;
  int32_t MaxMicrophoneVolume(uint32_t& maxVolume) const override;
  int32_t MinMicrophoneVolume(uint32_t& minVolume) const override;

  int32_t SpeakerMuteIsAvailable(bool& available) override;
  int32_t SetSpeakerMute(bool enable) override;
  int32_t SpeakerMute(bool& enabled) const override;

  int32_t MicrophoneMuteIsAvailable(bool& available) override;
  int32_t SetMicrophoneMute(bool enable) override;
  int32_t MicrophoneMute(bool& enabled) const override;

  int32_t StereoPlayoutIsAvailable(bool& available) override;
  int32_t SetStereoPlayout(bool enable) override;
  int32_t StereoPlayout(bool& enabled) const override;
  int32_t StereoRecordingIsAvailable(bool& available) override;
  int32_t SetStereoRecording(bool enable) override;
  int32_t StereoRecording(bool& enabled) const override;

  int32_t PlayoutDelay(uint16_t& delayMS) const override;
  // The frames the device did not get when due (BridgeCounts::
  // playout_underruns) since the device was made, at most INT32_MAX.
  int32_t GetPlayoutUnderrunCount() const override;

  // Under the device lock: keeps `audioBuffer` (not owned) and clears its
  // formats until the Init operations set them.
  void AttachAudioBuffer(AudioDeviceBuffer* audioBuffer) override;

  // What the capture side did since recording last started; any thread.
  CaptureCounters capture_counters() const { return capture_.counters(); }

 private:
  // A side starts and stops while the device thread is stopped (DeviceLoop):
  // the other side waits at most one pass meanwhile.
  template <typename Change>
  int32_t WithLoopStopped(Change change) {
    loop_.Stop();
    const int32_t result = change();
    loop_.Run();
    return result;
  }

  int32_t playout_device_index_ = 0;
  int32_t recording_device_index_ = 0;
  // 16 bits, though the operations pass 32.
  uint16_t microphone_volume_ = 0;
  // Declared before the sides, which hold them and must stop first.
  std::shared_ptr<BridgeCounters> counters_;
  EngineAudioBuffer engine_;
  DevicePlayout playout_;
  DeviceCapture capture_;
  // Last, so that its thread ends before the sides go.
  DeviceLoop loop_;
};

}  // namespace webrtc

#endif  // AUDIO_BRIDGE_FILE_AUDIO_DEVICE_H_
