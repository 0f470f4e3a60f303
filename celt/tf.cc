/*
 * Codes, decodes and chooses one binary decision per band plus a select bit, then maps them
 * through a table to tf_res. On the encoder side tf_analysis fills the decisions first and
 * tf_encode writes them; tf_decode reads them back in the same order. Both coders must apply the
 * same bit-budget test and probabilities, since nothing in the stream says which branch was taken.
 */
#include "celt/tf.h"

namespace celt081 {
namespace {

// As compiled in the original: rows 1..3 end in an implied 0.
constexpr int kTfSelectTable[4][8] = {
    {0, -1, 0, -1, 0, -1, 0, -1},
    {0, -1, 0, -2, 1, 0, 0, 0},
    {0, -2, 0, -3, 2, 0, 0, 0},
    {0, -2, 0, -3, 2, 0, 0, 0},
};

// Fewer bits than this left after the coarse energy: no per-band bits.
constexpr int kMinTfBits = 100;

uint32_t first_probability(bool isTransient) {
  return isTransient ? 16384 : 4096;
}
uint32_t change_probability(bool isTransient) {
  return isTransient ? 4096 : 2048;
}

// The column is 4 for a transient, plus 2 for tf_select, plus the raw decision. With LM 3, no
// transient, tf_select 1 and raw 1, column 3 of row 3 gives -3.
void map_tf(int nbEBands, bool isTransient, int LM, const TfDecisions& d, int* tf_res) {
  const int row = LM < 0 ? 0 : (LM > 3 ? 3 : LM);
  for (int i = 0; i < nbEBands; i++) {
    tf_res[i] = kTfSelectTable[row][4 * (isTransient ? 1 : 0) + 2 * d.tf_select + d.raw[i]];
  }
}

// The cheaper way into a state: from state 0 (on a strict win) or state 1.
float cheaper(float from0, float from1, int* predecessor) {
  *predecessor = from0 < from1 ? 0 : 1;
  return from0 < from1 ? from0 : from1;
}

}  // namespace

void tf_decode(int nbEBands, bool isTransient, int LM, int len, RangeDecoder& dec,
               TfDecisions* decisions, int* tf_res) {
  TfDecisions& d = *decisions;
  // len is in bytes and tell() in bits: 20 bytes with 61 bits used leave 99, one too few for
  // per-band bits.
  d.coded = 8 * len - dec.tell() >= kMinTfBits ? 1 : 0;
  if (d.coded) {
    d.raw[0] = dec.bit_prob(first_probability(isTransient));
    for (int i = 1; i < nbEBands; i++) {
      // The coded bit says whether the decision changes from the band before: bits 0, 0, 1, 0
      // decode to 0, 0, 1, 1.
      d.raw[i] = d.raw[i - 1] ^ dec.bit_prob(change_probability(isTransient));
    }
  } else {
    for (int i = 0; i < nbEBands; i++) d.raw[i] = isTransient ? 1 : 0;
  }
  // Read even when the per-band bits were left out, just as the encoder writes it.
  d.tf_select = static_cast<int>(dec.dec_bits(1));
  map_tf(nbEBands, isTransient, LM, d, tf_res);
}

void tf_encode(int nbEBands, bool isTransient, int LM, int len, TfDecisions* decisions,
               RangeEncoder& enc, int* tf_res) {
  TfDecisions& d = *decisions;
  d.coded = 8 * len - enc.tell() >= kMinTfBits ? 1 : 0;
  if (d.coded) {
    enc.bit_prob(d.raw[0], first_probability(isTransient));
    for (int i = 1; i < nbEBands; i++) {
      enc.bit_prob(d.raw[i] ^ d.raw[i - 1], change_probability(isTransient));
    }
  } else {
    // Replaces the caller's choices with the defaults the decoder will assume, so both sides
    // derive the same tf_res.
    for (int i = 0; i < nbEBands; i++) d.raw[i] = isTransient ? 1 : 0;
  }
  enc.enc_bits(static_cast<uint32_t>(d.tf_select), 1);
  map_tf(nbEBands, isTransient, LM, d, tf_res);
}

// Needs 1 to kMaxBands bands: the count is a divisor, and the last band seeds the trace back.
void tf_analysis(int nbEBands, bool isTransient, int nbAvailableBytes, const float* bandLogE,
                 const float* oldBandE, TfDecisions* decisions) {
  TfDecisions& d = *decisions;
  // The price of a switch between bands; smaller budgets make it dearer, which favours long runs
  // of equal decisions.
  float lambda;
  if (nbAvailableBytes < 40) {
    lambda = 5;
  } else if (nbAvailableBytes < 60) {
    lambda = 2;
  } else if (nbAvailableBytes < 100) {
    lambda = 1;
  } else {
    lambda = 0.5f;
  }
  float metric[kMaxBands];
  float average = 0;
  for (int i = 0; i < nbEBands; i++) {
    metric[i] = bandLogE[i] - oldBandE[i];
    average += metric[i];
  }
  average /= static_cast<float>(nbEBands);
  float threshold;
  if (isTransient) {
    threshold = 1.0f;
    d.tf_select = average > 3 ? 1 : 0;
  } else {
    threshold = 0.5f;
    d.tf_select = average > 1 ? 1 : 0;
  }

  // Two-state Viterbi: staying costs nothing, switching costs lambda, and
  // state 0 pays how far the band's energy change exceeds the threshold.
  int path0[kMaxBands] = {};
  int path1[kMaxBands] = {};
  float cost0 = 0;
  float cost1 = lambda;
  for (int i = 1; i < nbEBands; i++) {
    const float curr0 = cheaper(cost0, cost1 + lambda, &path0[i]);
    const float curr1 = cheaper(cost0 + lambda, cost1, &path1[i]);
    // Without a transient, a rise of 2.5 adds 2 to state 0, while a rise below 0.5 lowers its
    // cost.
    cost0 = curr0 + (metric[i] - threshold);
    cost1 = curr1;
  }
  // A tie ends in state 1, matching the tie rule in cheaper().
  d.raw[nbEBands - 1] = cost0 < cost1 ? 0 : 1;
  for (int i = nbEBands - 2; i >= 0; i--) {
    // The paths store predecessors, so the entry at band i + 1 gives the state of band i.
    d.raw[i] = d.raw[i + 1] == 1 ? path1[i + 1] : path0[i + 1];
  }
}

}  // namespace celt081
