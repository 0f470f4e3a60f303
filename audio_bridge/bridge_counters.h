#ifndef AUDIO_BRIDGE_BRIDGE_COUNTERS_H_
#define AUDIO_BRIDGE_BRIDGE_COUNTERS_H_

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "audio_bridge/capture_counters.h"

namespace webrtc {

// One reading of BridgeCounters.
struct BridgeCounts {
  // Upper bounds (microseconds) of the buckets of a send's lateness: how long
  // after its due time on the 10 ms schedule a datagram went out. The last
  // bucket takes the rest.
  static constexpr std::array<int64_t, 7> kLatenessBoundsUs = {100,  250,  500,  1000,
                                                               2000, 5000, 10000};

  uint64_t datagrams_sent = 0;        // to the device
  uint64_t send_errors = 0;           // sends that failed (the frame is lost)
  uint64_t datagrams_received = 0;    // every datagram read on the audio port
  uint64_t dropped_wrong_sender = 0;  // of those, from another address
  uint64_t dropped_wrong_size = 0;    // from the device's address, but not 48 bytes
  // Sends (sent or failed) by lateness: within each bound, and past the last.
  std::array<uint64_t, kLatenessBoundsUs.size() + 1> sends_by_lateness = {};
  uint64_t lateness_sum_us = 0;
  // Frames the device did not have when due: sends that failed, and sends
  // that left more than a frame period after their due time (the device
  // played a whole period with nothing new). The device interface's
  // playout underrun count.
  uint64_t playout_underruns = 0;
  // The capture clock's, as it last published them.
  CaptureCounters capture;
};

// What the bridge device counts over one call, for the call's statistics.
// The bridge's thread counts; any thread reads. Each
// counter is exact, but a reading of them all is not one instant: relaxed
// atomics, so that counting costs the audio threads nothing.
//
// Shared: the gateway makes it and keeps a reference, and the device, which
// lives and dies on the media engine's worker, gets another through
// FileAudioDeviceFactory.
class BridgeCounters {
 public:
  // The playout side, for each frame it sends or fails to send.
  void CountSend(bool sent, int64_t lateness_us);
  // The capture side, for each datagram read from the audio port.
  void CountReceived();
  void CountWrongSender();
  void CountWrongSize();
  // The capture side, after each tick: the capture clock's counters.
  void PublishCapture(const CaptureCounters& capture);

  BridgeCounts Read() const;

 private:
  std::atomic<uint64_t> datagrams_sent_{0};
  std::atomic<uint64_t> send_errors_{0};
  std::atomic<uint64_t> datagrams_received_{0};
  std::atomic<uint64_t> dropped_wrong_sender_{0};
  std::atomic<uint64_t> dropped_wrong_size_{0};
  std::array<std::atomic<uint64_t>, BridgeCounts::kLatenessBoundsUs.size() + 1> sends_by_lateness_ =
      {};
  std::atomic<uint64_t> lateness_sum_us_{0};
  std::atomic<uint64_t> playout_underruns_{0};
  std::atomic<int64_t> capture_received_{0};
  std::atomic<int64_t> capture_concealed_{0};
  std::atomic<int64_t> capture_dropped_for_depth_{0};
  std::atomic<int64_t> capture_late_{0};
  std::array<std::atomic<int64_t>, CaptureCounters::kMaxDepth + 1> capture_ticks_at_depth_ = {};
};

}  // namespace webrtc

#endif  // AUDIO_BRIDGE_BRIDGE_COUNTERS_H_
