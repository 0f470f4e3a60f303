#include "gateway/logging/held_back_lines.h"

namespace peergate {
namespace {

struct HeldBackLine {
  std::string_view file;
  std::string_view start;
};

// Each a warning of every healthy call; why it carries nothing here:
constexpr HeldBackLine kHeldBack[] = {
    // The gateway gives the engine no audio processing unless
    // PEERGATE_AUDIO_PROCESSING=on, and never records one; closing the
    // peer connection asks to stop the recording all the same.
    {"webrtc_voice_engine.cc", "Attempting to stop aecdump"},
    // Closing the peer connection tears its channels down on the worker
    // thread, as it must; the library says so each time.
    {"sdp_offer_answer.cc", "Blocking DestroyAllChannels"},
    // The Opus stream toward the browser runs at a fixed rate and takes no
    // part in the library's bitrate allocation: it sets no bounds for it
    // (-1, unset), which the library calls invalid each time it configures
    // the stream.
    {"audio_send_stream.cc", "Config is invalid: min_bitrate_bps=-1; max_bitrate_bps=-1"},
    // The answer declines what bandwidth estimation needs (transport-wide
    // feedback, its header extensions): the estimate that this line
    // compares is one that nothing in the call uses.
    {"send_side_bandwidth_estimation.cc", "Estimated available bandwidth "},
};

}  // namespace

bool IsHeldBack(std::string_view file, std::string_view message) {
  for (const HeldBackLine& line : kHeldBack) {
    if (file == line.file && message.starts_with(line.start)) return true;
  }
  return false;
}

}  // namespace peergate
