#ifndef AUDIO_BRIDGE_PLAYOUT_CLOCK_H_
#define AUDIO_BRIDGE_PLAYOUT_CLOCK_H_

#include <cstdint>

namespace webrtc {

// The time source of the device's playout schedule, in microseconds: a
// schedule kept in whole milliseconds sends up to a millisecond late by
// rounding alone. The device uses the monotonic clock and sleeps to absolute
// deadlines on it; tests derive from this class to drive the schedule by hand.
class PlayoutClock {
 public:
  virtual ~PlayoutClock() = default;

  virtual int64_t NowUs();
  // Returns at `deadline_us` on the NowUs clock, or at once if that has passed.
  virtual void SleepUntilUs(int64_t deadline_us);

  // The clock of every device that was not given one.
  static PlayoutClock& System();
};

}  // namespace webrtc

#endif  // AUDIO_BRIDGE_PLAYOUT_CLOCK_H_
