/*
 * Scores output ticks against the loss-free decode, frame by frame, then holds the scores to fixed
 * limits and to the codec's own SNRs. Measuring first turns the tick list into a map from frame to
 * tick, through which the later passes look up what was heard. The pass over the losses also marks
 * the frames the segmental SNR takes, so it must run before the pass that sums energies. Ticks
 * that stand for no frame enter no figure.
 */
#include "audio_bridge/bench/capture_loss_goal.h"

#include <algorithm>
#include <cmath>

namespace webrtc {
namespace {

constexpr double kFullScale = 32768.0;
constexpr double kSilentDbfs = -120;
constexpr int kSegmentalAfterFrames = 5;
constexpr double kSegmentLowestDb = -10;
constexpr double kSegmentHighestDb = 35;

double Energy(const Pcm& pcm) {
  // Summed in double: two samples of -32768 already add up to 2^31, past a 32-bit int.
  double energy = 0;
  for (int16_t s : pcm) energy += static_cast<double>(s) * s;
  return energy;
}

double LevelDbfs(const Pcm& pcm) {
  const double mean = Energy(pcm) / pcm.size();
  // An all-zero frame has no logarithm, so it gets a fixed floor, well below the audible limit.
  return mean > 0 ? 10 * std::log10(mean / (kFullScale * kFullScale)) : kSilentDbfs;
}

double ErrorEnergy(const Pcm& reference, const Pcm& pcm) {
  double error = 0;
  // Runs over the reference's length, so `pcm` must hold at least as many samples.
  for (size_t i = 0; i < reference.size(); ++i) {
    error += std::pow(static_cast<double>(reference[i]) - pcm[i], 2);
  }
  return error;
}

}  // namespace

LossGoalFigures MeasureLossGoal(const std::vector<Pcm>& loss_free, const std::vector<bool>& lost,
                                const std::vector<Pcm>& out, const std::vector<TickSource>& sources) {
  const int frames = static_cast<int>(loss_free.size());
  // The tick that stands for each frame, -1 for none.
  std::vector<int> tick_of(frames, -1);
  // `sources[j]` describes `out[j]`, so the two must run in parallel. If two ticks name one frame,
  // the later one counts.
  for (size_t j = 0; j < sources.size(); ++j) {
    if (sources[j].frame >= 0 && sources[j].frame < frames) {
      tick_of[sources[j].frame] = static_cast<int>(j);
    }
  }
  const Pcm silence(loss_free.empty() ? 0 : loss_free[0].size(), 0);
  auto heard = [&](int frame) -> const Pcm& {
    return tick_of[frame] >= 0 ? out[tick_of[frame]] : silence;
  };
  auto audible = [&](int frame) {
    return LevelDbfs(loss_free[frame]) >= LossGoalFigures::kQuietestDbfs;
  };
  auto level_error_db = [&](int frame) {
    // A frame at -20 dBFS that no tick stands for gives -120 + 20 = -100 dB, which counts as below
    // -6 dB.
    return LevelDbfs(heard(frame)) - LevelDbfs(loss_free[frame]);
  };

  LossGoalFigures figures;
  std::vector<bool> segmental(frames, false);
  for (int k = 0; k < frames; ++k) {
    if (!lost[k]) continue;
    segmental[k] = true;
    if (tick_of[k] < 0) ++figures.lost_without_tick;
    // Only the last loss of a run goes on, so a burst is judged once.
    if (k + 1 < frames && lost[k + 1]) continue;
    // The end of a run of losses.
    for (int after = k + 1; after <= k + kSegmentalAfterFrames && after < frames; ++after) {
      segmental[after] = true;
    }
    // Stops at the next loss: with 10 and 12 lost, the first run judges 11 alone and the second 13
    // and 14, so no frame is judged twice.
    for (int after = k + 1; after <= k + 2 && after < frames && !lost[after]; ++after) {
      if (!audible(after)) continue;
      const double db = level_error_db(after);
      ++figures.after_loss;
      if (std::abs(db) <= 3) ++figures.after_loss_within_3db;
      if (db > 6) ++figures.after_loss_above_6db;
      if (db < -6) ++figures.after_loss_below_6db;
      figures.after_loss_highest_db = std::max(figures.after_loss_highest_db, db);
      figures.after_loss_lowest_db = std::min(figures.after_loss_lowest_db, db);
    }
  }
  for (int k = 0; k < frames; ++k) {
    if (tick_of[k] < 0 || !sources[tick_of[k]].concealed || !audible(k)) continue;
    const double db = level_error_db(k);
    ++figures.concealed;
    if (db > 6) ++figures.concealed_above_6db;
    figures.concealed_highest_db = std::max(figures.concealed_highest_db, db);
  }

  double signal = 0, error = 0, segment_sum = 0;
  int segments = 0;
  for (int k = 0; k < frames; ++k) {
    const double frame_signal = Energy(loss_free[k]);
    const double frame_error = ErrorEnergy(loss_free[k], heard(k));
    signal += frame_signal;
    error += frame_error;
    if (!segmental[k] || !audible(k)) continue;
    // Silence in a frame's place makes the error equal the signal, hence 0 dB; an exact match
    // would divide by zero and takes the upper limit.
    const double db = frame_error > 0 ? 10 * std::log10(frame_signal / frame_error)
                                      : kSegmentHighestDb;
    segment_sum += std::clamp(db, kSegmentLowestDb, kSegmentHighestDb);
    ++segments;
  }
  figures.snr_db = error > 0 ? 10 * std::log10(signal / error) : kSegmentHighestDb;
  figures.segmental_snr_db = segments > 0 ? segment_sum / segments : kSegmentHighestDb;
  return figures;
}

bool MeetsLossGoal(const LossGoalFigures& figures, const LossGoalFigures& codec_alone,
                   std::string* missed) {
  missed->clear();
  auto miss = [&](const char* what) {
    if (!missed->empty()) *missed += ", ";
    *missed += what;
  };
  // 19 of 20 passes, 18 of 19 (94.7 %) misses; with no frame judged the share is 1 and passes.
  if (figures.WithinShare() < 0.95) miss("after a loss under 95 % within 3 dB");
  if (figures.after_loss_above_6db > 0) miss("after a loss above +6 dB");
  if (figures.after_loss_below_6db > 0) miss("after a loss below -6 dB");
  if (figures.concealed_above_6db > 0) miss("concealed above +6 dB");
  if (figures.snr_db < codec_alone.snr_db) miss("SNR under the codec's");
  if (figures.segmental_snr_db < codec_alone.segmental_snr_db) miss("segmental SNR under the codec's");
  return missed->empty();
}

}  // namespace webrtc
