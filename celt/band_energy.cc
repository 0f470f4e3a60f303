/*
 * Splits a spectrum into one amplitude per band and a shape of unit norm, and joins them again.
 * The amplitudes from compute_band_energies feed the logarithm, normalise_bands and
 * denormalise_bands, so all of them must be given the same layout. Small constants keep silence
 * away from a division by zero or a logarithm of zero. The band functions return without writing
 * anything when the layout or a pointer is unusable.
 */
#include "celt/band_energy.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cmath>

namespace celt081 {

namespace {

bool valid(const BandLayout& layout) {
  return layout.eBands != nullptr && layout.nbEBands > 0 && layout.M > 0;
}

// Also called with band = nbEBands for the end of the last band, which is why the layout needs one
// edge more than it has bands.
int band_start(const BandLayout& layout, int band) {
  return layout.M * layout.eBands[band];
}

}  // namespace

void scale_vector(const float* in, float g, float* out, int n) {
  if (in == nullptr || out == nullptr) return;
  const __m128 g4 = _mm_set1_ps(g);
  int j = 0;
  // Unaligned loads and stores accept any address. With n = 10 this does two groups of four and
  // the loop below the last two.
  for (; j + 4 <= n; j += 4) _mm_storeu_ps(out + j, _mm_mul_ps(g4, _mm_loadu_ps(in + j)));
  for (; j < n; j++) out[j] = g * in[j];
}

void compute_band_energies(const BandLayout& layout, const float* freq, float* bandE) {
  if (!valid(layout) || freq == nullptr || bandE == nullptr) return;
  for (int i = 0; i < layout.nbEBands; i++) {
    // The starting value keeps the amplitude of a silent band at about 1e-5.
    float sum = 1e-10f;
    for (int j = band_start(layout, i); j < band_start(layout, i + 1); j++)
      sum = sum + freq[j] * freq[j];
    bandE[i] = static_cast<float>(std::sqrt(static_cast<double>(sum)));
  }
}

void compute_band_log_energies(const BandLayout& layout, const float* bandE, float* bandLogE) {
  if (!valid(layout) || bandE == nullptr || bandLogE == nullptr) return;
  for (int i = 0; i < layout.nbEBands; i++) {
    // The factor is 1 / ln 2: an amplitude of 8 gives 3, and the floor gives about -9.97.
    bandLogE[i] = static_cast<float>(1.442695040888963387 *
                                     std::log(static_cast<double>(std::max(0.001f, bandE[i]))));
  }
}

void normalise_bands(const BandLayout& layout, const float* freq, const float* bandE, float* X,
                     int frame_bins) {
  if (!valid(layout) || freq == nullptr || bandE == nullptr || X == nullptr) return;
  for (int i = 0; i < layout.nbEBands; i++) {
    const int start = band_start(layout, i);
    scale_vector(freq + start, 1.f / (1e-10f + bandE[i]), X + start,
                 band_start(layout, i + 1) - start);
  }
  for (int j = band_start(layout, layout.nbEBands); j < frame_bins; j++) X[j] = 0;
}

void denormalise_bands(const BandLayout& layout, const float* X, const float* bandE, float* freq,
                       int frame_bins) {
  if (!valid(layout) || X == nullptr || bandE == nullptr || freq == nullptr) return;
  for (int i = 0; i < layout.nbEBands; i++) {
    const int start = band_start(layout, i);
    scale_vector(X + start, bandE[i], freq + start, band_start(layout, i + 1) - start);
  }
  for (int j = band_start(layout, layout.nbEBands); j < frame_bins; j++) freq[j] = 0;
}

float renormalise_vector(float* x, int n) {
  if (x == nullptr || n <= 0) return 0;
  float energy = 1e-15f;
  for (int j = 0; j < n; j++) energy = energy + x[j] * x[j];
  const float norm = static_cast<float>(std::sqrt(static_cast<double>(energy)));
  // {3, 4} has norm 5 and becomes {0.6, 0.8}.
  scale_vector(x, 1.f / norm, x, n);
  return norm;
}

}  // namespace celt081
