// Concealment of a lost frame as CELT 0.8.1 does it, in the time domain on
// the synthesis history: the history's period and its linear prediction,
// the last period of the prediction residual repeated with a decay, filtered
// back, limited to the history's energy, and cross-faded in through the
// overlap like an inverse MDCT would. The band energies are left as the last
// good frame set them, so the next good frame decodes exactly as the
// original's does after a loss.
#ifndef CELT_CONCEALMENT_H_
#define CELT_CONCEALMENT_H_

#include <cstdint>

#include "celt/frame_synthesis.h"
#include "celt/lpc.h"
#include "celt/mode.h"

namespace celt081 {

// What the concealment keeps from one lost frame to the next of a run.
struct ConcealmentState {
  int loss_count = 0;         // frames concealed since the last good one
  int period = 0;             // of the run, found at its first frame
  float lpc[kLpcOrder] = {};  // of the run, found at its first frame

  void reset() { *this = ConcealmentState(); }
};

// Conceals one frame of mode.frame_size samples: extends the history in
// signal, writes pcm and counts the loss. Returns false, touching nothing,
// for a null pcm, a mode whose frame the buffers cannot hold, or a loss
// state with a period the search cannot give.
bool conceal_frame(const Mode& mode, ConcealmentState& loss, DecoderSignalState& signal,
                   int16_t* pcm);
bool conceal_frame(const Mode& mode, ConcealmentState& loss, DecoderSignalState& signal,
                   float* pcm);

}  // namespace celt081

#endif  // CELT_CONCEALMENT_H_
