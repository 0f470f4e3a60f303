#ifndef AUDIO_BRIDGE_PLAYOUT_CLOCK_H_
#define AUDIO_BRIDGE_PLAYOUT_CLOCK_H_

#include <cstdint>

namespace webrtc {

// The time source of the device's playout schedule. The device uses the
// monotonic millisecond clock and the library's sleep; tests derive from this
// class to drive the schedule by hand.
class PlayoutClock {
 public:
  virtual ~PlayoutClock() = default;

  virtual int64_t NowMs();
  virtual void SleepMs(int64_t duration_ms);

  // The clock of every device that was not given one.
  static PlayoutClock& System();
};

}  // namespace webrtc

#endif  // AUDIO_BRIDGE_PLAYOUT_CLOCK_H_
