#ifndef AUDIO_BRIDGE_DEVICE_CLOCK_H_
#define AUDIO_BRIDGE_DEVICE_CLOCK_H_

#include <cstdint>

namespace webrtc {

// The time source of the device's 10 ms schedules, in microseconds: a
// schedule kept in whole milliseconds sends up to a millisecond late by
// rounding alone. The device uses the monotonic clock and sleeps to absolute
// deadlines on it; tests derive from this class to drive a schedule by hand.
class DeviceClock {
 public:
  virtual ~DeviceClock() = default;

  virtual int64_t NowUs();
  // Returns at `deadline_us` on the NowUs clock, or at once if that has passed.
  virtual void SleepUntilUs(int64_t deadline_us);

  // The clock of every device that was not given one.
  static DeviceClock& System();
};

}  // namespace webrtc

#endif  // AUDIO_BRIDGE_DEVICE_CLOCK_H_
