/*
 * Codes each band's log2 energy in three stages: whole steps through the Laplace coder, then fine
 * bits, then one leftover bit per band. In the encoder, the error array carries what each stage
 * left over to the next. Encoder and decoder share the predictor, the offset formulas and the band
 * order, so oldBandE develops alike on both sides. It also carries the prediction into the next
 * frame, so the stages must run in this order on the same array.
 */
#include "celt/quant_energy.h"

#include <cmath>

#include "celt/laplace.h"

namespace celt081 {
namespace {

constexpr int kMeansSize = 5;
constexpr float kEnergyMeans[kMeansSize] = {7.5f, -1.33f, -2.0f, -0.42f, 0.17f};
constexpr int kMaxFineBits = 7;
constexpr float kEnergyFloor = -7.0f;

// The prediction of one frame's coarse stage: weight of the previous frame,
// leak of the in-frame accumulator, and the per-band means.
struct CoarsePredictor {
  float alpha;
  float beta;
  float means[kMaxBands];

  CoarsePredictor(const Mode& mode, bool intra) {
    alpha = intra ? 0.0f : mode.ePredCoef;
    // An intra frame gets 0 here as well, so nothing depends on the previous frame.
    beta = 0.8f * alpha;
    for (int i = 0; i < mode.nbEBands; i++) {
      // Removes the share of the mean that the previous frame already brings: 7.5 becomes 1.5 at
      // alpha 0.8, so a band resting at 7.5 is predicted as 0.8 * 7.5 + 1.5 = 7.5.
      means[i] = i < kMeansSize ? kEnergyMeans[i] - alpha * kEnergyMeans[i] : 0.0f;
    }
  }

