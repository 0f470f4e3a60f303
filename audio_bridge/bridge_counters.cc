/*
 * Tallies a call's sends, received datagrams and drops in relaxed atomics, and copies them out as
 * a plain struct on request. Playout and receive events add to running totals, while the capture
 * figures are overwritten with the latest published ones. Nothing is locked, so no counter may be
 * used to order access to other data.
 */
#include "audio_bridge/bridge_counters.h"

#include <algorithm>

#include "device_link/link_format.h"

namespace webrtc {
namespace {

void Add(std::atomic<uint64_t>& counter, uint64_t amount = 1) {
  counter.fetch_add(amount, std::memory_order_relaxed);
}

template <typename T>
T Load(const std::atomic<T>& counter) {
  return counter.load(std::memory_order_relaxed);
}

void Store(std::atomic<int64_t>& counter, int64_t value) {
  counter.store(value, std::memory_order_relaxed);
}

}  // namespace

void BridgeCounters::CountSend(bool sent, int64_t lateness_us) {
  Add(sent ? datagrams_sent_ : send_errors_);
  // An early send counts as on time; a negative value cast to unsigned would wrap and ruin the
  // sum.
  const int64_t lateness = std::max<int64_t>(lateness_us, 0);
  const auto& bounds = BridgeCounts::kLatenessBoundsUs;
  // Finds the first bound not below the lateness, so bounds are inclusive: 100 falls in bucket 0,
  // 101 in bucket 1, and 10001 passes every bound into the extra last bucket.
  const size_t bucket = static_cast<size_t>(
      std::lower_bound(bounds.begin(), bounds.end(), lateness) - bounds.begin());
  Add(sends_by_lateness_[bucket]);
  Add(lateness_sum_us_, static_cast<uint64_t>(lateness));
  // One condition, so a send both failed and late is one underrun.
  if (!sent || lateness > device_link::kFramePeriodUs) {
    Add(playout_underruns_);
  }
}

void BridgeCounters::CountReceived() {
  Add(datagrams_received_);
}

// Leaves the received total alone, so the caller counts the datagram there too.
void BridgeCounters::CountWrongSender() {
  Add(dropped_wrong_sender_);
}

void BridgeCounters::CountWrongSize() {
  Add(dropped_wrong_size_);
}

void BridgeCounters::PublishCapture(const CaptureCounters& capture) {
  // Stored, not added: the capture clock's figures are already totals.
  Store(capture_received_, capture.received);
  Store(capture_concealed_, capture.concealed);
  Store(capture_dropped_for_depth_, capture.dropped_for_depth);
  Store(capture_late_, capture.late);
  for (size_t i = 0; i < capture.ticks_at_depth.size(); ++i) {
    Store(capture_ticks_at_depth_[i], capture.ticks_at_depth[i]);
  }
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
  counts.playout_underruns = Load(playout_underruns_);
  counts.capture.received = Load(capture_received_);
  counts.capture.concealed = Load(capture_concealed_);
  counts.capture.dropped_for_depth = Load(capture_dropped_for_depth_);
  counts.capture.late = Load(capture_late_);
  for (size_t i = 0; i < counts.capture.ticks_at_depth.size(); ++i) {
    counts.capture.ticks_at_depth[i] = Load(capture_ticks_at_depth_[i]);
  }
  return counts;
}

}  // namespace webrtc
