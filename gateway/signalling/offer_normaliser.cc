/*
 * Copies an offer line by line and leaves out those that WhatToDrop gives a reason for, counting
 * them by reason. Beside each line kept it records the number that line had in the peer's text, so
 * a fault found later in the shortened offer can be reported by the peer's own numbering. The only
 * state carried from line to line is that count and whether the latest m= line opened an audio
 * section.
 */
#include "gateway/signalling/offer_normaliser.h"

#include <algorithm>

#include "gateway/signalling/candidate_check.h"
#include "gateway/signalling/sdp_syntax.h"

namespace peergate {
namespace {

// RFC 8830: msid-id and msid-appdata are 1*64token-char.
constexpr size_t kMaxMsidIdBytes = 64;

// Each value but kNone has its own counter in NormalisedOffer, and Changed() sums them, so a new
// reason needs a counter there and a case in NormaliseOffer.
enum class Dropped { kNone, kStreamId, kHeaderExtension, kRtcpCandidate };

// An a=ssrc line counts only when its attribute is msid; "a=ssrc:1001 cname:x" does not and stays.
bool IsStreamIdLine(std::string_view line) {
  if (line.starts_with("a=msid:")) return true;
  return line.starts_with("a=ssrc:") && AfterFirstBlank(line).starts_with("msid:");
}

// "a=msid:<ids>" or "a=ssrc:<ssrc> msid:<ids>": the ids.
std::string_view StreamIds(std::string_view line) {
  // Both forms are brought to "msid:<ids>" before the cut at the first colon. IsStreamIdLine has
  // to hold for the line, as it is what guarantees that colon.
  const std::string_view attribute =
      line.starts_with("a=msid:") ? line.substr(2) : AfterFirstBlank(line);
  return attribute.substr(attribute.find(':') + 1);
}

// "a=extmap:<id>[/<direction>] <uri> [<attributes>]": the URI.
std::string_view ExtensionUri(std::string_view line) {
  const std::string_view uri = AfterFirstBlank(line);
  return uri.substr(0, uri.find(' '));
}

Dropped WhatToDrop(std::string_view line, bool in_audio_section,
                   const std::vector<std::string>& header_extensions) {
  if (IsStreamIdLine(line)) {
    return IsMsid(StreamIds(line)) ? Dropped::kNone : Dropped::kStreamId;
  }
  // An a=extmap line ahead of the first m= line, or in a video section, is kept whatever its URI.
  if (in_audio_section && line.starts_with("a=extmap:")) {
    const std::string_view uri = ExtensionUri(line);
    return std::find(header_extensions.begin(), header_extensions.end(), uri) ==
                   header_extensions.end()
               ? Dropped::kHeaderExtension
               : Dropped::kNone;
  }
  // A candidate that breaks a rule stays, for the check to refuse.
  if (line.starts_with("a=candidate:") && IsRtcpCandidate(line) &&
      CheckCandidateLine(line) == CandidateFault::kNone) {
    return Dropped::kRtcpCandidate;
  }
  return Dropped::kNone;
}

}  // namespace

size_t NormalisedOffer::PeerLine(size_t line) const {
  return line >= 1 && line <= peer_lines.size() ? peer_lines[line - 1] : 0;
}

size_t NormalisedOffer::LineNumberOf(std::string_view text) const {
  const std::vector<SdpLine> lines = SdpLines(sdp);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].text == text) return i + 1;
  }
  return 0;
}

NormalisedOffer NormaliseOffer(std::string_view sdp,
                               const std::vector<std::string>& header_extensions) {
  NormalisedOffer offer;
  offer.sdp.reserve(sdp.size());
  bool in_audio_section = false;
  size_t peer_line = 0;
  for (const SdpLine& line : SdpLines(sdp)) {
    // Counted before the decision, so dropped lines use up a number too.
    ++peer_line;
    // Updated before WhatToDrop sees the line, and on every m= line, so an audio section ends
    // where the next section starts.
    if (line.text.starts_with("m=")) in_audio_section = line.text.starts_with("m=audio ");
    switch (WhatToDrop(line.text, in_audio_section, header_extensions)) {
      case Dropped::kNone:
        // Appends the line with its own ending, be it CR LF, LF or nothing, which keeps the bytes
        // as they came.
        offer.sdp.append(line.whole);
        offer.peer_lines.push_back(peer_line);
        break;
      case Dropped::kStreamId:
        ++offer.stream_ids;
        break;
      case Dropped::kHeaderExtension:
        ++offer.header_extensions;
        break;
      case Dropped::kRtcpCandidate:
        ++offer.rtcp_candidates;
        break;
    }
  }
  return offer;
}

bool IsMsid(std::string_view text) {
  const std::vector<std::string_view> ids = SplitFields(text, ' ');
  // "a b c" is refused here for its three fields; the length and characters of each id are checked
  // below.
  if (ids.size() > 2) return false;
  for (std::string_view id : ids) {
    if (id.size() > kMaxMsidIdBytes || !IsToken(id)) return false;
  }
  return true;
}

}  // namespace peergate
