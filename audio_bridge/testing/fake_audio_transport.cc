/*
 * Answers playout requests with a computed sine and stores each recorded buffer it is handed, so
 * that a test can check both directions. The two callbacks append to their vectors under one
 * mutex, then signal one condition variable that the Wait methods sleep on. Nothing clears those
 * vectors, so the counts waited for are totals since construction. The getters return copies,
 * which stay valid while audio keeps arriving.
 */
#include "audio_bridge/testing/fake_audio_transport.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace webrtc {
namespace {

constexpr double kToneAmplitude = 16000;

}  // namespace

// The phase comes from the absolute frame index, not from a running sum, so a test can recompute
// any played sample. For a 1000 Hz tone at a rate of 48000, frame 12 is a quarter period and gives
// 16000.
int16_t FakeAudioTransport::ToneSample(double frequency_hz, uint64_t frame, uint32_t rate_hz) {
  if (frequency_hz == 0 || rate_hz == 0) {
    return 0;
  }
  const double phase = 2 * std::numbers::pi * frequency_hz * static_cast<double>(frame) / rate_hz;
  return static_cast<int16_t>(std::lround(kToneAmplitude * std::sin(phase)));
}

// The frame counter runs on, so the new tone starts at the phase it would have had if played from
// frame 0.
void FakeAudioTransport::SetPlayoutTone(double frequency_hz) {
  std::lock_guard<std::mutex> lock(mutex_);
  tone_hz_ = frequency_hz;
}

std::vector<FakeAudioTransport::PlayoutRequest> FakeAudioTransport::PlayoutRequests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return playout_requests_;
}

std::vector<FakeAudioTransport::RecordedFrame> FakeAudioTransport::RecordedFrames() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return recorded_frames_;
}

bool FakeAudioTransport::WaitForRecordedFrames(size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return recorded_frames_.size() >= count; });
}

bool FakeAudioTransport::WaitForPlayoutRequests(size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return playout_requests_.size() >= count; });
}

int32_t FakeAudioTransport::RecordedDataIsAvailable(
    const void* audioSamples, size_t nSamples, size_t /*nBytesPerSample*/, size_t nChannels,
    uint32_t samplesPerSec, uint32_t /*totalDelayMS*/, int32_t /*clockDrift*/,
    uint32_t /*currentMicLevel*/, bool /*keyPressed*/, uint32_t& /*newMicLevel*/) {
  const auto* samples = static_cast<const int16_t*>(audioSamples);
  RecordedFrame frame;
  // nSamples counts per channel: 480 stereo frames copy 960 values.
  frame.samples.assign(samples, samples + nSamples * nChannels);
  frame.frames = nSamples;
  frame.channels = nChannels;
  frame.sample_rate_hz = samplesPerSec;
  // Taken before the lock, so that waiting for a reader does not shift it.
  frame.delivered_at = std::chrono::steady_clock::now();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    recorded_frames_.push_back(std::move(frame));
  }
  changed_.notify_all();
  return 0;
}

int32_t FakeAudioTransport::NeedMorePlayData(size_t nSamples, size_t nBytesPerSample,
                                             size_t nChannels, uint32_t samplesPerSec,
                                             void* audioSamples, size_t& nSamplesOut,
                                             int64_t* /*elapsed_time_ms*/,
                                             int64_t* /*ntp_time_ms*/) {
  auto* out = static_cast<int16_t*>(audioSamples);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // played_frames_ advances once per frame, whatever the channel count, and during silence too.
    for (size_t i = 0; i < nSamples; ++i, ++played_frames_) {
      const int16_t sample = ToneSample(tone_hz_, played_frames_, samplesPerSec);
      std::fill_n(out + i * nChannels, nChannels, sample);
    }
    playout_requests_.push_back({nSamples, nBytesPerSample, nChannels, samplesPerSec});
  }
  changed_.notify_all();
  nSamplesOut = nSamples;
  return 0;
}

void FakeAudioTransport::PullRenderData(int /*bits_per_sample*/, int /*sample_rate*/,
                                        size_t /*number_of_channels*/, size_t /*number_of_frames*/,
                                        void* /*audio_data*/, int64_t* /*elapsed_time_ms*/,
                                        int64_t* /*ntp_time_ms*/) {}

}  // namespace webrtc
