#ifndef AUDIO_BRIDGE_FILE_AUDIO_DEVICE_H_
#define AUDIO_BRIDGE_FILE_AUDIO_DEVICE_H_

#include <netinet/in.h>
#include <poll.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "audio_bridge/device_clock.h"
#include "celt/celt.h"
#include "modules/audio_device/audio_device_buffer.h"
#include "modules/audio_device/audio_device_generic.h"
#include "rtc_base/platform_thread.h"
#include "rtc_base/synchronization/mutex.h"

namespace webrtc {

// The media engine's sound card in this system. What the engine plays out
// (the browser's voice) leaves for the IP audio device as one 48-byte UDP
// datagram every 10 ms: the header 0A 06 06 01, 12 zero bytes and one 32-byte
// CELT 0.8.1 frame of the left channel. Every 48-byte datagram that the device
// sends back to the audio port is decoded and delivered as the next 10 ms of
// microphone input, the one channel copied into both.
//
// Toward the engine it shows one playout and one recording device, each fixed
// at 48000 Hz, two channels, 480 frames per buffer.
//
// Threads: the engine's worker calls the operations; a play thread and a
// capture thread run while their side is started. All three share one lock.
class FileAudioDevice : public AudioDeviceGeneric {
 public:
  // The playout buffer kinds that PlayoutBuffer reports; the installed
  // module interface no longer has them.
  enum BufferType { kFixedBufferSize = 0, kAdaptiveBufferSize = 1 };

  // `id` is not used. `port`'s low 16 bits are the audio port; `address` is
  // the device's IPv4 address in network byte order.
  FileAudioDevice(int id, unsigned int port, in_addr address);
  // The same, with the playout schedule taken from `clock`, which must
  // outlive the device.
  FileAudioDevice(int id, unsigned int port, in_addr address,
                  DeviceClock& clock);
  ~FileAudioDevice() override;

  FileAudioDevice(const FileAudioDevice&) = delete;
  FileAudioDevice& operator=(const FileAudioDevice&) = delete;

  int32_t ActiveAudioLayer(
      AudioDeviceModule::AudioLayer& audioLayer) const override;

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
  int32_t SetPlayoutDevice(
      AudioDeviceModule::WindowsDeviceType device) override;
  int32_t SetRecordingDevice(uint16_t index) override;
  int32_t SetRecordingDevice(
      AudioDeviceModule::WindowsDeviceType device) override;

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

  // Under the lock: keeps `audioBuffer` (not owned) and clears its formats
  // until the Init operations set them.
  void AttachAudioBuffer(AudioDeviceBuffer* audioBuffer) override;

  // Operations that older module interfaces asked of every device. Nothing in
  // the installed library calls them; they keep their answers for callers
  // written against those interfaces.
  int32_t SetAGC(bool enable);
  bool AGC() const;
  int32_t SetWaveOutVolume(uint16_t volumeLeft, uint16_t volumeRight);
  int32_t WaveOutVolume(uint16_t& volumeLeft, uint16_t& volumeRight) const;
  int32_t SpeakerVolumeStepSize(uint16_t& stepSize) const;
  int32_t MicrophoneVolumeStepSize(uint16_t& stepSize) const;
  int32_t MicrophoneBoostIsAvailable(bool& available);
  int32_t SetMicrophoneBoost(bool enable);
  int32_t MicrophoneBoost(bool& enabled) const;
  int32_t SetPlayoutBuffer(BufferType type, uint16_t sizeMS);
  int32_t PlayoutBuffer(BufferType& type, uint16_t& sizeMS) const;
  int32_t RecordingDelay(uint16_t& delayMS) const;
  int32_t CPULoad(uint16_t& load) const;
  bool PlayoutWarning() const;
  bool PlayoutError() const;
  bool RecordingWarning() const;
  bool RecordingError() const;
  void ClearPlayoutWarning();
  void ClearPlayoutError();
  void ClearRecordingWarning();
  void ClearRecordingError();

 private:
  static constexpr int kSampleRateHz = 48000;
  static constexpr size_t kFramesPer10Ms = 480;
  static constexpr size_t kEngineChannels = 2;
  static constexpr size_t kDatagramBytes = 48;
  static constexpr size_t kCeltFrameOffset = 16;
  static constexpr size_t kCeltFrameBytes = 32;
  static constexpr size_t kSocketBufferBytes = 976;

  // Thread bodies: each is run again and again until it returns false.
  static bool PlayThreadFunc(void* device);
  static bool RecThreadFunc(void* device);
  bool PlayThreadProcess();
  bool RecThreadProcess();
  // Pulls the next 10 ms from the engine and encodes it into send_datagram_.
  void PrepareNextFrame();

  // Microseconds from the playout start at which the next frame is due.
  int64_t NextFrameDueUs() const;
  // Gives the attached buffer the playout format that the play thread reads.
  void SetPlayoutFormat();
  void ReleaseCaptureBuffer();

  int32_t playout_device_index_ = 0;
  int32_t recording_device_index_ = 0;
  BufferType playout_buffer_type_ = kFixedBufferSize;
  AudioDeviceBuffer* audio_buffer_ = nullptr;
  std::unique_ptr<int16_t[]> capture_buffer_;
  std::unique_ptr<int16_t[]> playout_buffer_;
  mutable Mutex mutex_;
  size_t capture_buffer_bytes_ = 0;
  size_t capture_frame_count_ = 0;
  size_t playout_frame_count_ = 0;
  rtc::PlatformThread capture_thread_;
  rtc::PlatformThread play_thread_;
  // Read by the worker threads without the lock.
  std::atomic<bool> playing_{false};
  std::atomic<bool> recording_{false};
  // Set by StartPlayout before the play thread starts, then the play
  // thread's alone.
  int64_t playout_start_us_ = 0;
  int64_t sent_frame_count_ = 0;
  // Whether send_datagram_ holds the next frame, pulled and encoded.
  bool next_frame_ready_ = false;
  uint32_t destination_port_ = 0;
  in_addr destination_address_ = {};
  uint16_t wave_out_volume_left_ = 0;
  uint16_t wave_out_volume_right_ = 0;
  uint16_t microphone_volume_ = 0;
  CELTMode* encoder_mode_ = nullptr;
  CELTMode* decoder_mode_ = nullptr;
  CELTDecoder* decoder_ = nullptr;
  CELTEncoder* encoder_ = nullptr;
  int16_t playout_mono_frame_[kFramesPer10Ms] = {};
  int16_t capture_mono_frame_[kFramesPer10Ms] = {};
  uint8_t send_datagram_[kSocketBufferBytes] = {};
  uint8_t receive_buffer_[kSocketBufferBytes] = {};
  int send_socket_ = -1;
  int receive_socket_ = -1;
  sockaddr_in bind_address_ = {};
  sockaddr_in destination_socket_address_ = {};
  // poll rather than select: select's fd_set cannot hold descriptors past
  // FD_SETSIZE, which a busy process can reach.
  pollfd capture_wait_ = {};
  DeviceClock& clock_;
};

}  // namespace webrtc

#endif  // AUDIO_BRIDGE_FILE_AUDIO_DEVICE_H_
