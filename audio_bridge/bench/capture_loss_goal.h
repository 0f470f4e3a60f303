#ifndef AUDIO_BRIDGE_BENCH_CAPTURE_LOSS_GOAL_H_
#define AUDIO_BRIDGE_BENCH_CAPTURE_LOSS_GOAL_H_

#include <cstdint>
#include <string>
#include <vector>

namespace webrtc {

using Pcm = std::vector<int16_t>;

// What one 10 ms tick of the capture side's output stands for: a frame of
// the device's stream (its index from 0), decoded or concealed, or no frame
// at all (frame -1: a concealed frame put in while the queue grew).
struct TickSource {
  int frame = -1;
  bool concealed = false;
};

// The figures the device's voice after a loss is judged by, each against the
// loss-free decode of the same frames. A frame's level is the RMS of its
// 10 ms in dBFS; frames whose loss-free level is below kQuietestDbfs are left
// out of every level figure and of the segmental SNR.
struct LossGoalFigures {
  static constexpr double kQuietestDbfs = -40;

  // The (up to) two good frames after each run of losses: how many were
  // judged, how many came out within +-3 dB, above +6 dB, below -6 dB (a
  // frame no tick stands for counts as below), and the extremes.
  int after_loss = 0;
  int after_loss_within_3db = 0;
  int after_loss_above_6db = 0;
  int after_loss_below_6db = 0;
  double after_loss_highest_db = -99;
  double after_loss_lowest_db = 99;
  // Every tick that concealed in the place of a frame (lost or late): how
  // many, how many came out above +6 dB, and the loudest.
  int concealed = 0;
  int concealed_above_6db = 0;
  double concealed_highest_db = -99;
  // Lost frames that no tick stands for: the next frame went out in their
  // slot.
  int lost_without_tick = 0;
  // The SNR of all frames (one no tick stands for counts as silence) and the
  // mean SNR per frame, each held to -10..35 dB, of the lost frames and the
  // five after each run of losses.
  double snr_db = 0;
  double segmental_snr_db = 0;

  double WithinShare() const {
    return after_loss > 0 ? static_cast<double>(after_loss_within_3db) / after_loss : 1;
  }
};

// `loss_free`: the loss-free decode, one frame per entry; `lost`: which of
// them the link lost; `out`: the ticks as the engine got them, each standing
// for what `sources` says.
LossGoalFigures MeasureLossGoal(const std::vector<Pcm>& loss_free, const std::vector<bool>& lost,
                                const std::vector<Pcm>& out, const std::vector<TickSource>& sources);

// Whether `figures` reach the goal, against the codec's concealment alone in
// the same slots; what they miss, comma-separated, in *missed.
bool MeetsLossGoal(const LossGoalFigures& figures, const LossGoalFigures& codec_alone,
                   std::string* missed);

}  // namespace webrtc

#endif  // AUDIO_BRIDGE_BENCH_CAPTURE_LOSS_GOAL_H_
