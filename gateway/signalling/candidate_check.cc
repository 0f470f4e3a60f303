/*
 * Checks an ICE candidate field by field and names the first rule it breaks. CheckCandidate tests
 * the mid and the index and hands the line to CheckCandidateLine, which bounds its length, splits
 * it at blanks and tests the eight fixed fields in order; CheckTrailingFields then walks the name
 * and value pairs after them. Nothing is rewritten or kept: parsed numbers serve only to test
 * their range. IsRtcpCandidate stands apart and looks at the component alone.
 */
#include "gateway/signalling/candidate_check.h"

#include <cstdint>
#include <vector>

#include "gateway/logging/log_lines.h"
#include "gateway/signalling/decimal_number.h"
#include "gateway/signalling/sdp_syntax.h"

namespace peergate {
namespace {

constexpr std::string_view kCandidateHead = "candidate:";
constexpr uint64_t kMax16Bits = 0xFFFF;
// The range of both the priority and the generation; the 16-bit one above serves ports and
// network-id.
constexpr uint64_t kMax32Bits = 0xFFFFFFFF;
// RFC 8839: foundation = 1*32ice-char; component-id 1 to 256; ice-ufrag
// 4 to 256 characters.
constexpr size_t kMaxFoundationBytes = 32;
constexpr uint64_t kMaxComponent = 256;
constexpr size_t kMinUfragBytes = 4;
constexpr size_t kMaxUfragBytes = 256;
// The media library's own bound of a network cost.
constexpr uint64_t kMaxNetworkCost = 999;

bool IsVisibleAscii(std::string_view text) {
  for (char c : text) {
    // Bytes from 0x80 up are refused whether char is signed or not: as negative values they fall
    // below 0x21, as positive ones they exceed 0x7E.
    if (c < 0x21 || c > 0x7E) return false;
  }
  return true;
}

// Only `text` is folded, so `lower` must already be in lower case. 'U' is 85, and 85 + 32 = 117 is
// 'u'; bytes other than A to Z are compared as they are, without regard to the locale.
bool EqualsIgnoringCase(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] + 32) : text[i];
    if (c != lower[i]) return false;
  }
  return true;
}

// Zero is accepted, unlike for the component.
bool IsPort(std::string_view text) {
  uint64_t port = 0;
  return ParseDecimal(text, kMax16Bits, &port);
}

// The value of one extension attribute whose name the library knows.
CandidateFault CheckKnownExtension(std::string_view name, std::string_view value) {
  // ParseDecimal needs somewhere to put its result; only whether it succeeded matters here.
  uint64_t number = 0;
  if (name == "generation") {
    return ParseDecimal(value, kMax32Bits, &number) ? CandidateFault::kNone
                                                    : CandidateFault::kGeneration;
  }
  if (name == "ufrag") {
    return value.size() >= kMinUfragBytes && value.size() <= kMaxUfragBytes && IsIceChars(value)
               ? CandidateFault::kNone
               : CandidateFault::kUfrag;
  }
  if (name == "network-id") {
    return ParseDecimal(value, kMax16Bits, &number) ? CandidateFault::kNone
                                                    : CandidateFault::kNetworkId;
  }
  if (name == "network-cost") {
    return ParseDecimal(value, kMaxNetworkCost, &number) ? CandidateFault::kNone
                                                         : CandidateFault::kNetworkCost;
  }
  if (name == "tcptype") {
    // Compared exactly, so "Active" is refused, while the transport field may be in either case.
    return value == "active" || value == "passive" || value == "so" ? CandidateFault::kNone
                                                                    : CandidateFault::kTcpType;
  }
  // An unknown name is no fault: the caller has already checked its form and the length of its
  // value.
  return CandidateFault::kNone;
}

// Fields from the eighth on: raddr, rport and the extension attributes, as
// name and value pairs.
CandidateFault CheckTrailingFields(const std::vector<std::string_view>& fields) {
  bool related_address = false;
  bool related_port = false;
  size_t extensions = 0;
  // Fields 0 to 7 are the fixed ones, so pairs start at 8. A line of exactly eight fields skips
  // the loop and has no fault.
  for (size_t i = 8; i < fields.size(); i += 2) {
    const std::string_view name = fields[i];
    // A name at the very end has no partner: with nine fields, i is 8 and field 9 does not exist.
    // The fault then depends on the name, kRelatedAddress for a lone "raddr" and kExtension for an
    // unknown one.
    const bool has_value = i + 1 < fields.size() && !fields[i + 1].empty();
    const std::string_view value = has_value ? fields[i + 1] : std::string_view();
    if (name == "raddr") {
      // raddr and rport may each come once, in either order and among the extensions; neither
      // requires the other.
      if (related_address || !has_value || !IsPeerAddress(value)) {
        return CandidateFault::kRelatedAddress;
      }
      related_address = true;
      continue;
    }
    if (name == "rport") {
      if (related_port || !has_value || !IsPort(value)) return CandidateFault::kRelatedPort;
      related_port = true;
      continue;
    }
    // Counted before the pair is looked at, so the 17th extension gives kTooManyExtensions even if
    // it is malformed too. raddr and rport have left through `continue` and do not count.
    if (++extensions > kMaxCandidateExtensions) return CandidateFault::kTooManyExtensions;
    if (!IsToken(name) || !has_value || value.size() > kMaxCandidateExtensionValueBytes) {
      return CandidateFault::kExtension;
    }
    const CandidateFault fault = CheckKnownExtension(name, value);
    if (fault != CandidateFault::kNone) return fault;
  }
  return CandidateFault::kNone;
}

}  // namespace

