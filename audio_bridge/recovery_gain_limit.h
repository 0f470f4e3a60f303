#ifndef AUDIO_BRIDGE_RECOVERY_GAIN_LIMIT_H_
#define AUDIO_BRIDGE_RECOVERY_GAIN_LIMIT_H_

#include <array>
#include <cstdint>

namespace webrtc {

// Keeps the first decoded frames after a concealed run from coming out louder
// than the audio they carry. The codec's own output stays CELT 0.8.1's; this
// works on what the capture side delivers.
//
// Two faults of the codec's recovery show up there. The first good frame
// starts by cross-fading out of the tail that the concealment left: when the
// real audio fell silent meanwhile, the head of that frame still carries the
// concealed signal at full level (up to 18 dB above the loss-free decode on
// speech). And the decoder predicts each frame's band energies from the last
// ones it decoded, which a concealed frame leaves as they were before the
// loss: where the lost audio was quieter, the frames after it come out too
// loud by 0.8 of the difference, fading by 0.8 a frame. Nothing in the frame
// tells how far off they are, so:
//  - the first good frame is taken down by the codec's prediction of one
//    energy step (6 dB) lost, 0.8 x 6 dB, unless the last three frames heard
//    kept within 1 dB of each other (a tone, a held vowel: the lost audio
//    most likely did too), and held to 3 dB above the last frame heard
//    before the gap; the next frame comes back to full level over its first
//    2.5 ms;
//  - the head of the first good frame (its overlap with the concealed tail)
//    is held to 3 dB above the peak of the rest of that frame;
//  - after a run whose concealment had died out, the audio fades in over two
//    frames, from silence as the concealment ended, instead of being held to
//    what came before the gap.
//
// Used by the capture thread only.
class RecoveryGainLimit {
 public:
  // A concealed frame was delivered.
  void OnConcealed(const int16_t* pcm);
  // Limits a decoded frame (device_link::kFrameSamples samples) in place
  // before it is delivered.
  void OnDecoded(int16_t* pcm);
  // A new stream: nothing concealed or heard before it.
  void Reset();

 private:
  void HoldFirstFrame(int16_t* pcm);
  void NoteHeard(const int16_t* pcm);
  // Whether the recent frames kept to one level.
  bool HeardSteady() const;

  // Whether the last frame delivered was concealed, and whether that
  // concealment had died out to silence.
  bool after_concealment_ = false;
  bool concealment_silent_ = false;
  // The peak of the last decoded frame delivered; -1 before the first.
  int last_decoded_peak_ = -1;
  // The levels (dB) of the last decoded frames delivered, oldest first, and
  // how many of them there are.
  std::array<float, 3> recent_levels_db_ = {};
  int levels_heard_ = 0;
  // The gain of the first good frame, for the next to rise from; 1 when no
  // frame is to rise.
  float release_from_ = 1.0f;
  // Samples of the fade-in already delivered, while one runs.
  int fade_in_done_ = -1;
};

}  // namespace webrtc

#endif  // AUDIO_BRIDGE_RECOVERY_GAIN_LIMIT_H_
