// The link's frame coder (device_link's frame encoder and decoder, as the
// bridge uses them) per 10 ms frame: encode, decode of the codec's set a and
// set b reference streams, and the concealment of a lost frame after set a
// frames. Over the long signal of the original's speed figures: all the
// reference inputs and streams (tests/data/celt081) joined in name order.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "celt/celt.h"
#include "celt/testing/vector_files.h"
#include "device_link/frame_decoder.h"
#include "device_link/frame_encoder.h"
#include "device_link/link_format.h"

namespace {

constexpr int kFrameSize = device_link::kFrameSamples;
constexpr size_t kFrameBytes = device_link::kCeltFrameBytes;
const char* const kSignals[] = {"clicks",     "dc_tone",   "music",       "quiet_noise", "silence",
                                "sine1k_m40", "sine1k_m6", "sine440_m40", "sine440_m6",  "speech",
                                "square",     "sweep",     "switch",      "white_noise"};

// The files of every signal joined ("input", ".s16").
std::vector<unsigned char> joined(const std::string& dir, const std::string& suffix) {
  std::vector<unsigned char> all;
  for (const char* signal : kSignals) {
    const std::vector<unsigned char> part =
        celt081::testing::read_bytes(celt081::testing::vector_path(dir + "/" + signal + suffix));
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

void BM_EncodeSetA(benchmark::State& state) {
  const std::vector<unsigned char> input = joined("input", ".s16");
  const size_t frames = input.size() / (2 * kFrameSize);
  std::vector<celt_int16> pcm(frames * kFrameSize);
  for (size_t k = 0; k < pcm.size(); k++) {
    pcm[k] = static_cast<celt_int16>(input[2 * k] | (input[2 * k + 1] << 8));
  }
  std::unique_ptr<device_link::FrameEncoder> encoder;
  if (device_link::FrameEncoder::Create(&encoder) != CELT_OK) {
    state.SkipWithError("no encoder");
    return;
  }
  unsigned char frame[kFrameBytes];
  size_t f = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(encoder->Encode(&pcm[f * kFrameSize], frame));
    f = f + 1 == frames ? 0 : f + 1;
  }
  state.SetItemsProcessed(state.iterations());
}

// A decoder at the link's settings, or null with the benchmark marked failed.
std::unique_ptr<device_link::FrameDecoder> link_decoder(benchmark::State& state) {
  std::unique_ptr<device_link::FrameDecoder> decoder;
  if (device_link::FrameDecoder::Create(&decoder) != CELT_OK) state.SkipWithError("no decoder");
  return decoder;
}

void decode_benchmark(benchmark::State& state, const char* set) {
  const std::vector<unsigned char> stream = joined("streams", std::string(".") + set + ".bit");
  const size_t frames = stream.size() / kFrameBytes;
  const std::unique_ptr<device_link::FrameDecoder> decoder = link_decoder(state);
  if (!decoder) return;
  celt_int16 pcm[kFrameSize];
  size_t f = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(decoder->Decode(&stream[f * kFrameBytes], pcm));
    f = f + 1 == frames ? 0 : f + 1;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_DecodeSetA(benchmark::State& state) {
  decode_benchmark(state, "a");
}
void BM_DecodeSetB(benchmark::State& state) {
  decode_benchmark(state, "b");
}

// One lost frame, timed alone: after a good frame it is the first of a run
// (it searches the period and the prediction); with earlier losses before
// it, a later one (from the 8th on, with a silent history).
void BM_ConcealSetA(benchmark::State& state) {
  const int earlier_losses = static_cast<int>(state.range(0));
  const std::vector<unsigned char> stream = joined("streams", ".a.bit");
  const size_t frames = stream.size() / kFrameBytes;
  const std::unique_ptr<device_link::FrameDecoder> decoder = link_decoder(state);
  if (!decoder) return;
  celt_int16 pcm[kFrameSize];
  size_t f = 0;
  for (auto _ : state) {
    decoder->Decode(&stream[f * kFrameBytes], pcm);
    for (int k = 0; k < earlier_losses; k++) {
      decoder->Conceal(pcm);
    }
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(decoder->Conceal(pcm));
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    f = f + 1 == frames ? 0 : f + 1;
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_EncodeSetA)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeSetA)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeSetB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConcealSetA)->Arg(0)->Arg(3)->Arg(10)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
