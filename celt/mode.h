// The codec's mode: band layout and every table derived from the sampling
// rate and frame size.
//
// Stable: the field names below and cache_row(). celt081::Mode is what the
// signal path reads; the public CELTMode wraps it.
#ifndef CELT_MODE_H_
#define CELT_MODE_H_

#include <cstdint>

#include "celt/mdct.h"
#include "celt/rate.h"

namespace celt081 {

inline constexpr int kMaxBands = 21;
inline constexpr int kMaxLM = 3;
// Cache levels LM = -1 .. kMaxLM.
inline constexpr int kCacheLevels = kMaxLM + 2;
inline constexpr int kMaxPeriod = 1024;
inline constexpr int kBitstreamVersion = 0x8000000c;
// Longest frame accepted, in bytes: the largest a UDP datagram carries.
inline constexpr int kMaxFrameBytes = 65535;

struct LaplaceModel {
  int decay;
  int start;  // frequency of value 0 (fs0)
};

struct Mode {
  int Fs = 0;
  int frame_size = 0;
  int overlap = 0;
  int nbEBands = 0;
  int maxLM = 0;
  int nbShortMdcts = 0;
  int shortMdctSize = 0;
  int pitchEnd = 0;
  float ePredCoef = 0.8f;
  int nbAllocVectors = 0;
  // Band edges in bins of the short MDCT; nbEBands + 2 entries, the last is
  // shortMdctSize.
  int16_t eBands[kMaxBands + 2] = {};
  uint8_t allocVectors[12][kMaxBands] = {};
  // Total of each allocation row over all bands at level LM, 1/8 bit (the
  // allocation's first search only needs these sums).
  int alloc_row_total[kMaxLM + 1][12] = {};
  int16_t logN[kMaxBands] = {};  // log2_frac(band width, 3)
  LaplaceModel inter_prob[kMaxBands] = {};
  LaplaceModel intra_prob[kMaxBands] = {};
  // bits[LM + 1][band][q]: cost in 1/8 bit of q pseudo-pulses, 10000 where
  // the codebook does not fit in 32 bits.
  int16_t bits[kCacheLevels][kMaxBands][kMaxPseudo] = {};
  bool has_bits[kCacheLevels][kMaxBands] = {};
  Mdct mdct;  // set up for 2 * frame_size, overlap, maxLM

  // The cache row of band i at level LM (-1..maxLM), nullptr where there is
  // none (a band of zero bins at LM = -1).
  const int16_t* cache_row(int LM, int i) const {
    if (LM < -1 || LM > maxLM || i < 0 || i >= nbEBands || !has_bits[LM + 1][i]) return nullptr;
    return bits[LM + 1][i];
  }
};

// Fills mode for (Fs, frame_size). Returns CELT_OK or CELT_BAD_ARG (rate or
// size out of range) / CELT_INVALID_MODE (a layout this build cannot serve).
int mode_init(Mode* mode, int32_t Fs, int frame_size);

}  // namespace celt081

#endif  // CELT_MODE_H_
