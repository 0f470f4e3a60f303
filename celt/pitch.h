// Long-term (pitch) prediction in the MDCT domain.
//
// A pitch frame predicts the lowest bins of its spectrum from the MDCT of
// past output taken at pitch_index inside the synthesis memory, with a gain
// that falls linearly to 0 across those bins.
#ifndef CELT_PITCH_H_
#define CELT_PITCH_H_

#include "celt/synthesis.h"

namespace celt081 {

// The gain that gain_id (0..15) stands for.
float pitch_gain(int gain_id);

// pitch_freq[0..N-1] = long MDCT of out_mem[pitch_index ..]; must run before
// the frame's memory shift. Returns false (and leaves pitch_freq untouched)
// if the window would reach past the finished history.
bool compute_pitch_freq(const Mdct& mdct, int frame_size, const float* out_mem, int pitch_index,
                        float* pitch_freq);

// freq[j] += g_j * pitch_freq[j] for j < bins, with g_0 = gain and each next
// g one bins-th of gain smaller. A negative gain removes the prediction.
void add_pitch_prediction(float* freq, const float* pitch_freq, int bins, float gain);

}  // namespace celt081

#endif  // CELT_PITCH_H_
