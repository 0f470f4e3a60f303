#include "celt/folding.h"

#include <algorithm>
#include <cmath>

namespace celt081 {

namespace {

// How much one bin stands out of a unit-norm band: its magnitude against the
// energy left outside it and its two neighbours on each side.
float peak_ratio(const float* x, int n) {
  float peak = 1e-15f;
  int at = 0;
  for (int j = 0; j < n; j++) {
    if (std::fabs(x[j]) > peak) {
      peak = std::fabs(x[j]);
      at = j;
    }
  }
  float rest = 1.0f - peak * peak;
  if (at < n - 1) rest = rest - x[at + 1] * x[at + 1];
  if (at < n - 2) rest = rest - x[at + 2] * x[at + 2];
  if (at > 0) rest = rest - x[at - 1] * x[at - 1];
  if (at > 1) rest = rest - x[at - 2] * x[at - 2];
  rest = std::max(rest, 1e-15f);
  const float den = std::max(0.02f, static_cast<float>(std::sqrt(static_cast<double>(rest))));
  return peak / den;
}

}  // namespace

bool folding_decision(const BandLayout& layout, const float* X, FoldingState* state,
                      FoldingAnalysis* analysis) {
  if (state == nullptr) return true;
  if (X == nullptr || layout.eBands == nullptr || layout.nbEBands <= 0 || layout.M <= 0)
    return state->fold;
  // Bands of fewer than 8 bins are too narrow to tell a peak from its skirt.
  constexpr int kMinBins = 8;
  float ratio = 1e-15f;
  int counted = 0;
  for (int i = 0; i < layout.nbEBands; i++) {
    const int start = layout.M * layout.eBands[i];
    const int n = layout.M * layout.eBands[i + 1] - start;
    if (n < kMinBins) continue;
    ratio = ratio + peak_ratio(X + start, n);
    counted++;
  }
  if (counted == 0) return state->fold;
  ratio = ratio / static_cast<float>(counted);
  const float band_ratio = ratio;
  ratio = 0.5f * ratio + 0.5f * state->tonal_average;
  state->fold = state->fold ? ratio < 3.0f : ratio < 1.8f;
  state->tonal_average = ratio;
  if (analysis != nullptr) *analysis = {band_ratio, ratio};
  return state->fold;
}

}  // namespace celt081
