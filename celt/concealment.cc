#include "celt/concealment.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "celt/emphasis.h"
#include "celt/pitch_search.h"
#include "celt/synthesis.h"

namespace celt081 {
namespace {

// The extrapolation covers the frame, its overlap tail and one overlap more,
// which only enters the energy guard.
constexpr int kMaxExtension = kMaxFrameSize + 2 * kMaxOverlap;
// Lost frames 2 to 5 of a run are scaled down; from the 6th on only the
// tail left by the 5th fades out.
constexpr int kFadedLosses = 5;
constexpr float kFade = 0.8f;

bool serves(const Mode& mode) {
  const int n = mode.frame_size;
  const int overlap = mode.overlap;
  return n > 0 && n <= kMaxPeriod && overlap > 0 && overlap % 2 == 0 && overlap <= n &&
         overlap <= kMaxOverlap && n + 2 * overlap <= kMaxExtension && 2 * overlap <= kMaxPeriod &&
         mode.mdct.overlap() == overlap && mode.mdct.window() != nullptr;
}

// How much each repetition of the residual's last period is scaled: the
// square root of the energy ratio of the last two periods, at most 1.
float decay_factor(const float* r, int period) {
  float last = 1;
  float before = 1;
  for (int i = 0; i < period; i++) {
    last = last + r[kMaxPeriod - period + i] * r[kMaxPeriod - period + i];
    before = before + r[kMaxPeriod - 2 * period + i] * r[kMaxPeriod - 2 * period + i];
  }
  if (last > before) last = before;
  return static_cast<float>(std::sqrt(static_cast<double>(last / before)));
}

// The synthesis may not carry more energy than the history it copies
// (reference_energy: the same positions of the history); at five times
// that, or when it is not a number, it is dropped.
void limit_energy(float* y, int length, float reference_energy) {
  float energy = 0;
  for (int i = 0; i < length; i++) energy = energy + y[i] * y[i];
  if (!(reference_energy > 0.2f * energy)) {
    std::fill(y, y + length, 0.f);
  } else if (reference_energy < energy) {
    const float ratio = static_cast<float>(std::sqrt(static_cast<double>(reference_energy + 1.0f) /
                                                     (static_cast<double>(energy) + 1.0)));
    for (int i = 0; i < length; i++) y[i] = ratio * y[i];
  }
}

// The energy of the history at the positions the extension copies.
float copied_energy(const float* history, int period, int length) {
  const int start = kMaxPeriod - period;
  float energy = 0;
  for (int i = 0, m = 0; i < length; i++, m++) {
    if (m == period) m = 0;
    energy = energy + history[start + m] * history[start + m];
  }
  return energy;
}

// y extends the history by length samples, one period of the residual at a
// time, each repetition scaled by the square of the previous one's factor.
void extrapolate(const float* history, const ConcealmentState& loss, int length, float* y) {
  const int period = loss.period;
  const float reference_energy = copied_energy(history, period, length);
  // Nothing to copy, as late in a long run of losses: the energy guard
  // would drop whatever the filters made, so they need not run.
  if (!(reference_energy > 0)) {
    std::fill(y, y + length, 0.f);
    return;
  }
  float padded[kLpcOrder + kMaxPeriod] = {};
  std::copy(history, history + kMaxPeriod, padded + kLpcOrder);
  float r[kMaxPeriod];
  lpc_residual(padded + kLpcOrder, kMaxPeriod, loss.lpc, r);

  const int start = kMaxPeriod - period;
  float gain = decay_factor(r, period);
  float excitation[kMaxExtension];
  for (int i = 0, m = 0; i < length; i++, m++) {
    if (m == period) {
      m = 0;
      gain = gain * gain;
    }
    excitation[i] = gain * r[start + m];
  }
  float filtered[kLpcOrder + kMaxExtension];
  std::copy(history + kMaxPeriod - kLpcOrder, history + kMaxPeriod, filtered);
  lpc_synthesis(excitation, length, loss.lpc, filtered + kLpcOrder);
  std::copy(filtered + kLpcOrder, filtered + kLpcOrder + length, y);
  limit_energy(y, length, reference_energy);
}

// Shifts out_mem by one frame and writes the frame from y: over the overlap,
// y's windowed and time-aliased start added to the pending tail (what an
// inverse MDCT would add, so the last frame's aliasing cancels), then y
// itself, then a new tail of the same form for the next frame.
void write_frame(const Mode& mode, const float* y, float fade, float* out_mem) {
  const int n = mode.frame_size;
  const int overlap = mode.overlap;
  const float* w = mode.mdct.window();
  std::copy(out_mem + n, out_mem + synthesis_memory_size(mode.mdct), out_mem);
  float* frame = out_mem + kMaxPeriod - n;
  float* tail = out_mem + kMaxPeriod;
  for (int i = 0; i < overlap / 2; i++) {
    const int mirror = overlap - 1 - i;
    const float t1 = fade * (w[i] * y[i] - w[mirror] * y[mirror]);
    const float t2 = fade * (w[i] * y[n + overlap - 1 - i] + w[mirror] * y[n + i]);
    frame[i] = frame[i] + w[i] * t1;
    frame[mirror] = frame[mirror] - w[mirror] * t1;
    tail[i] = w[mirror] * t2;
    tail[mirror] = w[i] * t2;
  }
  for (int j = overlap; j < n; j++) frame[j] = fade * y[j];
}

// A run's period comes from the search, so anything else is not a state
// this code left.
bool consistent(const ConcealmentState& loss) {
  return loss.loss_count == 0 ||
         (loss.loss_count > 0 && loss.period >= kMinPeriod && loss.period <= kMaxSearchPeriod);
}

template <typename Sample>
bool conceal_into(const Mode& mode, ConcealmentState& loss, DecoderSignalState& signal, Sample* pcm,
                  void (*de_emphasis)(const float*, int, Sample*, float*)) {
  if (pcm == nullptr || !serves(mode) || !consistent(loss)) return false;
  const float* history = signal.out_mem;
  float fade = 1.0f;
  if (loss.loss_count == 0) {
    loss.period = search_period(history);
    lpc_analysis(history, kMaxPeriod, mode.mdct.window(), mode.overlap, loss.lpc);
  } else {
    fade = loss.loss_count < kFadedLosses ? kFade : 0.f;
  }
  const int n = mode.frame_size;
  float y[kMaxExtension];
  extrapolate(history, loss, n + 2 * mode.overlap, y);
  write_frame(mode, y, fade, signal.out_mem);
  de_emphasis(signal.out_mem + kMaxPeriod - n, n, pcm, &signal.deemph_mem);
  // A link that stays down keeps concealing; the count stops short of
  // overflowing, long after the output has become silence.
  if (loss.loss_count < INT_MAX) loss.loss_count++;
  return true;
}

}  // namespace

bool conceal_frame(const Mode& mode, ConcealmentState& loss, DecoderSignalState& signal,
                   int16_t* pcm) {
  return conceal_into(mode, loss, signal, pcm, de_emphasis_int16);
}

bool conceal_frame(const Mode& mode, ConcealmentState& loss, DecoderSignalState& signal,
                   float* pcm) {
  return conceal_into(mode, loss, signal, pcm, de_emphasis_float);
}

}  // namespace celt081
