// The fixed RTP header of the voice packets (RFC 3550), no extensions.
#ifndef BENCH_BARE_CALL_RTP_HEADER_H_
#define BENCH_BARE_CALL_RTP_HEADER_H_

#include <cstddef>
#include <cstdint>

namespace bare_call {

inline constexpr size_t kRtpHeaderBytes = 12;
// The payload type that browsers give Opus.
inline constexpr uint8_t kOpusPayloadType = 111;

// Writes kRtpHeaderBytes bytes at `packet`. Returns 0, or -1 on null.
int WriteRtpHeader(uint8_t payload_type, uint16_t sequence, uint32_t timestamp, uint32_t ssrc,
                   uint8_t* packet);

// The offset of the payload in an RTP packet of `length` bytes (after CSRCs
// and a header extension), or -1 when it is not RTP version 2 or is cut
// short.
int RtpPayloadOffset(const uint8_t* packet, size_t length);

}  // namespace bare_call

#endif  // BENCH_BARE_CALL_RTP_HEADER_H_
