#ifndef AUDIO_BRIDGE_CAPTURE_COUNTERS_H_
#define AUDIO_BRIDGE_CAPTURE_COUNTERS_H_

#include <array>
#include <cstdint>
#include <string>

namespace webrtc {

// What the capture side did in one call (from StartRecording on), as read at
// one moment. The per-call statistics and the summary line read these.
struct CaptureCounters {
  // The queue holds at most this many frames; ticks_at_depth counts 0 to it.
  static constexpr int kMaxDepth = 4;

  // Frames of the device taken off the link (48 bytes, from its address).
  int64_t received = 0;
  // 10 ms frames the engine got concealed: nothing was there when one was due,
  // or the queue ran short and a frame was put in on purpose.
  int64_t concealed = 0;
  // Frames left out: to bring the queue's delay down, or because more came
  // than the queue holds (a flood, or a burst after a stall).
  int64_t dropped_for_depth = 0;
  // Frames that came after the tick due for them had concealed them, sooner
  // than the next frame would have; each is delivered a tick later, which
  // deepens the queue.
  int64_t late = 0;
  // The depth over time: how many 10 ms ticks found 0, 1, ... frames queued,
  // from the device's first frame on.
  std::array<int64_t, kMaxDepth + 1> ticks_at_depth = {};
};

// "received 1000 concealed 12 dropped 1 late 3 depth 0:12 1:950 2:38 3:0 4:0"
std::string FormatCaptureCounters(const CaptureCounters& counters);

}  // namespace webrtc

#endif  // AUDIO_BRIDGE_CAPTURE_COUNTERS_H_
