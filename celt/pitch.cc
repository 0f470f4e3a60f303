/*
 * Turns past output into a spectrum and adds it, scaled by a falling gain, to the lowest bins of a
 * frame.
 */
#include "celt/pitch.h"

namespace celt081 {

float pitch_gain(int gain_id) {
  return 0.5f + 0.05f * gain_id;
}

bool compute_pitch_freq(const Mdct& mdct, int frame_size, const float* out_mem, int pitch_index,
                        float* pitch_freq) {
  // The transform reads frame_size + overlap samples: with 480 and 120, pitch_index may be at most
  // 1024 - 600 = 424.
  if (out_mem == nullptr || pitch_freq == nullptr || mdct.length() != 2 * frame_size ||
      pitch_index < 0 || pitch_index + frame_size + mdct.overlap() > kMaxPeriod) {
    return false;
  }
  mdct.forward(out_mem + pitch_index, pitch_freq, 0);
  return true;
}

void add_pitch_prediction(float* freq, const float* pitch_freq, int bins, float gain) {
  if (freq == nullptr || pitch_freq == nullptr || bins <= 0) return;
  const float step = gain / static_cast<float>(bins);
  // The last bin still gets gain / bins, not 0.
  float g = gain;
  for (int j = 0; j < bins; j++) {
    freq[j] = freq[j] + g * pitch_freq[j];
    g = g - step;
  }
}

}  // namespace celt081
