// The audio the device link carries: 10 ms frames of 48 kHz mono s16, each
// coded as one 32-byte frame. Both tools use these numbers; they must match
// what the gateway's bridge uses or the two ends cannot understand each other.
#ifndef TOOLS_CELTFRAME_AUDIO_FORMAT_H_
#define TOOLS_CELTFRAME_AUDIO_FORMAT_H_

namespace peergate {

inline constexpr int kSampleRate = 48000;
inline constexpr int kFrameSamples = 480;
inline constexpr int kFrameBytes = 32;

}  // namespace peergate

#endif  // TOOLS_CELTFRAME_AUDIO_FORMAT_H_
