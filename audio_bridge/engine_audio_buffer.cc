/*
 * Passes 10 ms frames between the bridge device's two sides and the media engine's attached
 * AudioDeviceBuffer. Attach resets the buffer's formats to 0, so the Init calls have to come after
 * it; PullPlayout and DeliverRecording can then run, and both return early when no buffer is
 * attached.
 */
#include "audio_bridge/engine_audio_buffer.h"

#include <algorithm>

namespace webrtc {

void EngineAudioBuffer::Attach(AudioDeviceBuffer* buffer) {
  MutexLock lock(&mutex_);
  buffer_ = buffer;
  if (buffer_ != nullptr) {
    buffer_->SetRecordingSampleRate(0);
    buffer_->SetPlayoutSampleRate(0);
    buffer_->SetRecordingChannels(0);
    buffer_->SetPlayoutChannels(0);
  }
}

bool EngineAudioBuffer::attached() const {
  MutexLock lock(&mutex_);
  return buffer_ != nullptr;
}

void EngineAudioBuffer::InitPlayoutFormat() {
  MutexLock lock(&mutex_);
  // Set with or without a buffer, so a device with nothing attached still counts as initialised.
  playout_initialized_ = true;
  if (buffer_ != nullptr) {
    buffer_->SetPlayoutSampleRate(device_link::kSampleRateHz);
    buffer_->SetPlayoutChannels(kChannels);
  }
}

void EngineAudioBuffer::InitRecordingFormat() {
  MutexLock lock(&mutex_);
  recording_initialized_ = true;
  if (buffer_ != nullptr) {
    buffer_->SetRecordingSampleRate(device_link::kSampleRateHz);
    buffer_->SetRecordingChannels(kChannels);
  }
}

void EngineAudioBuffer::PullPlayout(int16_t* mono) {
  if (mono == nullptr) return;
  AudioDeviceBuffer* buffer = nullptr;
  {
    // The scope ends before RequestPlayoutData, so the lock covers only the copy of the pointer.
    MutexLock lock(&mutex_);
    buffer = buffer_;
  }
  if (buffer == nullptr) {
    std::fill(mono, mono + kFrames, 0);
    return;
  }
  // Without the lock: see the lock rule. The buffer is attached once, before
  // any side starts, so the pointer cannot change meanwhile.
  buffer->RequestPlayoutData(kFrames);
  // Copying the samples out takes the lock again, so this step can wait for a DeliverRecording in
  // progress.
  MutexLock lock(&mutex_);
  if (buffer_ == nullptr) return;
  buffer_->GetPlayoutData(mono);
}

void EngineAudioBuffer::DeliverRecording(const int16_t* mono) {
  if (mono == nullptr) return;
  MutexLock lock(&mutex_);
  if (buffer_ == nullptr) return;
  buffer_->SetRecordedBuffer(mono, kFrames);
  buffer_->DeliverRecordedData();
}

}  // namespace webrtc
