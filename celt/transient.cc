/*
 * Detects sudden onsets and evens out the level around them, either by a gain in time or by
 * weighting interleaved short blocks. transient_analysis supplies the time and shift that
 * attenuate_after_onset takes, and amplify_after_onset needs the same pair to undo it. The
 * weighting works alike: the encoder's shift and pos must reach mdct_weight_decode unchanged. Only
 * the detector carries state between frames, through *frame_max, so frames must be analysed in
 * order.
 */
#include "celt/transient.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>

namespace celt081 {

namespace {

constexpr float kRamp[kTransientRampLength] = {
    0.0085135f, 0.0337639f, 0.0748914f, 0.1304955f, 0.1986827f, 0.2771308f, 0.3631685f, 0.4538658f,
    0.5461342f, 0.6368315f, 0.7228692f, 0.8013173f, 0.8695045f, 0.9251086f, 0.9662361f, 0.9914865f};

// Longest analysis buffer: a 1024-sample frame plus its overlap.
constexpr int kMaxAnalysisLength = 2048;

// The gain of ramp position j when the step is 2^shift.
inline float ramp_gain(int j, int shift) {
  // Rises from near 1 to near 2^shift; for shift 3 it runs from about 1.06 to 7.94, leading
  // smoothly into the full factor of 8.
  return 1 + kRamp[j] * static_cast<float>((1 << shift) - 1);
}

bool valid_shift(int shift) {
  return shift > 0 && shift < 16;
}

// The largest |x[j]|, 0 for none; NaN samples do not count (as in a running
// maximum written max(r, |x|)).
float peak_magnitude(const float* x, int n) {
  // Clearing the sign bit gives the absolute value of four floats at once.
  const __m128 magnitude_mask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  __m128 peak4 = _mm_setzero_ps();
  int j = 0;
  // _mm_max_ps returns its second operand when either is NaN, so the running peak must stay
  // second.
  for (; j + 4 <= n; j += 4)
    peak4 = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(x + j), magnitude_mask), peak4);
  alignas(16) float lanes[4];
  _mm_store_ps(lanes, peak4);
  float peak = std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
  for (; j < n; j++) peak = std::max(peak, std::fabs(x[j]));
  return peak;
}

}  // namespace

TransientDecision transient_analysis(const float* in, int length, int frame_size,
                                     float* frame_max) {
  TransientDecision decision;
  // Rejected input returns the default decision and leaves *frame_max untouched.
  if (in == nullptr || frame_max == nullptr || length <= 0 || length > kMaxAnalysisLength ||
      frame_size <= 0 || frame_size > length) {
    return decision;
  }
  // The detector works on the running maximum r[j] = peak of |in[0..j-1]|.
  // Being monotonic, it is known from a few peaks: r[j+1] < threshold holds
  // exactly for j before the first sample that reaches the threshold.
  const float frame_peak = peak_magnitude(in, frame_size);
  const float peak = std::max(peak_magnitude(in + frame_size, length - frame_size), frame_peak);
  const float threshold = 0.2f * peak;

  int onset = -1;
  // If the previous frame already reached a fifth of the current peak, the level is not new and no
  // onset is sought.
  if (*frame_max < threshold) {
    int first_loud = 0;
    while (first_loud < length && !(std::fabs(in[first_loud]) >= threshold)) first_loud++;
    // The onset is the last sample before the loud one: loud from 300 gives 299. The cap keeps it
    // at least nine samples from the end.
    onset = std::min(first_loud - 1, length - 9);
    if (onset < 8) onset = -1;
  }
  float ratio = 0;
  if (onset < 32) {
    onset = -1;
  } else {
    // The sixteen samples just before the onset are left out of the quiet level. Adding 1 avoids
    // division by zero after silence.
    ratio = peak / (1 + std::max(*frame_max, peak_magnitude(in, onset - 16)));
  }
  ratio = std::clamp(ratio, 0.f, 1000.f);

  decision.ratio = ratio;
  decision.time = onset;
  decision.shift = ratio > 45 ? kTransientShift : 0;
  // A ratio above 4 and up to 45 marks a transient with its time set but no time-domain gain.
  decision.is_transient = ratio > 4;
  *frame_max = frame_peak;
  return decision;
}

