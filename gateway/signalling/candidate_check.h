#ifndef GATEWAY_SIGNALLING_CANDIDATE_CHECK_H_
#define GATEWAY_SIGNALLING_CANDIDATE_CHECK_H_

#include <string_view>

// A peer's ICE candidate checked field by field before the media library
// sees it. The library trusts some of these fields: it formats addresses
// into fixed buffers and aborts the process when one does not fit, and it
// looks up host names in the DNS. So a candidate is taken only when every
// field is one a browser could send, with bounded lengths (RFC 8839
// grammar; the bounds are the RFCs' where they give one).
namespace peergate {

enum class CandidateFault {
  kNone,
  kLineTooLong,        // more than kMaxCandidateLineBytes
  kNotACandidate,      // no "candidate:" head, a byte outside visible ASCII, or fields missing
  kFoundation,         // 1 to 32 ice-chars
  kComponent,          // 1 to 256
  kTransport,          // UDP or TCP
  kPriority,           // 32 bits
  kAddress,            // an IP literal or a .local name
  kPort,               // 0 to 65535
  kType,               // "typ" and host, srflx, prflx or relay
  kRelatedAddress,     // raddr: as the address, once
  kRelatedPort,        // rport: as the port, once
  kExtension,          // a name that is not a token, or a value missing or too long
  kTooManyExtensions,  // more than kMaxCandidateExtensions
  kGeneration,         // 32 bits
  kUfrag,              // 4 to 256 ice-chars
  kNetworkId,          // 16 bits
  kNetworkCost,        // 0 to 999
  kTcpType,            // active, passive or so
  kSdpMid,             // at most 32 token characters
  kSdpMLineIndex,      // 0 to kMaxSdpMLineIndex
};

// A candidate line of a browser is about 150 bytes.
inline constexpr size_t kMaxCandidateLineBytes = 1024;
inline constexpr size_t kMaxCandidateExtensions = 16;
inline constexpr size_t kMaxCandidateExtensionValueBytes = 256;
inline constexpr size_t kMaxSdpMidBytes = 32;
inline constexpr int kMaxSdpMLineIndex = 255;

// `line` with or without its "a=" head, as in an offer or in a candidate
// message.
CandidateFault CheckCandidateLine(std::string_view line);

// Whether `line` (as CheckCandidateLine takes it) is a candidate of
// component 2, RTCP's when it is not multiplexed with RTP; the call always
// multiplexes it, so it never uses one.
bool IsRtcpCandidate(std::string_view line);

// The three members of a candidate message.
CandidateFault CheckCandidate(std::string_view sdp_mid, int sdp_mline_index, std::string_view line);

// The rule that `fault` names, for the warning that refuses the candidate.
const char* CandidateFaultText(CandidateFault fault);

}  // namespace peergate

#endif  // GATEWAY_SIGNALLING_CANDIDATE_CHECK_H_
