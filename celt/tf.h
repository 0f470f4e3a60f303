// Per-band time/frequency resolution changes: one range-coded decision per
// band, the raw tf_select bit, and the table mapping both to tf_res.
#ifndef CELT_TF_H_
#define CELT_TF_H_

#include "celt/mode.h"
#include "celt/range_coder.h"

namespace celt081 {

struct TfDecisions {
  int coded = 0;            // 1 if the per-band bits were in the frame
  int raw[kMaxBands] = {};  // per-band decisions as coded
  int tf_select = 0;
};

// tf_res[i] receives the mapped change of band i.
void tf_decode(int nbEBands, bool isTransient, int LM, int len, RangeDecoder& dec,
               TfDecisions* decisions, int* tf_res);
void tf_encode(int nbEBands, bool isTransient, int LM, int len, TfDecisions* decisions,
               RangeEncoder& enc, int* tf_res);

// The encoder's choice of the per-band decisions and tf_select from this
// frame's log energies against the previous frame's.
void tf_analysis(int nbEBands, bool isTransient, int nbAvailableBytes, const float* bandLogE,
                 const float* oldBandE, TfDecisions* decisions);

}  // namespace celt081

#endif  // CELT_TF_H_
