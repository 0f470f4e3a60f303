// What the Opus encoder of the device's voice costs on a steady signal: one
// second of a 440 Hz tone with noise (48 kHz mono) encoded in 10 ms chunks,
// by the library's encoder with its own settings for the browser's format and
// at every complexity, and by the gateway's. The time per iteration is the
// CPU of one second of one call's device->browser audio. On a tone the
// library's lower complexities cost more, not less; on speech they cost less
// (opus_choice_figures measures the choices on speech).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "api/audio_codecs/opus/audio_encoder_opus.h"
#include "audio_bridge/device_voice_opus_encoder.h"
#include "audio_bridge/opus_packet_time.h"
#include "device_link/link_format.h"
#include "rtc_base/buffer.h"

namespace webrtc {
namespace {

// The device's voice comes at the link's rate and in its 10 ms frames.
using device_link::kSampleRateHz;
constexpr size_t kSamplesPer10Ms = device_link::kFrameSamples;
constexpr int kChunksPerSecond = 1000 / device_link::kFramePeriodMs;

// What a browser offers for Opus.
const SdpAudioFormat kBrowserFormat("opus", 48000, 2, {{"minptime", "10"}, {"useinbandfec", "1"}});

std::vector<int16_t> OneSecondOfVoice() {
  std::vector<int16_t> samples(kSamplesPer10Ms * kChunksPerSecond);
  std::mt19937 noise(7);
  std::normal_distribution<double> hiss(0, 300);
  for (size_t i = 0; i < samples.size(); ++i) {
    samples[i] =
        static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * i / kSampleRateHz) + hiss(noise));
  }
  return samples;
}

void EncodeOneSecond(benchmark::State& state, const AudioEncoderOpusConfig& config,
                     std::unique_ptr<AudioEncoder> encoder) {
  const std::vector<int16_t> voice = OneSecondOfVoice();
  rtc::Buffer packet;
  uint32_t timestamp = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    for (int chunk = 0; chunk < kChunksPerSecond; ++chunk) {
      packet.Clear();
      const AudioEncoder::EncodedInfo info = encoder->Encode(
          timestamp,
          rtc::ArrayView<const int16_t>(&voice[chunk * kSamplesPer10Ms], kSamplesPer10Ms), &packet);
      timestamp += kSamplesPer10Ms;
      bytes += info.encoded_bytes;
    }
  }
  state.counters["complexity"] = config.complexity;
  state.counters["frame_ms"] = config.frame_size_ms;
  state.counters["kbit_per_s"] =
      benchmark::Counter(8.0 * bytes / 1000 / state.iterations(), benchmark::Counter::kDefaults);
}

void BM_LibraryDefaults(benchmark::State& state) {
  const AudioEncoderOpusConfig config = *AudioEncoderOpus::SdpToConfig(kBrowserFormat);
  EncodeOneSecond(state, config, AudioEncoderOpus::MakeAudioEncoder(config, 111));
}
BENCHMARK(BM_LibraryDefaults)->Unit(benchmark::kMillisecond);

// The gateway's encoder with 10 ms packets, as a browser allows them.
void BM_Gateway(benchmark::State& state) {
  DeviceVoiceOpusEncoder::SetPacketMsToUse(peergate::kShortOpusPacketMs);
  const AudioEncoderOpusConfig config = *DeviceVoiceOpusEncoder::SdpToConfig(kBrowserFormat);
  EncodeOneSecond(state, config, DeviceVoiceOpusEncoder::MakeAudioEncoder(config, 111));
}
BENCHMARK(BM_Gateway)->Unit(benchmark::kMillisecond);

// The library's encoder in 10 ms packets at complexity range(0).
void BM_Complexity(benchmark::State& state) {
  AudioEncoderOpusConfig config = *AudioEncoderOpus::SdpToConfig(kBrowserFormat);
  config.frame_size_ms = static_cast<int>(peergate::kShortOpusPacketMs);
  config.complexity = static_cast<int>(state.range(0));
  config.low_rate_complexity = config.complexity;
  EncodeOneSecond(state, config, AudioEncoderOpus::MakeAudioEncoder(config, 111));
}
BENCHMARK(BM_Complexity)->DenseRange(0, 10)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace webrtc

BENCHMARK_MAIN();
