#ifndef AUDIO_BRIDGE_TESTING_FAKE_AUDIO_TRANSPORT_H_
#define AUDIO_BRIDGE_TESTING_FAKE_AUDIO_TRANSPORT_H_

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "modules/audio_device/include/audio_device_defines.h"

namespace webrtc {

// Stands in for the media engine's audio pipeline behind an AudioDeviceBuffer:
// it answers playout requests with a sine (or silence) on every channel and
// keeps every recorded frame that the buffer delivers.
class FakeAudioTransport : public AudioTransport {
 public:
  struct RecordedFrame {
    std::vector<int16_t> samples;  // interleaved
    size_t frames = 0;
    size_t channels = 0;
    uint32_t sample_rate_hz = 0;
    std::chrono::steady_clock::time_point delivered_at;
  };
  struct PlayoutRequest {
    size_t frames = 0;
    size_t bytes_per_frame = 0;
    size_t channels = 0;
    uint32_t sample_rate_hz = 0;
  };

  // A frequency of 0 plays silence.
  void SetPlayoutTone(double frequency_hz);
  // Sample `frame` (counted from the first playout request) of the tone that
  // `frequency_hz` plays.
  static int16_t ToneSample(double frequency_hz, uint64_t frame, uint32_t rate_hz);

  std::vector<PlayoutRequest> PlayoutRequests() const;
  std::vector<RecordedFrame> RecordedFrames() const;
  // True once at least `count` frames have been recorded.
  bool WaitForRecordedFrames(size_t count, std::chrono::milliseconds timeout);
  bool WaitForPlayoutRequests(size_t count, std::chrono::milliseconds timeout);

  int32_t RecordedDataIsAvailable(const void* audioSamples, size_t nSamples, size_t nBytesPerSample,
                                  size_t nChannels, uint32_t samplesPerSec, uint32_t totalDelayMS,
                                  int32_t clockDrift, uint32_t currentMicLevel, bool keyPressed,
                                  uint32_t& newMicLevel) override;
  int32_t NeedMorePlayData(size_t nSamples, size_t nBytesPerSample, size_t nChannels,
                           uint32_t samplesPerSec, void* audioSamples, size_t& nSamplesOut,
                           int64_t* elapsed_time_ms, int64_t* ntp_time_ms) override;
  void PullRenderData(int bits_per_sample, int sample_rate, size_t number_of_channels,
                      size_t number_of_frames, void* audio_data, int64_t* elapsed_time_ms,
                      int64_t* ntp_time_ms) override;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  double tone_hz_ = 0;
  uint64_t played_frames_ = 0;
  std::vector<PlayoutRequest> playout_requests_;
  std::vector<RecordedFrame> recorded_frames_;
};

}  // namespace webrtc

#endif  // AUDIO_BRIDGE_TESTING_FAKE_AUDIO_TRANSPORT_H_
