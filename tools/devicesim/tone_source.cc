/*
 * Turns a frequency and a level into a phase step and a peak once, then walks a running phase
 * through a sine for each frame.
 */
#include "tools/devicesim/tone_source.h"

#include <cmath>
#include <numbers>

#include "device_link/link_format.h"

namespace peergate {

int ToneSource::Create(double frequency_hz, double level_dbfs,
                       std::unique_ptr<ToneSource>* source) {
  // Written as negated ranges so that NaN, which fails these comparisons, is refused too.
  if (source == nullptr || !(frequency_hz > 0 && frequency_hz < device_link::kSampleRateHz / 2.0) ||
      !(level_dbfs <= 0)) {
    return -1;
  }
  double step = 2 * std::numbers::pi * frequency_hz / device_link::kSampleRateHz;
  // -6 dBFS gives 32767 * 0.5012, about 16422; the peak never exceeds 32767, so samples fit
  // int16_t.
  double amplitude = 32767.0 * std::pow(10.0, level_dbfs / 20.0);
  source->reset(new ToneSource(step, amplitude));
  return 0;
}

int ToneSource::NextFrame(int16_t* pcm) {
  if (pcm == nullptr) return -1;
  for (int i = 0; i < device_link::kFrameSamples; ++i) {
    pcm[i] = static_cast<int16_t>(std::lround(amplitude_ * std::sin(phase_)));
    // Wrapping keeps the phase small, so a long run loses no precision.
    phase_ = std::fmod(phase_ + phase_step_, 2 * std::numbers::pi);
  }
  return 1;
}

}  // namespace peergate
