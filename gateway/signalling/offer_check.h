#ifndef GATEWAY_SIGNALLING_OFFER_CHECK_H_
#define GATEWAY_SIGNALLING_OFFER_CHECK_H_

#include <cstddef>
#include <string_view>

#include "gateway/signalling/candidate_check.h"

// A peer's offer checked line by line before the media library parses it.
// The library copies some of its fields into fixed-size buffers (for log
// lines, statistics names and configuration texts) and aborts the process
// when one does not fit, so those fields are bounded here; the rest of the
// grammar is the library's to check, and it refuses what it cannot parse.
// It reads the offer as the normaliser (offer_normaliser) left it, which
// has dropped the stream ids that are not identifiers.
namespace peergate {

enum class OfferRule {
  kNone,
  kLineTooLong,        // a line longer than kMaxOfferLineBytes
  kNotPrintable,       // a byte outside printable ASCII, or a CR not ending a line
  kCandidate,          // an a=candidate line that CheckCandidateLine refuses
  kConnectionAddress,  // c= or a=rtcp: not an address IsPeerAddress takes
  kMid,                // a=mid: at most kMaxSdpMidBytes token characters
  kSsrcAttribute,      // a=ssrc: a value longer than 255 bytes (an RTCP SDES item's bound)
  kRtpmap,             // a=rtpmap: an encoding name longer than kMaxEncodingNameBytes
  kFmtp,               // a=fmtp: parameters longer than kMaxFmtpBytes
  kExtmap,             // a=extmap: a URI longer than kMaxExtmapUriBytes
  kSetup,              // a=setup: not actpass, active or passive (holdconn aborts the library)
};

// Browsers' lines are far shorter: their longest, a SHA-512 fingerprint or a
// candidate, are about 200 bytes.
inline constexpr size_t kMaxOfferLineBytes = 1024;
inline constexpr size_t kMaxEncodingNameBytes = 32;
inline constexpr size_t kMaxFmtpBytes = 256;
inline constexpr size_t kMaxExtmapUriBytes = 128;

struct OfferFault {
  OfferRule rule = OfferRule::kNone;
  size_t line_number = 0;                            // from 1
  std::string_view line;                             // the line of `sdp` that breaks the rule
  CandidateFault candidate = CandidateFault::kNone;  // for kCandidate
};

// Lines end in CR LF or LF.
OfferFault CheckOffer(std::string_view sdp);

// The rule that `rule` names, for the warning that refuses the offer.
const char* OfferRuleText(OfferRule rule);

}  // namespace peergate

#endif  // GATEWAY_SIGNALLING_OFFER_CHECK_H_
