#include "audio_bridge/capture_clock.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "celt/celt.h"

namespace webrtc {
namespace {

constexpr int64_t kPeriodUs = device_link::kFramePeriodUs;
constexpr int kFrame = device_link::kFrameSamples;
constexpr int kTicksPerSecond = 100;
// How long the queue must have held a frame too many before one is left out:
// the delay comes down slowly, so a link that bunches now and then keeps the
// depth it needs. Two or more too many (after a flood, or a burst that
// filled the queue) go faster.
constexpr int kSpareSecondsToLeaveOut = 3;
constexpr int kSpareSecondsToLeaveOutOfMany = 1;
// Seconds in a row in which a frame came close to missing its tick before a
// concealed frame is put in. One is not enough: a frame that missed its tick
// outright, on a queue that had no frame spare, was delivered a tick later
// and deepened the queue already, and the second it came in still shows the
// short waits from before.
constexpr int kShortSecondsToPutIn = 2;
// How long an adjustment waits for a quiet frame before it is made anyway.
constexpr int kQuietWaitTicks = kTicksPerSecond;
// Nothing for this long: the device has stopped sending.
constexpr int kOutageTicks = 20;
// A frame whose peak stays within this (-30 dBFS) is quiet enough to leave
// out or to put a concealed one after.
constexpr int kQuietPeak = 1024;
// More frames than this between two ticks (the link sends one) are a flood,
// and the newest is one of it unless it came at the link's pace, this long
// or more after the one before (the flood had ended).
constexpr int kFloodArrivals = 2 * CaptureClock::kMaxDepth;
constexpr int64_t kLinkPaceUs = 1000;

bool IsQuiet(const int16_t* pcm) {
  return std::all_of(pcm, pcm + kFrame, [](int16_t sample) {
    return std::abs(static_cast<int>(sample)) <= kQuietPeak;
  });
}

void Bump(std::atomic<int64_t>& counter) {
  counter.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

CaptureClock::CaptureClock(DeviceClock& clock) : clock_(clock) {}

void CaptureClock::Start(CaptureFrameDecoder* decoder) {
  decoder_ = decoder;
  first_ = 0;
  queued_ = 0;
  overflowed_ = false;
  arrivals_since_tick_ = 0;
  next_due_us_ = INT64_MAX;
  last_due_us_ = INT64_MIN;
  last_tick_empty_ = false;
  empty_ticks_in_row_ = 0;
  Remeasure();
  last_delivered_quiet_ = false;
  received_.store(0);
  concealed_.store(0);
  dropped_for_depth_.store(0);
  late_.store(0);
  for (auto& ticks : ticks_at_depth_) ticks.store(0);
}

// The first tick comes kMarginUs after the first frame, and never sooner than
// 10 ms after the last frame delivered.
void CaptureClock::StartSchedule(int64_t now_us) {
  next_due_us_ = now_us + kMarginUs;
  if (last_due_us_ != INT64_MIN) next_due_us_ = std::max(next_due_us_, last_due_us_ + kPeriodUs);
  last_tick_empty_ = false;
  empty_ticks_in_row_ = 0;
  empty_ticks_since_frame_ = 0;
  gap_detector_.Reset();
  Remeasure();
}

void CaptureClock::OnFrame(const uint8_t* frame, int64_t arrival_us) {
  Bump(received_);
  ++arrivals_since_tick_;
  if (next_due_us_ == INT64_MAX) StartSchedule(arrival_us);
  const int lost = gap_detector_.LostBefore(arrival_us);
  if (lost == 0 && queued_ == 0 && last_tick_empty_ &&
      arrival_us - last_due_us_ < kPeriodUs - last_greatest_slack_us_) {
    // After a tick that found nothing, sooner than the frame after it would
    // come even with the longest wait of the last second: this frame was due
    // at that tick, which has concealed it. (Where frames wait a period or
    // more, the frame after a loss can come at any time, so nothing is
    // judged late there: a late frame is simply delivered at the next tick.)
    // It is delivered at the next tick, which makes the queue a frame deeper:
    // dropping it would cost a second concealed frame in the place of one
    // that came, and the frames after it would decode from a concealment
    // (a lower SNR than the codec's concealment alone on the same losses).
    // Where the link allows, the depth comes back down a frame at a quiet
    // moment.
    Bump(late_);
    // Its slot is the one the last empty tick stood in for.
    gap_detector_.Place(arrival_us, empty_ticks_since_frame_ - 1);
    empty_ticks_since_frame_ = 0;
    Shifted(kPeriodUs);
  } else {
    // The ticks that found the queue empty since the last frame stood in for
    // the slots after it, lost or late; lost slots beyond those get a
    // concealed frame each, as far as the queue has room besides this frame.
    const int unseen = std::min(lost - empty_ticks_since_frame_, kMaxDepth - 1 - queued_);
    for (int i = 0; i < unseen; ++i) PushBack().lost = true;
    // Until the detector judges, empty ticks are taken for lost slots.
    gap_detector_.Place(arrival_us, gap_detector_.Measured() ? lost : empty_ticks_since_frame_);
  }
  empty_ticks_since_frame_ = 0;
  QueuedFrame& slot = PushBack();
  std::memcpy(slot.bytes, frame, sizeof(slot.bytes));
  slot.arrival_us = arrival_us;
  slot.lost = false;
}

// The newest wins: what waits ahead of it is older than the bound allows.
CaptureClock::QueuedFrame& CaptureClock::PushBack() {
  if (queued_ == kMaxDepth) {
    PopFront(/*counted=*/true);
    overflowed_ = true;
  }
  QueuedFrame& slot = queue_[(first_ + queued_) % kMaxDepth];
  ++queued_;
  return slot;
}

CaptureClock::Tick CaptureClock::DeliverDue(int16_t* pcm) {
  const int64_t due_us = next_due_us_;
  Bump(ticks_at_depth_[queued_]);
  bool flooded = false;
  if (overflowed_) {
    // More came since the last tick than the queue holds: a burst after a
    // stall, whose newest frame is worth its delay and the rest not, or a
    // flood, of which nothing is. A flood's frames are not decoded at all:
    // decoding them would leave the decoder's band energies wherever the
    // last of them put them, and the link's own frames after the flood would
    // take up to 200 ms to come back to their level from there; concealing
    // leaves them as they were before it.
    overflowed_ = false;
    const QueuedFrame& newest = queue_[(first_ + queued_ - 1) % kMaxDepth];
    const QueuedFrame& before_it = queue_[(first_ + queued_ - 2) % kMaxDepth];
    flooded = arrivals_since_tick_ > kFloodArrivals &&
              newest.arrival_us - before_it.arrival_us < kLinkPaceUs;
    while (queued_ > (flooded ? 0 : 1)) PopFront(/*counted=*/true);
    gap_detector_.Reset();
    Remeasure();
  }
  arrivals_since_tick_ = 0;
  Tick tick = Tick::kReceived;
  if (flooded || (queued_ > 0 && Front().lost)) {
    // Not an empty tick: after a flood the link is anything but silent, and
    // a lost slot was known to be lost; nothing that comes now is late for
    // this one.
    if (!flooded) PopFront();
    Conceal(pcm);
    tick = Tick::kConcealed;
    last_tick_empty_ = false;
    empty_ticks_in_row_ = 0;
  } else if (queued_ == 0) {
    Conceal(pcm);
    tick = Tick::kConcealed;
    last_tick_empty_ = true;
    ++empty_ticks_in_row_;
    ++empty_ticks_since_frame_;
  } else {
    last_tick_empty_ = false;
    empty_ticks_in_row_ = 0;
    if (wanted_ == Adjustment::kInsert && InsertMayRun()) {
      Conceal(pcm);
      tick = Tick::kConcealed;
      Shifted(kPeriodUs);
    } else {
      NoteSlack(due_us - Front().arrival_us);
      DecodeFront(pcm);
      if (wanted_ == Adjustment::kLeaveOut && queued_ > 0 && !Front().lost &&
          (IsQuiet(pcm) || ticks_wanted_ >= kQuietWaitTicks)) {
        DecodeFront(second_frame_);
        for (int i = 0; i < kFrame; ++i) {
          const float rising = (i + 0.5f) / kFrame;
          pcm[i] = static_cast<int16_t>(
              std::lround(pcm[i] * (1.0f - rising) + second_frame_[i] * rising));
        }
        Bump(dropped_for_depth_);
        Shifted(-kPeriodUs);
      }
    }
  }
  last_delivered_quiet_ = IsQuiet(pcm);
  if (wanted_ != Adjustment::kNone) ++ticks_wanted_;
  last_due_us_ = due_us;
  next_due_us_ = empty_ticks_in_row_ >= kOutageTicks ? INT64_MAX : due_us + kPeriodUs;
  return tick;
}

void CaptureClock::PopFront(bool counted) {
  if (counted && !Front().lost) Bump(dropped_for_depth_);
  first_ = (first_ + 1) % kMaxDepth;
  --queued_;
}

void CaptureClock::Conceal(int16_t* pcm) {
  if (decoder_->Conceal(pcm) != CELT_OK) std::fill(pcm, pcm + kFrame, 0);
  Bump(concealed_);
}

void CaptureClock::DecodeFront(int16_t* pcm) {
  const int result = decoder_->Decode(Front().bytes, pcm);
  PopFront();
  if (result != CELT_OK) Conceal(pcm);
}

// A second's least slack decides: under kMarginUs / 2 a frame came close to
// missing its tick; at a period and kMarginUs or more, every frame of it
// could have left a tick earlier.
void CaptureClock::NoteSlack(int64_t slack_us) {
  least_slack_us_ = std::min(least_slack_us_, slack_us);
  greatest_slack_us_ = std::max(greatest_slack_us_, slack_us);
  if (++ticks_in_second_ < kTicksPerSecond) return;
  const int64_t least = least_slack_us_;
  last_greatest_slack_us_ = greatest_slack_us_;
  least_slack_us_ = INT64_MAX;
  greatest_slack_us_ = 0;
  ticks_in_second_ = 0;
  spare_seconds_ = least >= kPeriodUs + kMarginUs ? spare_seconds_ + 1 : 0;
  short_seconds_ = least < kMarginUs / 2 ? short_seconds_ + 1 : 0;
  if (wanted_ != Adjustment::kNone) return;
  const bool many_spare = least >= 2 * kPeriodUs + kMarginUs;
  if (short_seconds_ >= kShortSecondsToPutIn) {
    wanted_ = Adjustment::kInsert;
  } else if (spare_seconds_ >=
             (many_spare ? kSpareSecondsToLeaveOutOfMany : kSpareSecondsToLeaveOut)) {
    wanted_ = Adjustment::kLeaveOut;
  }
}

// What was measured no longer says anything (a new schedule, or a queue cut
// to its newest frame): frames are taken to wait the margin until a second
// has been seen.
void CaptureClock::Remeasure() {
  wanted_ = Adjustment::kNone;
  ticks_wanted_ = 0;
  least_slack_us_ = INT64_MAX;
  greatest_slack_us_ = 0;
  ticks_in_second_ = 0;
  spare_seconds_ = 0;
  short_seconds_ = 0;
  last_greatest_slack_us_ = kMarginUs;
}

// The queue's delay has just changed by a frame: every frame now waits
// `by_us` longer (or shorter) than it did, and what was asked for is done.
void CaptureClock::Shifted(int64_t by_us) {
  wanted_ = Adjustment::kNone;
  ticks_wanted_ = 0;
  spare_seconds_ = 0;
  short_seconds_ = 0;
  if (ticks_in_second_ > 0) {
    least_slack_us_ += by_us;
    greatest_slack_us_ += by_us;
  }
  last_greatest_slack_us_ = std::max<int64_t>(0, last_greatest_slack_us_ + by_us);
}

// A concealed frame put in after a quiet one is quiet too.
bool CaptureClock::InsertMayRun() const {
  return last_delivered_quiet_ || ticks_wanted_ >= kQuietWaitTicks;
}

CaptureCounters CaptureClock::counters() const {
  CaptureCounters counters;
  counters.received = received_.load(std::memory_order_relaxed);
  counters.concealed = concealed_.load(std::memory_order_relaxed);
  counters.dropped_for_depth = dropped_for_depth_.load(std::memory_order_relaxed);
  counters.late = late_.load(std::memory_order_relaxed);
  for (size_t depth = 0; depth < ticks_at_depth_.size(); ++depth) {
    counters.ticks_at_depth[depth] = ticks_at_depth_[depth].load(std::memory_order_relaxed);
  }
  return counters;
}

}  // namespace webrtc
