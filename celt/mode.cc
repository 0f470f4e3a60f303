/*
 * Builds the tables the codec reads from a sampling rate and a frame size. mode_init first checks
 * the ranges, then derives the block sizes, and only then decides whether the fixed band layout
 * applies. The band edges are filled next because the allocation totals, Laplace models and pulse
 * costs are computed from them or per band. A result of CELT_INVALID_MODE can leave the mode
 * partly filled, so its contents count only after CELT_OK.
 */
#include "celt/mode.h"

#include "celt/celt.h"
#include "celt/cwrs.h"

namespace celt081 {
namespace {

// Band edges of the standard layout, in bins of a 120-bin short MDCT.
constexpr int kStandardBands = 21;
constexpr int16_t kStandardEdges[kStandardBands + 1] = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 14, 16, 20, 24, 28, 34, 40, 48, 60, 78, 100};

// Eighth-bits per bin of each band, one row per allocation step.
constexpr uint8_t kStandardAlloc[12][kStandardBands] = {
    {10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {10, 3, 8, 2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {10, 6, 8, 6, 5, 4, 3, 2, 7, 10, 11, 9, 7, 3, 1, 0, 0, 0, 0, 0, 0},
    {10, 10, 14, 11, 10, 8, 6, 5, 10, 12, 13, 11, 8, 4, 2, 1, 0, 0, 0, 0, 0},
    {13, 10, 17, 16, 14, 12, 10, 8, 12, 14, 14, 12, 9, 5, 3, 2, 2, 1, 0, 0, 0},
    {17, 21, 23, 26, 24, 20, 17, 16, 17, 18, 16, 14, 11, 6, 3, 2, 2, 1, 1, 0, 0},
    {21, 21, 36, 32, 28, 24, 23, 23, 22, 18, 18, 14, 11, 7, 5, 5, 5, 3, 3, 0, 0},
    {31, 35, 40, 32, 30, 28, 26, 26, 25, 24, 19, 15, 15, 13, 9, 9, 8, 7, 5, 2, 0},
    {42, 46, 46, 37, 35, 34, 33, 32, 34, 35, 32, 31, 27, 24, 23, 23, 18, 14, 11, 7, 0},
    {46, 49, 46, 46, 42, 43, 44, 47, 50, 52, 51, 48, 39, 32, 27, 24, 22, 19, 17, 11, 5},
    {53, 53, 49, 48, 55, 66, 71, 71, 71, 65, 64, 64, 56, 47, 41, 37, 31, 24, 20, 16, 10},
    {60, 64, 74, 74, 87, 103, 106, 102, 101, 100, 101, 95, 80, 69, 63, 55, 47, 36, 26, 21, 15},
};

// Far above any real cost: a 32-bit index is 256 eighth-bits.
constexpr int16_t kImpossibleCost = 10000;

LaplaceModel laplace_model(int decay) {
  // The share of 32768 that value 0 has in a two-sided geometric distribution of ratio decay /
  // 16384, rounded down to even. A decay of 6000 gives 15201, stored as 15200.
  const int start = static_cast<int>(32768LL * (16384 - decay) / (16384 + decay)) & ~1;
  return {decay, start};
}

// The cost row of a piece of n bins: log2 of the codebook size per pulse
// count, or "impossible" where the codebook outgrows 32-bit indices.
void fill_cache_row(int n, int16_t* row) {
  row[0] = 0;
  for (int q = 1; q < kMaxPseudo; q++) {
    const int K = get_pulses(q);
    if (n == 1) {
      // A single bin carries only a sign, so it costs one bit however many pulses it gets.
      row[q] = 8;
    } else if (pvq_fits_in32(n, K)) {
      row[q] = static_cast<int16_t>(log2_frac(pvq_size(n, K), kBitRes));
    } else {
      row[q] = kImpossibleCost;
    }
  }
}

// Each divisor is twice the number of short blocks, so shortMdctSize comes out whole and even. 960
// gives 3, 480 gives 2 and 240 gives 1, all with short blocks of 120.
int pick_max_lm(int frame_size) {
  if (frame_size >= 640 && frame_size % 16 == 0) return 3;
  if (frame_size >= 320 && frame_size % 8 == 0) return 2;
  if (frame_size >= 160 && frame_size % 4 == 0) return 1;
  return 0;
}

}  // namespace

int mode_init(Mode* mode, int32_t Fs, int frame_size) {
  if (mode == nullptr || Fs < 32000 || Fs > 96000 || frame_size < 64 || frame_size > 1024 ||
      frame_size % 2 != 0) {
    return CELT_BAD_ARG;
  }
  Mode& m = *mode;
  m.Fs = Fs;
  m.frame_size = frame_size;
  m.maxLM = pick_max_lm(frame_size);
  m.nbShortMdcts = 1 << m.maxLM;
  m.shortMdctSize = frame_size / m.nbShortMdcts;
  m.overlap = m.nbShortMdcts > 1 ? (m.shortMdctSize >> 2) << 2 : (frame_size >> 3) << 2;
  m.pitchEnd = 4000 * m.shortMdctSize / Fs;
  m.ePredCoef = 0.8f;

  // Band edges come from a fixed table only in the standard layout (2.5 ms
  // short blocks at 40 kHz or more); other layouts are not served.
  if (Fs != 400 * m.shortMdctSize || Fs < 40000) return CELT_INVALID_MODE;
  m.nbEBands = kStandardBands;
  for (int i = 0; i <= kStandardBands; i++) m.eBands[i] = kStandardEdges[i];
  // With 120-bin short blocks, bins 100 to 119 lie above the last band.
  m.eBands[kStandardBands + 1] = static_cast<int16_t>(m.shortMdctSize);

  m.nbAllocVectors = 12;
  for (int row = 0; row < 12; row++) {
    for (int i = 0; i < kStandardBands; i++) m.allocVectors[row][i] = kStandardAlloc[row][i];
  }
  for (int LM = 0; LM <= m.maxLM; LM++) {
    for (int row = 0; row < m.nbAllocVectors; row++) {
      int total = 0;
      for (int i = 0; i < m.nbEBands; i++) {
        // The shift applies to the whole product. Row 1 totals 25 at LM 0 and 100 at LM 2.
        total += (m.eBands[i + 1] - m.eBands[i]) * m.allocVectors[row][i] << LM;
      }
      m.alloc_row_total[LM][row] = total;
    }
  }
  for (int i = 0; i < m.nbEBands; i++) {
    const int width = m.eBands[i + 1] - m.eBands[i];
    m.logN[i] = static_cast<int16_t>(log2_frac(static_cast<uint32_t>(width), kBitRes));
    m.inter_prob[i] = laplace_model(6000 - 200 * i);
    m.intra_prob[i] = laplace_model(9000 - 240 * i);
  }

  for (int LM = -1; LM <= m.maxLM; LM++) {
    for (int i = 0; i < m.nbEBands; i++) {
      const int width = m.eBands[i + 1] - m.eBands[i];
      const int n = LM >= 0 ? width << LM : width >> 1;
      // Half of a one-bin band is zero bins, so bands 0 to 7 have no row at LM -1 and cache_row
      // returns nullptr for them.
      m.has_bits[LM + 1][i] = n > 0;
      if (n > 0) fill_cache_row(n, m.bits[LM + 1][i]);
    }
  }

  if (!m.mdct.init(2 * frame_size, m.overlap, m.maxLM)) return CELT_INVALID_MODE;
  return CELT_OK;
}

}  // namespace celt081
