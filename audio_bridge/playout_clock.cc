/*
 * Takes time and sleep from the media library, and shares one clock instance, built at the first
 * System() call.
 */
#include "audio_bridge/playout_clock.h"

#include "rtc_base/time_utils.h"
#include "system_wrappers/include/sleep.h"

namespace webrtc {

int64_t PlayoutClock::NowMs() {
  return rtc::TimeMillis();
}

void PlayoutClock::SleepMs(int64_t duration_ms) {
  if (duration_ms > 0) {
    webrtc::SleepMs(static_cast<int>(duration_ms));
  }
}

PlayoutClock& PlayoutClock::System() {
  static PlayoutClock clock;
  return clock;
}

}  // namespace webrtc
