// The encoder's choice whether to fold (and spread) the band shapes.
//
// Strongly tonal spectra, where most bands hold one sharp peak, switch
// folding off; a smoothed peakiness with hysteresis avoids flapping.
#ifndef CELT_FOLDING_H_
#define CELT_FOLDING_H_

#include "celt/band_energy.h"

namespace celt081 {

struct FoldingState {
  float tonal_average = 1.0f;
  bool fold = true;
};

struct FoldingAnalysis {
  float band_ratio = 0;  // mean peak ratio over the bands this frame
  float ratio = 0;       // the same, smoothed with the previous frames
};

// Decides on the normalised spectrum X of a long-block frame; updates and
// returns state->fold. `analysis`, if given, receives the figures it used.
bool folding_decision(const BandLayout& layout, const float* X, FoldingState* state,
                      FoldingAnalysis* analysis = nullptr);

}  // namespace celt081

#endif  // CELT_FOLDING_H_
