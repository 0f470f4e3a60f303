#include "audio_bridge/arrival_gap_detector.h"

#include <algorithm>

#include "device_link/link_format.h"

namespace webrtc {
namespace {

constexpr int64_t kPeriodUs = device_link::kFramePeriodUs;
// How much sooner than the least delay seen a frame may come in its slot:
// a device clock running fast brings its frames a few microseconds sooner
// each.
constexpr int64_t kEarlyUs = 500;

}  // namespace

void ArrivalGapDetector::Reset() {
  slot_ = -1;
  frames_ = 0;
  window_frames_ = 0;
}

int ArrivalGapDetector::LostBefore(int64_t now_us) const {
  if (!Measured()) return 0;
  const int64_t least_us = std::min(least_us_, previous_least_us_) - kEarlyUs;
  const int64_t latest_us = std::max(greatest_us_, previous_greatest_us_) + kMarginUs;
  // Against the next slot, and how many slots on it would fit.
  const int64_t delay_us = now_us - (slot_ + 1) * kPeriodUs;
  if (delay_us <= latest_us) return 0;
  const int64_t skipped = (delay_us - latest_us + kPeriodUs - 1) / kPeriodUs;
  if (delay_us - skipped * kPeriodUs < least_us) return 0;
  return static_cast<int>(std::min<int64_t>(skipped, kMaxLost));
}

void ArrivalGapDetector::Place(int64_t now_us, int lost) {
  slot_ += 1 + std::max(lost, 0);
  ++frames_;
  const int64_t delay_us = now_us - slot_ * kPeriodUs;
  if (window_frames_ == 0) {
    least_us_ = greatest_us_ = delay_us;
    if (frames_ == 1) {
      previous_least_us_ = previous_greatest_us_ = delay_us;
    }
  } else {
    least_us_ = std::min(least_us_, delay_us);
    greatest_us_ = std::max(greatest_us_, delay_us);
  }
  if (++window_frames_ == kWindowFrames) {
    previous_least_us_ = least_us_;
    previous_greatest_us_ = greatest_us_;
    window_frames_ = 0;
  }
}

}  // namespace webrtc
