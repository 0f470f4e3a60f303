#include "celt/transient.h"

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
  return 1 + kRamp[j] * static_cast<float>((1 << shift) - 1);
}

bool valid_shift(int shift) { return shift > 0 && shift < 16; }

}  // namespace

TransientDecision transient_analysis(const float* in, int length, int frame_size, float* frame_max) {
  TransientDecision decision;
  if (in == nullptr || frame_max == nullptr || length <= 0 || length > kMaxAnalysisLength ||
      frame_size <= 0 || frame_size > length) {
    return decision;
  }
  // running_max[j] is the peak of |in[0..j-1]|.
  float running_max[kMaxAnalysisLength + 1];
  running_max[0] = 0;
  for (int j = 0; j < length; j++) running_max[j + 1] = std::max(running_max[j], std::fabs(in[j]));
  const float peak = running_max[length];
  const float threshold = 0.2f * peak;

  int onset = -1;
  if (*frame_max < threshold) {
    for (int j = 8; j < length - 8; j++) {
      if (running_max[j + 1] < threshold) onset = j;
    }
  }
  float ratio = 0;
  if (onset < 32) {
    onset = -1;
  } else {
    ratio = peak / (1 + std::max(*frame_max, running_max[onset - 16]));
  }
  ratio = std::clamp(ratio, 0.f, 1000.f);

  decision.ratio = ratio;
  decision.time = onset;
  decision.shift = ratio > 45 ? kTransientShift : 0;
  decision.is_transient = ratio > 4;
  *frame_max = running_max[frame_size];
  return decision;
}

void attenuate_after_onset(float* in, int length, int time, int shift) {
  if (in == nullptr || time < 0 || time >= length || !valid_shift(shift)) return;
  for (int j = 0; j < kTransientRampLength; j++) {
    const int m = time - kTransientRampLength + j;
    if (m >= 0) in[m] = in[m] / ramp_gain(j, shift);
  }
  const float attenuation = 1.f / static_cast<float>(1 << shift);
  for (int m = time; m < length; m++) in[m] = in[m] * attenuation;
}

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
  if (X == nullptr || layout.eBands == nullptr || layout.nbEBands <= 0 || blocks < 2 || blocks > kMaxBlocks) {
    return weight;
  }
  const int coded_bins = layout.M * layout.eBands[layout.nbEBands];
  float level[kMaxBlocks];
  for (int b = 0; b < blocks; b++) {
    float sum = 0;
    for (int j = b; j < coded_bins; j += blocks) sum = sum + std::fabs(X[j]);
    level[b] = 1.0f + sum;
  }
  for (int b = 0; b + 1 < blocks; b++) {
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
    if (j % layout.M <= weight.pos) X[j] = scale * X[j];
  }
  for (int i = 0; i < layout.nbEBands; i++) {
    const int start = layout.M * layout.eBands[i];
    renormalise_vector(X + start, layout.M * layout.eBands[i + 1] - start);
  }
}

}  // namespace celt081
