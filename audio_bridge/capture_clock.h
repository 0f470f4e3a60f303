#ifndef AUDIO_BRIDGE_CAPTURE_CLOCK_H_
#define AUDIO_BRIDGE_CAPTURE_CLOCK_H_

#include <array>
#include <atomic>
#include <cstdint>

#include "audio_bridge/arrival_gap_detector.h"
#include "audio_bridge/capture_counters.h"
#include "audio_bridge/capture_frame_decoder.h"
#include "audio_bridge/device_clock.h"
#include "device_link/link_format.h"

namespace webrtc {

// The capture side's own 10 ms clock: frames from the device go into a short
// queue as they arrive, and one frame leaves it for the engine every 10 ms on
// an absolute schedule, whatever the link does.
//
// - A frame due with the queue empty is concealed. The datagram carries no
//   sequence number, so a lost frame and a late one look alike until the
//   next arrives. A late one is delivered at the next tick, which makes the
//   queue a frame deeper.
// - A frame whose arrival tells that the link lost frames before it (an
//   ArrivalGapDetector) has a concealed frame queued ahead of it for each
//   one no tick has stood in for yet: where the queue holds frames, the next
//   one would otherwise go out in the lost one's slot, and the queue would
//   run short a frame later.
// - The queue's delay follows the lateness it sees. Each frame should wait at
//   least kMarginUs before its tick; two seconds in a row in which one waited
//   less (datagrams bunching, or a device clock running slow) ask for one
//   concealed frame put in, and three seconds in a row in which every frame
//   could have left one tick earlier ask for one frame left out. Both wait
//   for a quiet frame for up to a second, so that a device clock up to
//   +-300 ppm off is absorbed one frame at a time where it is not heard. A
//   frame is left out by cross-fading it into the next, so the waveform has
//   no step.
// - At most one frame a tick reaches the engine and the queue has a fixed
//   size: a frame that finds it full pushes out the oldest, and the next
//   tick keeps only the newest, or, after more than 8 frames since the tick
//   before (a flood), none, unless the newest came a millisecond or more
//   after the one before it (the flood had ended); all of them are counted. A flood costs a read
//   per datagram and nothing more, the engine hears concealment fading to
//   silence while it lasts, and the link's own frames are through again, at
//   their level, one tick after it.
// - The schedule starts at the device's first frame, and stops after 200 ms
//   in which nothing came (the device stopped: the concealment has long
//   faded to silence); its next frame starts it again.
// - What is delivered is the codec's own output: its concealment, and the
//   frames after it as they decode. A limit on the frames after a loss was
//   measured and left out: the stream does not tell how far the codec's
//   stale band energies put them off, and every limit tried cut real onsets
//   more often than it caught stale loudness.
//
// Threads: everything but counters() on the bridge's thread; counters() from
// any thread.
class CaptureClock {
 public:
  enum class Tick { kReceived, kConcealed };

  static constexpr int kMaxDepth = CaptureCounters::kMaxDepth;
  static constexpr int64_t kMarginUs = 2000;

  // `clock` must outlive this object.
  explicit CaptureClock(DeviceClock& clock);
  CaptureClock(const CaptureClock&) = delete;
  CaptureClock& operator=(const CaptureClock&) = delete;

  // A new call, decoded with `decoder` (not owned; it must outlive the call).
  // The counters start again from zero; nothing is due until a frame comes.
  void Start(CaptureFrameDecoder* decoder);

  // When the next frame is due on the clock's time; INT64_MAX while the
  // schedule waits for the device.
  int64_t NextDueUs() const { return next_due_us_; }
  bool QueueEmpty() const { return queued_ == 0; }

  // A frame (device_link::kCeltFrameBytes bytes) from the device that
  // arrived at `arrival_us` on the clock's time (read later than that, but
  // before any frame that came after it), or now.
  void OnFrame(const uint8_t* frame, int64_t arrival_us);
  void OnFrame(const uint8_t* frame) { OnFrame(frame, clock_.NowUs()); }
  // The tick that is due: writes the frame for it into `pcm`
  // (device_link::kFrameSamples samples) and moves the schedule on by 10 ms.
  // Call only when a tick is due (NextDueUs() is not INT64_MAX).
  Tick DeliverDue(int16_t* pcm);

  CaptureCounters counters() const;

 private:
  struct QueuedFrame {
    uint8_t bytes[device_link::kCeltFrameBytes];
    int64_t arrival_us;
    // A slot the link lost: concealed when it is due.
    bool lost;
  };
  enum class Adjustment { kNone, kInsert, kLeaveOut };

  void StartSchedule(int64_t now_us);
  const QueuedFrame& Front() const { return queue_[first_]; }
  QueuedFrame& PushBack();
  // Drops the front; a frame (not a lost slot) is counted as dropped for
  // depth when `counted`.
  void PopFront(bool counted = false);
  void Conceal(int16_t* pcm);
  // Decodes the front frame into `pcm`; a frame that does not decode is
  // concealed instead.
  void DecodeFront(int16_t* pcm);
  void NoteSlack(int64_t slack_us);
  void Remeasure();
  void Shifted(int64_t by_us);
  // Whether a wanted concealed frame may go in now.
  bool InsertMayRun() const;

  DeviceClock& clock_;
  CaptureFrameDecoder* decoder_ = nullptr;
  ArrivalGapDetector gap_detector_;

  std::array<QueuedFrame, kMaxDepth> queue_ = {};
  int first_ = 0;
  int queued_ = 0;
  // Whether a frame found the queue full since the last tick, and how many
  // frames came since it.
  bool overflowed_ = false;
  int arrivals_since_tick_ = 0;

  int64_t next_due_us_ = INT64_MAX;
  // INT64_MIN before the first tick.
  int64_t last_due_us_ = INT64_MIN;
  // Whether the last tick found the queue empty, and how many in a row did.
  bool last_tick_empty_ = false;
  int empty_ticks_in_row_ = 0;
  // Ticks that found the queue empty since the last frame came: they stood
  // in for the frames after it, lost or late.
  int empty_ticks_since_frame_ = 0;

  // The least wait of a frame before its tick in the current second, and the
  // seconds in a row in which every frame could have left a tick earlier.
  int64_t least_slack_us_ = INT64_MAX;
  // The longest wait in the current second and in the last whole one.
  int64_t greatest_slack_us_ = 0;
  int64_t last_greatest_slack_us_ = 0;
  int ticks_in_second_ = 0;
  int spare_seconds_ = 0;
  // Seconds in a row in which a frame came close to missing its tick.
  int short_seconds_ = 0;
  Adjustment wanted_ = Adjustment::kNone;
  int ticks_wanted_ = 0;
  bool last_delivered_quiet_ = false;
  int16_t second_frame_[device_link::kFrameSamples] = {};

  std::atomic<int64_t> received_{0};
  std::atomic<int64_t> concealed_{0};
  std::atomic<int64_t> dropped_for_depth_{0};
  std::atomic<int64_t> late_{0};
  std::array<std::atomic<int64_t>, kMaxDepth + 1> ticks_at_depth_ = {};
};

}  // namespace webrtc

#endif  // AUDIO_BRIDGE_CAPTURE_CLOCK_H_