void attenuate_after_onset(float* in, int length, int time, int shift) {
  if (in == nullptr || time < 0 || time >= length || !valid_shift(shift)) return;
  for (int j = 0; j < kTransientRampLength; j++) {
    // The ramp is anchored to its end, at time - 1. For time 5, only ramp positions 11 to 15 land
    // in the buffer, on samples 0 to 4.
    const int m = time - kTransientRampLength + j;
    if (m >= 0) in[m] = in[m] / ramp_gain(j, shift);
  }
  const float attenuation = 1.f / static_cast<float>(1 << shift);
  for (int m = time; m < length; m++) in[m] = in[m] * attenuation;
}

// Shares its guard and ramp with attenuate_after_onset, so arguments that one ignores are ignored
// here too.
void amplify_after_onset(float* y, int length, int time, int shift) {
  if (y == nullptr || time < 0 || time >= length || !valid_shift(shift)) return;
  for (int j = 0; j < kTransientRampLength; j++) {
    const int m = time - kTransientRampLength + j;
    if (m >= 0) y[m] = y[m] * ramp_gain(j, shift);
  }
  const float gain = static_cast<float>(1 << shift);
  for (int m = time; m < length; m++) y[m] = y[m] * gain;
}

MdctWeight mdct_weight_encode(const BandLayout& layout, float* X, int frame_bins) {
  MdctWeight weight;
  constexpr int kMaxBlocks = 8;
  const int blocks = layout.M;
  if (X == nullptr || layout.eBands == nullptr || layout.nbEBands <= 0 || blocks < 2 ||
      blocks > kMaxBlocks) {
    return weight;
  }
  // Levels are measured over the coded bands only, while the scaling below covers all frame_bins.
  const int coded_bins = layout.M * layout.eBands[layout.nbEBands];
  float level[kMaxBlocks];
  for (int b = 0; b < blocks; b++) {
    float sum = 0;
    for (int j = b; j < coded_bins; j += blocks) sum = sum + std::fabs(X[j]);
    // The added 1 keeps tiny differences between nearly silent blocks from looking like large
    // ratios.
    level[b] = 1.0f + sum;
  }
  for (int b = 0; b + 1 < blocks; b++) {
    // A jump above 8 wins over one above 2, and among equals the last wins. Levels 1, 3, 30, 31
    // first give {1, 0}, then {2, 1}, so blocks 2 and 3 are quartered.
    if (level[b + 1] > 8 * level[b]) {
      weight = {2, b};
    } else if (level[b + 1] > 2 * level[b] && weight.shift < 2) {
      weight = {1, b};
    }
  }
  if (weight.shift > 0) {
    const float scale = 1.f / static_cast<float>(1 << weight.shift);
    for (int j = 0; j < frame_bins; j++) {
      if (j % blocks > weight.pos) X[j] = scale * X[j];
    }
  }
  return weight;
}

void mdct_weight_decode(const BandLayout& layout, float* X, int frame_bins, MdctWeight weight) {
  if (X == nullptr || layout.eBands == nullptr || layout.nbEBands <= 0 || layout.M <= 0 ||
      weight.shift <= 0 || weight.shift > 2) {
    return;
  }
  const float scale = 1.f / static_cast<float>(1 << weight.shift);
  for (int j = 0; j < frame_bins; j++) {
    // Lowering the early blocks restores the same ratio as raising the later ones would; the
    // renormalisation below then sets the level of each band.
    if (j % layout.M <= weight.pos) X[j] = scale * X[j];
  }
  for (int i = 0; i < layout.nbEBands; i++) {
    const int start = layout.M * layout.eBands[i];
    renormalise_vector(X + start, layout.M * layout.eBands[i + 1] - start);
  }
}

}  // namespace celt081
