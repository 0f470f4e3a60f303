#include "audio_bridge/bridge_counters.h"

#include <algorithm>

namespace webrtc {
namespace {

void Add(std::atomic<uint64_t>& counter, uint64_t amount = 1) {
  counter.fetch_add(amount, std::memory_order_relaxed);
}

uint64_t Load(const std::atomic<uint64_t>& counter) {
  return counter.load(std::memory_order_relaxed);
}

}  // namespace

void BridgeCounters::CountSend(bool sent, int64_t lateness_us) {
  Add(sent ? datagrams_sent_ : send_errors_);
  const int64_t lateness = std::max<int64_t>(lateness_us, 0);
  const auto& bounds = BridgeCounts::kLatenessBoundsUs;
  const size_t bucket = static_cast<size_t>(
      std::lower_bound(bounds.begin(), bounds.end(), lateness) - bounds.begin());
  Add(sends_by_lateness_[bucket]);
  Add(lateness_sum_us_, static_cast<uint64_t>(lateness));
}

void BridgeCounters::CountReceived() {
  Add(datagrams_received_);
}

void BridgeCounters::CountWrongSender() {
  Add(dropped_wrong_sender_);
}

void BridgeCounters::CountWrongSize() {
  Add(dropped_wrong_size_);
}

BridgeCounts BridgeCounters::Read() const {
  BridgeCounts counts;
  counts.datagrams_sent = Load(datagrams_sent_);
  counts.send_errors = Load(send_errors_);
  counts.datagrams_received = Load(datagrams_received_);
  counts.dropped_wrong_sender = Load(dropped_wrong_sender_);
  counts.dropped_wrong_size = Load(dropped_wrong_size_);
  for (size_t i = 0; i < counts.sends_by_lateness.size(); ++i) {
    counts.sends_by_lateness[i] = Load(sends_by_lateness_[i]);
  }
  counts.lateness_sum_us = Load(lateness_sum_us_);
  return counts;
}

}  // namespace webrtc
