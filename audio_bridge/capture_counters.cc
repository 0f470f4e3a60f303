/*
 * Renders capture counts as one line of text, which DeviceCapture logs when it stops with a
 * decoder.
 */
#include "audio_bridge/capture_counters.h"

namespace webrtc {

std::string FormatCaptureCounters(const CaptureCounters& counters) {
  std::string text = "received " + std::to_string(counters.received) + " concealed " +
                     std::to_string(counters.concealed) + " dropped " +
                     std::to_string(counters.dropped_for_depth) + " late " +
                     std::to_string(counters.late) + " depth";
  // The array's size, kMaxDepth + 1, sets the bound; depths that no tick found still print, as
  // 3:0.
  for (size_t depth = 0; depth < counters.ticks_at_depth.size(); ++depth) {
    text += " " + std::to_string(depth) + ":" + std::to_string(counters.ticks_at_depth[depth]);
  }
  return text;
}

}  // namespace webrtc
