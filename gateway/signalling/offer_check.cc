/*
 * Walks an SDP offer line by line and reports the first line that breaks a rule, with its number,
 * its text and, for a candidate, the exact fault. CheckOffer drives the walk, CheckLine picks the
 * rule by the start of the line, and OfferRuleText maps a rule to its text. Kinds of line without
 * a rule of their own still have to pass the tests for length and printable characters.
 */
#include "gateway/signalling/offer_check.h"

#include <cstdint>
#include <vector>

#include "gateway/logging/log_lines.h"
#include "gateway/signalling/sdp_syntax.h"

namespace peergate {
namespace {

// RFC 3550: an SDES item, the CNAME among them, holds at most 255 bytes.
constexpr size_t kMaxSsrcValueBytes = 255;

// Bytes from 0x80 up are refused whether char is signed or not: they are either negative, thus
// below 0x20, or above 0x7E. Tabs and a stray CR are refused too.
bool IsPrintableAscii(std::string_view line) {
  for (char c : line) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

// What follows `head` on the line, or nothing when it does not start so.
bool AfterHead(std::string_view line, std::string_view head, std::string_view* rest) {
  if (!line.starts_with(head)) return false;
  *rest = line.substr(head.size());
  return true;
}

// "IN IP4 <address>", the address optionally followed by /ttl or /count.
bool IsNetworkAndAddress(std::string_view text) {
  const std::vector<std::string_view> fields = SplitFields(text, ' ');
  if (fields.size() != 3) return false;
  std::string_view address = fields[2];
  address = address.substr(0, address.find('/'));
  return IsPeerAddress(address);
}

OfferRule CheckLine(std::string_view line, CandidateFault* candidate) {
  // Length and characters come first, so the rules below work on short printable text.
  if (line.size() > kMaxOfferLineBytes) return OfferRule::kLineTooLong;
  if (!IsPrintableAscii(line)) return OfferRule::kNotPrintable;
  std::string_view rest;
  if (AfterHead(line, "a=candidate:", &rest)) {
    *candidate = CheckCandidateLine(line);
    return *candidate == CandidateFault::kNone ? OfferRule::kNone : OfferRule::kCandidate;
  }
  if (AfterHead(line, "c=", &rest)) {
    return IsNetworkAndAddress(rest) ? OfferRule::kNone : OfferRule::kConnectionAddress;
  }
  if (AfterHead(line, "a=rtcp:", &rest)) {
    // "a=rtcp:9" alone names only the port.
    const std::string_view address = AfterFirstBlank(rest);
    // The || binds tighter than the ?:, so either a missing address or a valid one gives kNone.
    return address.empty() || IsNetworkAndAddress(address) ? OfferRule::kNone
                                                           : OfferRule::kConnectionAddress;
  }
  if (AfterHead(line, "a=mid:", &rest)) {
    return rest.size() <= kMaxSdpMidBytes && IsToken(rest) ? OfferRule::kNone : OfferRule::kMid;
  }
  if (AfterHead(line, "a=ssrc:", &rest)) {
    // From "a=ssrc:1234 cname:abc" this leaves "cname:abc", whose value is "abc". The limit holds
    // for the value of any ssrc attribute, not just cname; one without a colon has an empty value
    // and passes.
    const std::string_view attribute = AfterFirstBlank(rest);
    const size_t colon = attribute.find(':');
    const std::string_view value =
        colon == std::string_view::npos ? std::string_view() : attribute.substr(colon + 1);
    return value.size() > kMaxSsrcValueBytes ? OfferRule::kSsrcAttribute : OfferRule::kNone;
  }
  if (AfterHead(line, "a=rtpmap:", &rest)) {
    // Of "111 opus/48000/2" only "opus" is measured.
    const std::string_view encoding = AfterFirstBlank(rest);
    return encoding.substr(0, encoding.find('/')).size() <= kMaxEncodingNameBytes
               ? OfferRule::kNone
               : OfferRule::kRtpmap;
  }
  if (AfterHead(line, "a=fmtp:", &rest)) {
    return AfterFirstBlank(rest).size() <= kMaxFmtpBytes ? OfferRule::kNone : OfferRule::kFmtp;
  }
  if (AfterHead(line, "a=extmap:", &rest)) {
    // An extmap line may carry attributes after the URI, so the length is taken up to the next
    // blank.
    const std::string_view uri = AfterFirstBlank(rest);
    return uri.substr(0, uri.find(' ')).size() <= kMaxExtmapUriBytes ? OfferRule::kNone
                                                                     : OfferRule::kExtmap;
  }
  if (AfterHead(line, "a=setup:", &rest)) {
    return rest == "actpass" || rest == "active" || rest == "passive" ? OfferRule::kNone
                                                                      : OfferRule::kSetup;
  }
  return OfferRule::kNone;
}

}  // namespace

OfferFault CheckOffer(std::string_view sdp) {
  OfferFault fault;
  for (const SdpLine& line : SdpLines(sdp)) {
    // Counted before the check, so that the number includes the line being refused.
    ++fault.line_number;
    fault.rule = CheckLine(line.text, &fault.candidate);
    if (fault.rule != OfferRule::kNone) {
      fault.line = line.text;
      return fault;
    }
  }
  // A fresh value, because fault has by now counted all the lines and would carry a line number
  // without a fault.
  return OfferFault();
}

const char* OfferRuleText(OfferRule rule) {
  switch (rule) {
    case OfferRule::kNone:
      return "";
    case OfferRule::kLineTooLong:
      return kFieldLineTooLong;
    case OfferRule::kNotPrintable:
      return kFieldNotPrintable;
    case OfferRule::kCandidate:
      return kFieldCandidate;
    case OfferRule::kConnectionAddress:
      return kFieldAddress;
    case OfferRule::kMid:
      return kFieldMid;
    case OfferRule::kSsrcAttribute:
      return kFieldSsrcAttribute;
    case OfferRule::kRtpmap:
      return kFieldRtpmap;
    case OfferRule::kFmtp:
      return kFieldFmtp;
    case OfferRule::kExtmap:
      return kFieldExtmap;
    case OfferRule::kSetup:
      return kFieldSetup;
  }
  // Reached only by a value outside the enum. With no default in the switch, compilers can warn
  // when a new rule has no text.
  return "";
}

}  // namespace peergate
