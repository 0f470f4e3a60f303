#include "audio_bridge/recovery_gain_limit.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "device_link/link_format.h"

namespace webrtc {
namespace {

constexpr int kFrame = device_link::kFrameSamples;
// The codec's overlap is 120 samples; its de-emphasis carries the concealed
// tail some 30 samples further.
constexpr int kHeadSamples = 150;
// After the head the gain returns to 1 over this many samples, so that the
// limit leaves no step in the waveform.
constexpr int kHeadReleaseSamples = 32;
// 3 dB.
constexpr float kHeadroom = 1.41253754f;
// The first good frame's gain: the decoder's band energies predicted 0.8 of
// one coarse energy step (a factor of 2, 6 dB) too high, 2^-0.8 (-4.8 dB).
constexpr float kFirstFrameShade = 0.57434918f;
// The spread of the recent frames' levels under which they are taken for a
// steady sound.
constexpr float kSteadySpreadDb = 1.0f;
// The frame after the first good one rises back to full level over the
// codec's overlap.
constexpr int kReleaseSamples = 120;
constexpr int kFadeInSamples = 2 * kFrame;
// A concealed frame whose second half stays within this is taken for one the
// concealment has faded out: the codec's output there is then exactly 0, and
// a little more allows for the de-emphasis of what came before.
constexpr int kSilentPeak = 8;

int Peak(const int16_t* pcm, int count) {
  int peak = 0;
  for (int i = 0; i < count; ++i) {
    peak = std::max(peak, std::abs(static_cast<int>(pcm[i])));
  }
  return peak;
}

int16_t Scaled(int16_t sample, float gain) {
  return static_cast<int16_t>(std::lround(sample * gain));
}

}  // namespace

void RecoveryGainLimit::OnConcealed(const int16_t* pcm) {
  after_concealment_ = true;
  concealment_silent_ = Peak(pcm + kFrame / 2, kFrame / 2) <= kSilentPeak;
  fade_in_done_ = -1;
  release_from_ = 1.0f;
}

void RecoveryGainLimit::OnDecoded(int16_t* pcm) {
  if (after_concealment_) {
    after_concealment_ = false;
    HoldFirstFrame(pcm);
    if (concealment_silent_) fade_in_done_ = 0;
  } else if (release_from_ < 1.0f) {
    for (int i = 0; i < kReleaseSamples; ++i) {
      const float rising = (i + 0.5f) / kReleaseSamples;
      pcm[i] = Scaled(pcm[i], release_from_ + (1.0f - release_from_) * rising);
    }
    release_from_ = 1.0f;
  }
  if (fade_in_done_ >= 0) {
    for (int i = 0; i < kFrame && fade_in_done_ < kFadeInSamples; ++i, ++fade_in_done_) {
      pcm[i] = Scaled(pcm[i], static_cast<float>(fade_in_done_) / kFadeInSamples);
    }
    if (fade_in_done_ >= kFadeInSamples) fade_in_done_ = -1;
  }
  NoteHeard(pcm);
}

void RecoveryGainLimit::NoteHeard(const int16_t* pcm) {
  last_decoded_peak_ = Peak(pcm, kFrame);
  double energy = 0;
  for (int i = 0; i < kFrame; ++i) energy += static_cast<double>(pcm[i]) * pcm[i];
  std::rotate(recent_levels_db_.begin(), recent_levels_db_.begin() + 1, recent_levels_db_.end());
  recent_levels_db_.back() = static_cast<float>(10 * std::log10(energy / kFrame + 1));
  levels_heard_ = std::min(levels_heard_ + 1, static_cast<int>(recent_levels_db_.size()));
}

bool RecoveryGainLimit::HeardSteady() const {
  if (levels_heard_ < static_cast<int>(recent_levels_db_.size())) return false;
  const auto [quietest, loudest] =
      std::minmax_element(recent_levels_db_.begin(), recent_levels_db_.end());
  return *loudest - *quietest < kSteadySpreadDb;
}

// The gain steps down at the frame's start, where the concealed tail meets
// it: a ramp there would let the stale level through.
void RecoveryGainLimit::HoldFirstFrame(int16_t* pcm) {
  float gain = HeardSteady() ? 1.0f : kFirstFrameShade;
  const int peak = Peak(pcm, kFrame);
  // A concealment that died out is followed by the fade-in instead: what
  // came before the gap says little about the audio after it.
  if (!concealment_silent_ && last_decoded_peak_ >= 0 && peak > 0) {
    const float cap = kHeadroom * std::max(1, last_decoded_peak_);
    gain = std::min(gain, cap / static_cast<float>(peak));
  }
  for (int i = 0; i < kFrame; ++i) pcm[i] = Scaled(pcm[i], gain);
  release_from_ = gain;

  const float head_cap = kHeadroom * std::max(1, Peak(pcm + kHeadSamples, kFrame - kHeadSamples));
  const int head_peak = Peak(pcm, kHeadSamples);
  if (head_peak <= head_cap) return;
  const float head_gain = head_cap / static_cast<float>(head_peak);
  for (int i = 0; i < kHeadSamples; ++i) pcm[i] = Scaled(pcm[i], head_gain);
  for (int i = 0; i < kHeadReleaseSamples; ++i) {
    const float step = static_cast<float>(i + 1) / (kHeadReleaseSamples + 1);
    pcm[kHeadSamples + i] = Scaled(pcm[kHeadSamples + i], head_gain + (1.0f - head_gain) * step);
  }
}

void RecoveryGainLimit::Reset() {
  after_concealment_ = false;
  concealment_silent_ = false;
  last_decoded_peak_ = -1;
  levels_heard_ = 0;
  release_from_ = 1.0f;
  fade_in_done_ = -1;
}

}  // namespace webrtc
