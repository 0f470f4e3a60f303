#ifndef AUDIO_BRIDGE_ENGINE_AUDIO_BUFFER_H_
#define AUDIO_BRIDGE_ENGINE_AUDIO_BUFFER_H_

#include <cstddef>
#include <cstdint>

#include "device_link/link_format.h"
#include "modules/audio_device/audio_device_buffer.h"
#include "rtc_base/synchronization/mutex.h"
#include "rtc_base/thread_annotations.h"

namespace webrtc {

// The media engine's side of the bridge device: the AudioDeviceBuffer that the
// audio device module attaches, in the format the engine sees (48000 Hz, one
// channel, 480 frames a buffer). The link's voice is mono both ways, so the
// engine is given mono too: it mixes playout down to one channel and encodes
// one channel toward the browser, and the link's frames pass to and from its
// buffer as they are, without a copy.
//
// Lock rule: the device's one lock lives here and guards the attached buffer.
// Every call into the buffer is made holding it, except RequestPlayoutData,
// which runs the engine's playout pipeline and must not wait for a capture
// delivery (DeliverRecordedData runs the engine's recording pipeline, and
// runs holding the lock).
class EngineAudioBuffer {
 public:
  static constexpr size_t kChannels = 1;
  static constexpr size_t kFrames = device_link::kFrameSamples;

  EngineAudioBuffer() = default;
  EngineAudioBuffer(const EngineAudioBuffer&) = delete;
  EngineAudioBuffer& operator=(const EngineAudioBuffer&) = delete;

  // Keeps `buffer` (not owned; may be null) and clears its formats until the
  // Init calls set them.
  void Attach(AudioDeviceBuffer* buffer);
  bool attached() const;

  // Give the attached buffer (if any) the engine's format for that side and
  // mark the side initialised; it stays so for the life of the device.
  void InitPlayoutFormat();
  void InitRecordingFormat();
  bool playout_initialized() const { return playout_initialized_; }
  bool recording_initialized() const { return recording_initialized_; }

  // Pulls the next 10 ms from the engine into `mono` (kFrames samples).
  // Silence when nothing is attached.
  void PullPlayout(int16_t* mono);
  // Hands `mono` (kFrames samples) to the engine as the next 10 ms of
  // recorded audio. Does nothing when nothing is attached.
  void DeliverRecording(const int16_t* mono);

 private:
  mutable Mutex mutex_;
  AudioDeviceBuffer* buffer_ RTC_GUARDED_BY(mutex_) = nullptr;
  // Written and read on the engine's worker thread only.
  bool playout_initialized_ = false;
  bool recording_initialized_ = false;
};

}  // namespace webrtc

#endif  // AUDIO_BRIDGE_ENGINE_AUDIO_BUFFER_H_