CandidateFault CheckCandidateLine(std::string_view line) {
  // Comes first, and counts the "a=" head, so that the work of splitting is bounded.
  if (line.size() > kMaxCandidateLineBytes) return CandidateFault::kLineTooLong;
  if (line.starts_with("a=")) line.remove_prefix(2);
  if (!line.starts_with(kCandidateHead)) return CandidateFault::kNotACandidate;
  line.remove_prefix(kCandidateHead.size());
  // "candidate:1 1 udp 2122260223 ADDRESS 50000 typ host" gives fields 0 to 7: foundation,
  // component, transport, priority, address, port, the word "typ" and the type.
  const std::vector<std::string_view> fields = SplitFields(line, ' ');
  if (fields.size() < 8) return CandidateFault::kNotACandidate;
  // Runs over all fields before any is judged by its own rule, so a control byte in a late
  // extension gives kNotACandidate, not kExtension.
  for (std::string_view field : fields) {
    // Empty fields (two blanks in a row, a blank at the end) and bytes
    // outside visible ASCII, control bytes among them, are no candidate.
    if (field.empty() || !IsVisibleAscii(field)) return CandidateFault::kNotACandidate;
  }
  uint64_t number = 0;
  if (fields[0].size() > kMaxFoundationBytes || !IsIceChars(fields[0])) {
    return CandidateFault::kFoundation;
  }
  // ParseDecimal is given only an upper bound, so zero has to be refused separately.
  if (!ParseDecimal(fields[1], kMaxComponent, &number) || number == 0) {
    return CandidateFault::kComponent;
  }
  if (!EqualsIgnoringCase(fields[2], "udp") && !EqualsIgnoringCase(fields[2], "tcp")) {
    return CandidateFault::kTransport;
  }
  if (!ParseDecimal(fields[3], kMax32Bits, &number)) return CandidateFault::kPriority;
  if (!IsPeerAddress(fields[4])) return CandidateFault::kAddress;
  if (!IsPort(fields[5])) return CandidateFault::kPort;
  if (fields[6] != "typ" || (fields[7] != "host" && fields[7] != "srflx" && fields[7] != "prflx" &&
                             fields[7] != "relay")) {
    return CandidateFault::kType;
  }
  return CheckTrailingFields(fields);
}

// Does not validate: a line can be true here and still fail CheckCandidateLine. The component is
// compared as text, and a line with fewer than two fields, or without the head, is simply false.
bool IsRtcpCandidate(std::string_view line) {
  if (line.starts_with("a=")) line.remove_prefix(2);
  if (!line.starts_with(kCandidateHead)) return false;
  const std::vector<std::string_view> fields =
      SplitFields(line.substr(kCandidateHead.size()), ' ');
  return fields.size() > 1 && fields[1] == "2";
}

CandidateFault CheckCandidate(std::string_view sdp_mid, int sdp_mline_index,
                              std::string_view line) {
  // An empty mid is allowed: the library then goes by the index.
  if (sdp_mid.size() > kMaxSdpMidBytes || (!sdp_mid.empty() && !IsToken(sdp_mid))) {
    return CandidateFault::kSdpMid;
  }
  // The index is a signed int from the message, so both ends need a test.
  if (sdp_mline_index < 0 || sdp_mline_index > kMaxSdpMLineIndex) {
    return CandidateFault::kSdpMLineIndex;
  }
  return CheckCandidateLine(line);
}

const char* CandidateFaultText(CandidateFault fault) {
  // There is no default, so a compiler that warns about unhandled enumerators can point out a new
  // fault without a text here. The return after the switch serves values outside the enum.
  switch (fault) {
    case CandidateFault::kNone:
      return "";
    case CandidateFault::kLineTooLong:
      return kFieldLineTooLong;
    case CandidateFault::kNotACandidate:
      return kFieldNotACandidate;
    case CandidateFault::kFoundation:
      return kFieldFoundation;
    case CandidateFault::kComponent:
      return kFieldComponent;
    case CandidateFault::kTransport:
      return kFieldTransport;
    case CandidateFault::kPriority:
      return kFieldPriority;
    case CandidateFault::kAddress:
      return kFieldAddress;
    case CandidateFault::kPort:
      return kFieldPort;
    case CandidateFault::kType:
      return kFieldType;
    case CandidateFault::kRelatedAddress:
      return kFieldRelatedAddress;
    case CandidateFault::kRelatedPort:
      return kFieldRelatedPort;
    case CandidateFault::kExtension:
      return kFieldExtension;
    case CandidateFault::kTooManyExtensions:
      return kFieldTooManyExtensions;
    case CandidateFault::kGeneration:
      return kFieldGeneration;
    case CandidateFault::kUfrag:
      return kFieldUfrag;
    case CandidateFault::kNetworkId:
      return kFieldNetworkId;
    case CandidateFault::kNetworkCost:
      return kFieldNetworkCost;
    case CandidateFault::kTcpType:
      return kFieldTcpType;
    case CandidateFault::kSdpMid:
      return kFieldSdpMid;
    case CandidateFault::kSdpMLineIndex:
      return kFieldSdpMLineIndex;
  }
  return "";
}

}  // namespace peergate
