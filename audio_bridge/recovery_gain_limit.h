#ifndef AUDIO_BRIDGE_RECOVERY_GAIN_LIMIT_H_
#define AUDIO_BRIDGE_RECOVERY_GAIN_LIMIT_H_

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
// speech). And once the concealment has faded to silence, the frames after it
// are decoded from band energies left from before the loss, which can be far
// from the present ones. So:
//  - the head of the first good frame (its overlap with the concealed tail)
//    is held to 3 dB above the peak of the rest of that frame;
//  - after a run whose concealment had died out, the audio fades in over two
//    frames, from silence as the concealment ended.
//
// Used by the capture thread only.
class RecoveryGainLimit {
 public:
  // A concealed frame was delivered.
  void OnConcealed(const int16_t* pcm);
  // Limits a decoded frame (device_link::kFrameSamples samples) in place
  // before it is delivered.
  void OnDecoded(int16_t* pcm);
  // A new stream: nothing concealed before it.
  void Reset();

 private:
  // Whether the last frame delivered was concealed, and whether that
  // concealment had died out to silence.
  bool after_concealment_ = false;
  bool concealment_silent_ = false;
  // Samples of the fade-in already delivered, while one runs.
  int fade_in_done_ = -1;
};

}  // namespace webrtc

#endif  // AUDIO_BRIDGE_RECOVERY_GAIN_LIMIT_H_
