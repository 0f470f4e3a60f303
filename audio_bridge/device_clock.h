#ifndef AUDIO_BRIDGE_DEVICE_CLOCK_H_
#define AUDIO_BRIDGE_DEVICE_CLOCK_H_

#include <time.h>

#include <cstdint>

namespace webrtc {

// The time source of the device's 10 ms schedules, in microseconds: a
// schedule kept in whole milliseconds sends up to a millisecond late by
// rounding alone. The device uses the monotonic clock and waits for absolute
// deadlines on it; tests derive from this class to drive a schedule by hand.
class DeviceClock {
 public:
  virtual ~DeviceClock() = default;

  virtual int64_t NowUs();
  // Returns at `deadline_us` on the NowUs clock (at once if that has passed),
  // or sooner when `descriptor` (if 0 or more) has something to read; returns
  // whether it has.
  virtual bool WaitUntilUs(int64_t deadline_us, int descriptor);
  // Where on this clock a moment of the wall clock (CLOCK_REALTIME, on which
  // the kernel stamps each datagram it receives) falls, never later than now:
  // a datagram read some time after it came keeps the time it came at.
  virtual int64_t FromWallTime(const timespec& wall);

  // The clock of every device that was not given one.
  static DeviceClock& System();
};

}  // namespace webrtc

#endif  // AUDIO_BRIDGE_DEVICE_CLOCK_H_
