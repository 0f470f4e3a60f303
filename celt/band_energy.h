// Band energies, normalisation to unit-norm band shapes and back.
//
// Band i covers bins M*eBands[i] .. M*eBands[i+1]-1 of the spectrum; bins
// from M*eBands[nbEBands] up to the frame size belong to no band.
#ifndef CELT_BAND_ENERGY_H_
#define CELT_BAND_ENERGY_H_

#include <cstdint>

namespace celt081 {

struct BandLayout {
  const int16_t* eBands;  // nbEBands + 1 band edges, in units of M bins
  int nbEBands;
  int M;  // bins per band-edge unit (the number of short MDCTs)
};

// bandE[i] = sqrt(1e-10 + sum of freq[j]^2 over the band).
void compute_band_energies(const BandLayout& layout, const float* freq, float* bandE);

// log2 of each amplitude, floored at 0.001 before the logarithm.
void compute_band_log_energies(const BandLayout& layout, const float* bandE, float* bandLogE);

// X[j] = freq[j] / (1e-10 + bandE[i]) inside the bands; the bins above them
// are set to 0.
void normalise_bands(const BandLayout& layout, const float* freq, const float* bandE, float* X,
                     int frame_bins);

// freq[j] = X[j] * bandE[i] inside the bands, 0 above them up to frame_bins.
void denormalise_bands(const BandLayout& layout, const float* X, const float* bandE, float* freq,
                       int frame_bins);

// out[j] = g * in[j] for j < n (in and out may be the same array).
void scale_vector(const float* in, float g, float* out, int n);

// Scales x[0..n-1] to unit norm (1e-15 is added to the energy, so a zero
// vector stays zero) and returns the norm it had.
float renormalise_vector(float* x, int n);

}  // namespace celt081

#endif  // CELT_BAND_ENERGY_H_
