// Band energies in the log2 domain: the coarse (predicted, Laplace-coded)
// stage, the fine raw bits and the finalisation with the bits left over.
// The encoder functions keep oldBandE exactly as the decoder will have it.
#ifndef CELT_QUANT_ENERGY_H_
#define CELT_QUANT_ENERGY_H_

#include "celt/mode.h"
#include "celt/range_coder.h"

namespace celt081 {

// qi (optional, nbEBands values) receives each band's step, -1 where the
// budget had run out; budget_exceeded (optional) marks those bands.
void unquant_coarse_energy(const Mode& mode, float* oldBandE, int budget, bool intra,
                           RangeDecoder& dec, int* qi, int* budget_exceeded);
// error receives what the coarse steps left for the fine stage.
void quant_coarse_energy(const Mode& mode, const float* bandLogE, float* oldBandE, int budget,
                         bool intra, float max_decay, RangeEncoder& enc, float* error, int* qi);

// q2 (optional) receives each band's fine value, -1 where no bits were read.
void unquant_fine_energy(const Mode& mode, float* oldBandE, const int* fine_quant,
                         RangeDecoder& dec, int* q2);
void quant_fine_energy(const Mode& mode, float* oldBandE, float* error, const int* fine_quant,
                       RangeEncoder& enc);

// bits (optional, up to 2 * nbEBands entries of [band, priority, bit])
// records the order of the bits read; returns how many were read.
int unquant_energy_finalise(const Mode& mode, float* oldBandE, const int* fine_quant,
                            const int* fine_priority, int bits_left, RangeDecoder& dec,
                            int (*bits)[3]);
void quant_energy_finalise(const Mode& mode, float* oldBandE, const float* error,
                           const int* fine_quant, const int* fine_priority, int bits_left,
                           RangeEncoder& enc);

// The linear amplitudes of this frame, then the floor of the state at -7.
void energy_to_linear_and_floor(const Mode& mode, float* oldBandE, float* bandE);

}  // namespace celt081

#endif  // CELT_QUANT_ENERGY_H_
