#include "celt/pitch_search.h"

#include <cstdlib>

namespace celt081 {
namespace {

constexpr int kHalf = kMaxPeriod / 2;    // half-rate history
constexpr int kTarget = kMaxPeriod / 4;  // half-rate target: the last half of the history
constexpr int kCoarseLags = 103;
constexpr int kFineLags = 2 * kCoarseLags;

// The original writes each maximum this way round, so a NaN value passes.
inline float at_least(float floor, float value) {
  return floor > value ? floor : value;
}

float correlate(const float* target, const float* history, int length) {
  float sum = 0;
  for (int j = 0; j < length; j++) sum = sum + target[j] * history[j];
  return at_least(-1, sum);
}

// The two lags of the highest normalised correlation c[i]^2 / E_i, E_i being
// 1 + the energy of y[i .. i+length-1]. The scores are compared
// cross-multiplied; ties keep the earlier lag, and lags with c[i] <= 0 are
// never chosen.
void best_two(const float* c, const float* y, int length, int lags, int best[2]) {
  float num[2] = {-1, -1};
  float den[2] = {0, 0};
  best[0] = 0;
  best[1] = 1;
  float energy = 1;
  for (int j = 0; j < length; j++) energy = energy + y[j] * y[j];
  for (int i = 0; i < lags; i++) {
    if (c[i] > 0) {
      const float score = c[i] * c[i];
      if (score * den[1] > num[1] * energy) {
        if (score * den[0] > num[0] * energy) {
          num[1] = num[0];
          den[1] = den[0];
          best[1] = best[0];
          num[0] = score;
          den[0] = energy;
          best[0] = i;
        } else {
          num[1] = score;
          den[1] = energy;
          best[1] = i;
        }
      }
    }
    energy = energy + (y[i + length] * y[i + length] - y[i] * y[i]);
    energy = at_least(1, energy);
  }
}

}  // namespace

int search_period(const float* history) {
  if (history == nullptr) return kMaxSearchPeriod;
  const float* x = history;
  float h[kHalf];
  h[0] = 0.5f * (0.5f * x[1] + x[0]);
  for (int j = 1; j < kHalf; j++) h[j] = 0.5f * (0.5f * (x[2 * j - 1] + x[2 * j + 1]) + x[2 * j]);
  const float* target = h + kHalf - kTarget;

  float target4[kTarget / 2];
  float h4[kHalf / 2];
  for (int j = 0; j < kTarget / 2; j++) target4[j] = target[2 * j];
  for (int j = 0; j < kHalf / 2; j++) h4[j] = h[2 * j];
  float c4[kCoarseLags];
  for (int i = 0; i < kCoarseLags; i++) c4[i] = correlate(target4, h4 + i, kTarget / 2);
  int coarse[2];
  best_two(c4, h4, kTarget / 2, kCoarseLags, coarse);

  float c2[kFineLags];
  for (int i = 0; i < kFineLags; i++) {
    const bool near_coarse = std::abs(i - 2 * coarse[0]) <= 2 || std::abs(i - 2 * coarse[1]) <= 2;
    c2[i] = near_coarse ? correlate(target, h + i, kTarget) : 0;
  }
  int fine[2];
  best_two(c2, h, kTarget, kFineLags, fine);

  // One sample of refinement from the neighbours' correlations. As in the
  // original, it moves the period towards the weaker neighbour.
  const int f = fine[0];
  int offset = 0;
  if (f > 0 && f < kFineLags - 1) {
    const float a = c2[f - 1];
    const float b = c2[f];
    const float c = c2[f + 1];
    if ((c - a) > 0.7f * (b - a)) {
      offset = 1;
    } else if ((a - c) > 0.7f * (b - c)) {
      offset = -1;
    }
  }
  return kHalf - (2 * f - offset);
}

}  // namespace celt081
