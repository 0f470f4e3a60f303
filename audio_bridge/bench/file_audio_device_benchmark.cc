// Figures for the bridge device on its own, with the real clock, real UDP on
// loopback and a real AudioDeviceBuffer (no media engine, no browser):
//
//   PlayoutSchedule: how far each datagram's kernel send time strays from the
//     absolute 10 ms grid, and the process CPU while playout runs.
//   CaptureDelay: the time from a device datagram's send to its delivery to
//     the media engine's transport, and the process CPU while capture runs.
//
// Each runs once over 5 s of audio; the figures are the benchmark's counters
// (milliseconds, percent of one core). The CPU counts the whole process, the
// test's own sender or receiver included.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

#include "audio_bridge/file_audio_device.h"
#include "audio_bridge/testing/attached_device.h"
#include "audio_bridge/testing/device_datagrams.h"
#include "audio_bridge/testing/udp_test_socket.h"
#include "device_link/link_format.h"

namespace webrtc {
namespace {

constexpr int kSeconds = 5;
constexpr int kFramesPerSecond = 1000 / device_link::kFramePeriodMs;

double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) {
    return NAN;
  }
  std::sort(values.begin(), values.end());
  const size_t index = std::min(values.size() - 1, static_cast<size_t>(fraction * values.size()));
  return values[index];
}

double ProcessCpuSeconds() {
  timespec now;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return now.tv_sec + now.tv_nsec / 1e9;
}

// Process CPU over a stretch of wall time, in percent of one core.
class CpuMeter {
 public:
  CpuMeter() : cpu_start_(ProcessCpuSeconds()), wall_start_(std::chrono::steady_clock::now()) {}
  double PercentOfOneCore() const {
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wall_start_;
    return 100 * (ProcessCpuSeconds() - cpu_start_) / wall.count();
  }

 private:
  double cpu_start_;
  std::chrono::steady_clock::time_point wall_start_;
};

void PlayoutSchedule(benchmark::State& state) {
  for (auto _ : state) {
    UdpTestSocket device_end(kTestDeviceAddress, 0);
    AttachedDevice attached(LoopbackDevice(device_end.port()));
    attached.transport().SetPlayoutTone(440);
    attached.device().InitPlayout();
    const int frames = kSeconds * kFramesPerSecond;
    std::vector<int64_t> arrivals_ns;
    arrivals_ns.reserve(frames);
    CpuMeter cpu;
    attached.device().StartPlayout();
    while (arrivals_ns.size() < static_cast<size_t>(frames)) {
      const auto arrival = device_end.ReceiveArrivalNs(1000);
      if (!arrival) {
        state.SkipWithError("playout stopped sending");
        break;
      }
      arrivals_ns.push_back(*arrival);
    }
    const double cpu_percent = cpu.PercentOfOneCore();
    attached.device().StopPlayout();

    // The grid's origin is not visible from outside: take the median offset
    // of the datagrams from their slots as the origin.
    std::vector<double> offsets_ms;
    for (size_t n = 0; n < arrivals_ns.size(); ++n) {
      offsets_ms.push_back((arrivals_ns[n] - arrivals_ns[0]) / 1e6 -
                           double{device_link::kFramePeriodMs} * n);
    }
    const double origin_ms = Percentile(offsets_ms, 0.5);
    std::vector<double> deviations_ms;
    for (double offset : offsets_ms) {
      deviations_ms.push_back(std::fabs(offset - origin_ms));
    }
    state.counters["datagrams"] = arrivals_ns.size();
    state.counters["deviation_p50_ms"] = Percentile(deviations_ms, 0.5);
    state.counters["deviation_p99_ms"] = Percentile(deviations_ms, 0.99);
    state.counters["deviation_max_ms"] = Percentile(deviations_ms, 1.0);
    state.counters["cpu_percent"] = cpu_percent;
  }
}

void CaptureDelay(benchmark::State& state) {
  for (auto _ : state) {
    const uint16_t port = UdpTestSocket::FreePort();
    AttachedDevice attached(LoopbackDevice(port));
    attached.device().InitRecording();
    attached.device().StartRecording();
    UdpTestSocket from_device(kTestDeviceAddress, 0);
    const std::vector<uint8_t> datagram = DeviceToneDatagrams(1)[0];
    const int frames = kSeconds * kFramesPerSecond;
    std::vector<std::chrono::steady_clock::time_point> sent_at;
    sent_at.reserve(frames);

    CpuMeter cpu;
    auto next = std::chrono::steady_clock::now();
    for (int n = 0; n < frames; ++n) {
      next += std::chrono::milliseconds(device_link::kFramePeriodMs);
      std::this_thread::sleep_until(next);
      sent_at.push_back(std::chrono::steady_clock::now());
      from_device.SendTo(kTestDeviceAddress, port, datagram);
    }
    attached.transport().WaitForRecordedFrames(frames, std::chrono::milliseconds(1000));
    const double cpu_percent = cpu.PercentOfOneCore();
    attached.device().StopRecording();

    const auto recorded = attached.transport().RecordedFrames();
    std::vector<double> delays_ms;
    for (size_t n = 0; n < std::min(recorded.size(), sent_at.size()); ++n) {
      const std::chrono::duration<double, std::milli> delay = recorded[n].delivered_at - sent_at[n];
      delays_ms.push_back(delay.count());
    }
    state.counters["delivered"] = recorded.size();
    state.counters["delay_p50_ms"] = Percentile(delays_ms, 0.5);
    state.counters["delay_p99_ms"] = Percentile(delays_ms, 0.99);
    state.counters["delay_max_ms"] = Percentile(delays_ms, 1.0);
    state.counters["cpu_percent"] = cpu_percent;
  }
}

BENCHMARK(PlayoutSchedule)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(CaptureDelay)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace webrtc

BENCHMARK_MAIN();
