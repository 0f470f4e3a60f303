#ifndef AUDIO_BRIDGE_OPUS_PACKET_TIME_H_
#define AUDIO_BRIDGE_OPUS_PACKET_TIME_H_

// The packet times of the Opus stream toward the browser that an operator
// may choose (PEERGATE_OPUS_PTIME), in milliseconds. The settings read them
// and the encoder acts on them; this header has no dependencies so that
// both can include it.
namespace peergate {

inline constexpr unsigned int kShortOpusPacketMs = 10;
inline constexpr unsigned int kLongOpusPacketMs = 20;

}  // namespace peergate

#endif  // AUDIO_BRIDGE_OPUS_PACKET_TIME_H_