  // Applies step q to band i; prev is the accumulator of the lower bands.
  void apply(int i, int qi, float* oldBandE, float* prev) const {
    const float q = static_cast<float>(qi);
    // Uses the accumulator of the lower bands, so it must come before the update of *prev.
    oldBandE[i] = ((alpha * oldBandE[i] + means[i]) + *prev) + q;
    *prev = ((means[i] + *prev) + q) - beta * q;
  }
};

// Truncation toward zero that saturates instead of overflowing (only an
// input of absurd energy gets there; the Laplace coder clamps it anyway).
int truncate_to_int(float value) {
  // Written as a negation so that NaN also returns here; converting NaN or an out-of-range float
  // to int is undefined.
  if (!(value > -1e6f)) return -1000000;
  if (!(value < 1e6f)) return 1000000;
  return static_cast<int>(value);
}

// floor(), saturating like truncate_to_int; exact in the range where it
// does not saturate, without a library call.
int floor_to_int(float value) {
  const int t = truncate_to_int(value);
  // Truncation rounds negative fractions up: -2.5 gives -2, which is above the value, so the
  // result is -3.
  return static_cast<float>(t) > value ? t - 1 : t;
}

const LaplaceModel& model_for(const Mode& mode, int i, bool intra) {
  return intra ? mode.intra_prob[i] : mode.inter_prob[i];
}

// The middle of cell q2 when the range -0.5 to 0.5 is cut into 2^bits cells. With 2 bits, q2 = 3
// gives 3.5 / 4 - 0.5 = 0.375.
float fine_offset(int q2, int bits) {
  return ((static_cast<float>(q2) + 0.5f) * static_cast<float>(1 << (14 - bits))) * (1.0f / 16384) -
         0.5f;
}

// Moves a quarter of a fine cell down or up: with 2 fine bits, by 0.0625.
float finalise_offset(int q2, int bits) {
  return ((static_cast<float>(q2) - 0.5f) * static_cast<float>(1 << (14 - bits - 1))) *
         (1.0f / 16384);
}

// Calls use(i, priority) for every band that gets a finalisation bit, in
// order, while bits_left lasts.
template <typename Use>
void for_each_finalise_band(const Mode& mode, const int* fine_quant, const int* fine_priority,
                            int bits_left, Use use) {
  // Priority 0 bands are served first, then priority 1, each from the lowest band up. Bits remain
  // unused if the bands run out.
  for (int prio = 0; prio < 2; prio++) {
    for (int i = 0; i < mode.nbEBands && bits_left >= 1; i++) {
      if (fine_quant[i] >= kMaxFineBits || fine_priority[i] != prio) continue;
      use(i, prio);
      bits_left--;
    }
  }
}

}  // namespace

void unquant_coarse_energy(const Mode& mode, float* oldBandE, int budget, bool intra,
                           RangeDecoder& dec, int* qi, int* budget_exceeded) {
  const CoarsePredictor predictor(mode, intra);
  float prev = 0.0f;
  for (int i = 0; i < mode.nbEBands; i++) {
    // Tested before reading, exactly as the encoder tests before writing. Past the budget no
    // symbol exists and both sides assume -1.
    const bool exceeded = dec.tell() > budget;
    const int step = exceeded ? -1 : laplace_decode(dec, model_for(mode, i, intra));
    if (qi != nullptr) qi[i] = step;
    if (budget_exceeded != nullptr) budget_exceeded[i] = exceeded ? 1 : 0;
    predictor.apply(i, step, oldBandE, &prev);
  }
}

void quant_coarse_energy(const Mode& mode, const float* bandLogE, float* oldBandE, int budget,
                         bool intra, float max_decay, RangeEncoder& enc, float* error, int* qi) {
  const CoarsePredictor predictor(mode, intra);
  float prev = 0.0f;
  for (int i = 0; i < mode.nbEBands; i++) {
    const float x = bandLogE[i];
    // The step that would hit x exactly; adding 0.5 and taking the floor rounds it to the nearest
    // whole step.
    const float f = ((x - predictor.means[i]) - predictor.alpha * oldBandE[i]) - prev;
    int step = floor_to_int(0.5f + f);
    // Limit how fast a band may be coded to decay.
    if (step < 0 && x < oldBandE[i] - max_decay) {
      // With an old energy of 5, a max_decay of 2 and x = 1, the band may fall only to 3, so a
      // step of -4 is raised by 2 to -2.
      step = truncate_to_int(static_cast<float>(step) + ((oldBandE[i] - max_decay) - x));
      if (step > 0) step = 0;
    }
    if (enc.tell() > budget) {
      step = -1;
      // The top of the range, so the fine stage picks its highest cell.
      error[i] = 0.5f;
    } else {
      // The coder may change the step, so the error is taken from the value it returns.
      step = laplace_encode(enc, step, model_for(mode, i, intra));
      error[i] = f - static_cast<float>(step);
    }
    if (qi != nullptr) qi[i] = step;
    predictor.apply(i, step, oldBandE, &prev);
  }
}

void unquant_fine_energy(const Mode& mode, float* oldBandE, const int* fine_quant,
                         RangeDecoder& dec, int* q2) {
  for (int i = 0; i < mode.nbEBands; i++) {
    const int bits = fine_quant[i];
    if (bits <= 0 || bits > kMaxFineBits) {
      if (q2 != nullptr) q2[i] = -1;
      continue;
    }
    const int value = static_cast<int>(dec.dec_bits(bits));
    if (q2 != nullptr) q2[i] = value;
    oldBandE[i] += fine_offset(value, bits);
  }
}

void quant_fine_energy(const Mode& mode, float* oldBandE, float* error, const int* fine_quant,
                       RangeEncoder& enc) {
  for (int i = 0; i < mode.nbEBands; i++) {
    const int bits = fine_quant[i];
    if (bits <= 0 || bits > kMaxFineBits) continue;
    int value = floor_to_int((error[i] + 0.5f) * static_cast<float>(1 << bits));
    // The error can lie outside -0.5 to 0.5 after a limited decay or a changed step, so the cell
    // is clamped to what fits in bits.
    if (value > (1 << bits) - 1) value = (1 << bits) - 1;
    if (value < 0) value = 0;
    enc.enc_bits(static_cast<uint32_t>(value), bits);
    const float offset = fine_offset(value, bits);
    oldBandE[i] += offset;
    error[i] -= offset;
  }
}

int unquant_energy_finalise(const Mode& mode, float* oldBandE, const int* fine_quant,
                            const int* fine_priority, int bits_left, RangeDecoder& dec,
                            int (*bits)[3]) {
  int count = 0;
  for_each_finalise_band(mode, fine_quant, fine_priority, bits_left, [&](int i, int prio) {
    const int value = static_cast<int>(dec.dec_bits(1));
    oldBandE[i] += finalise_offset(value, fine_quant[i]);
    // The optional record needs room for one entry per band at most, since a band matches only one
    // priority.
    if (bits != nullptr) {
      bits[count][0] = i;
      bits[count][1] = prio;
      bits[count][2] = value;
    }
    count++;
  });
  return count;
}

void quant_energy_finalise(const Mode& mode, float* oldBandE, const float* error,
                           const int* fine_quant, const int* fine_priority, int bits_left,
                           RangeEncoder& enc) {
  for_each_finalise_band(mode, fine_quant, fine_priority, bits_left, [&](int i, int) {
    // Only the sign of the remaining error is sent: -0.075 after 2 fine bits sends 0 and lowers
    // the band by 0.0625.
    const int value = error[i] >= 0.0f ? 1 : 0;
    enc.enc_bits(static_cast<uint32_t>(value), 1);
    oldBandE[i] += finalise_offset(value, fine_quant[i]);
  });
}

void energy_to_linear_and_floor(const Mode& mode, float* oldBandE, float* bandE) {
  for (int i = 0; i < mode.nbEBands; i++) {
    bandE[i] =
        static_cast<float>(std::exp(0.6931471805599453094 * static_cast<double>(oldBandE[i])));
    // Applied after the conversion, so bandE keeps the unfloored energy and only the next frame's
    // prediction sees the floor.
    if (oldBandE[i] < kEnergyFloor) oldBandE[i] = kEnergyFloor;
  }
}

}  // namespace celt081
