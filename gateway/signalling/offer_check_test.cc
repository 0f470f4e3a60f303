/*
 * Runs CheckOffer over one browser offer that has to pass, then over the same offer with one more
 * line appended, so a refusal can only come from that line. The appended lines sit just past a
 * bound or break a rule outright, and a second set sits exactly at the bounds and has to pass. A
 * refusal is checked in full: the rule, the candidate fault, the line number and the text of the
 * line.
 */
#include "gateway/signalling/offer_check.h"

#include <gtest/gtest.h>

#include <string>

namespace peergate {
namespace {

// A browser's audio offer, cut to the lines the rules look at.
constexpr char kOffer[] =
    "v=0\r\n"
    "o=- 4611731400430051336 2 IN IP4 127.0.0.1\r\n"
    "s=-\r\n"
    "t=0 0\r\n"
    "a=group:BUNDLE 0\r\n"
    "a=msid-semantic: WMS\r\n"
    "m=audio 9 UDP/TLS/RTP/SAVPF 111 0\r\n"
    "c=IN IP4 0.0.0.0\r\n"
    "a=rtcp:9 IN IP4 0.0.0.0\r\n"
    "a=ice-ufrag:Tq3v\r\n"
    "a=fingerprint:sha-256 0F:D6:F7:41:E2:DF:CA:29:E7:DC:9C:C7:48:55:95:73:D7:7D:8C:5F:F9:B4:46:"
    "56:4D:3E:99:E6:62:73:CC:F8\r\n"
    "a=mid:0\r\n"
    "a=extmap:1 urn:ietf:params:rtp-hdrext:ssrc-audio-level\r\n"
    "a=msid:{6d6b0f2b-1c1a-4b0e-9a53-1d2a5c7e9f10} {d7f0e2a1-4c1a-4b0e-9a53-1d2a5c7e9f10}\r\n"
    "a=rtpmap:111 opus/48000/2\r\n"
    "a=fmtp:111 minptime=10;useinbandfec=1\r\n"
    "a=ssrc:1001 cname:browsercname\r\n"
    "a=ssrc:1001 msid:stream track\r\n"
    "a=candidate:1 1 udp 2122260223 198.18.0.7 50000 typ host generation 0\r\n";

// The fingerprint is written as two literals but is one line. This count has to follow any change
// to kOffer, because the appended line is expected at number 20.
constexpr size_t kOfferLines = 19;

// Filler of letters is printable and made of token characters, so a long field breaks its length
// bound and not the rule on characters.
std::string Long(size_t bytes) {
  return std::string(bytes, 'a');
}

TEST(OfferCheckTest, TakesABrowsersOfferWithEitherLineEnd) {
  EXPECT_EQ(CheckOffer(kOffer).rule, OfferRule::kNone);
  std::string with_line_feeds = kOffer;
  // Each turn finds the first CR still left and erases it; the loop ends when none remains, which
  // leaves bare LF line ends.
  for (size_t at; (at = with_line_feeds.find('\r')) != std::string::npos;) {
    with_line_feeds.erase(at, 1);
  }
  EXPECT_EQ(CheckOffer(with_line_feeds).rule, OfferRule::kNone);
  // Covers two things at once: a=rtcp with a port and no address is accepted, and so is a last
  // line without a line end.
  EXPECT_EQ(CheckOffer(std::string(kOffer) + "a=rtcp:9").rule, OfferRule::kNone);
}

TEST(OfferCheckTest, RefusesTheLineThatBreaksARule) {
  struct Case {
    std::string line;
    OfferRule rule;
    // Rows that leave this out also check that no candidate fault is set for the other rules.
    CandidateFault candidate = CandidateFault::kNone;
  };
  // The first two rows show the order of the checks: with 1100 filler bytes the line passes 1024
  // and is refused for its length, while with 900 it fits and its address is refused instead.
  // "a=tool:" takes 7 bytes, so 1018 of filler make a line of 1025, one too many.
  const Case cases[] = {
      // The fields that aborted the process in the media library.
      {"a=candidate:1 2 udp 1 " + Long(1100) + " 5000 typ host", OfferRule::kLineTooLong},
      {"a=candidate:1 2 udp 1 " + Long(900) + " 5000 typ host", OfferRule::kCandidate,
       CandidateFault::kAddress},
      {"a=fmtp:111 minptime=10;x=" + Long(900), OfferRule::kFmtp},
      {"a=extmap:2 urn:ietf:params:rtp-hdrext:" + Long(300), OfferRule::kExtmap},
      {"a=setup:holdconn", OfferRule::kSetup},
      // Each rule at its bound.
      {"a=tool:" + Long(kMaxOfferLineBytes - 7 + 1), OfferRule::kLineTooLong},
      {"s=\x1b[2J", OfferRule::kNotPrintable},
      {"s=a\rb", OfferRule::kNotPrintable},
      {"s=caf\xc3\xa9", OfferRule::kNotPrintable},
      {"a=candidate:1 1 udp 1 198.18.0.7 5000 typ local", OfferRule::kCandidate,
       CandidateFault::kType},
      {"c=IN IP4 " + Long(300), OfferRule::kConnectionAddress},
      {"c=IN IP4 example.com", OfferRule::kConnectionAddress},
      {"c=IN IP4", OfferRule::kConnectionAddress},
      {"a=rtcp:9 IN IP4 " + Long(300), OfferRule::kConnectionAddress},
      {"a=mid:" + Long(kMaxSdpMidBytes + 1), OfferRule::kMid},
      {"a=mid:", OfferRule::kMid},
      {"a=ssrc:1001 cname:" + Long(256), OfferRule::kSsrcAttribute},
      {"a=rtpmap:96 " + Long(kMaxEncodingNameBytes + 1) + "/48000", OfferRule::kRtpmap},
      {"a=fmtp:111 " + Long(kMaxFmtpBytes + 1), OfferRule::kFmtp},
      {"a=extmap:2/sendrecv " + Long(kMaxExtmapUriBytes + 1), OfferRule::kExtmap},
      {"a=setup:", OfferRule::kSetup},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.substr(0, 80));
    // A good line follows the bad one, so the fault has to name the line that broke the rule and
    // not simply the last.
    const std::string sdp = std::string(kOffer) + c.line + "\r\na=rtcp-mux\r\n";
    const OfferFault fault = CheckOffer(sdp);
    EXPECT_EQ(fault.rule, c.rule);
    EXPECT_EQ(fault.candidate, c.candidate);
    EXPECT_EQ(fault.line_number, kOfferLines + 1);
    // The fault's line is a view into `sdp`, so that string has to stay alive while the fault is
    // read. The expected text has no line end.
    EXPECT_EQ(fault.line, c.line);
  }
  // And just within each bound.
  const std::string within[] = {
      "a=mid:" + Long(kMaxSdpMidBytes),
      "a=ssrc:1001 cname:" + Long(255),
      "a=rtpmap:96 " + Long(kMaxEncodingNameBytes) + "/48000/2",
      "a=fmtp:111 " + Long(kMaxFmtpBytes),
      "a=extmap:2 " + Long(kMaxExtmapUriBytes) + " attributes",
      "a=tool:" + Long(kMaxOfferLineBytes - 7),
  };
  for (const std::string& line : within) {
    // What surrounds a bounded field does not count towards it: "/48000/2" after the encoding name
    // and " attributes" after the URI leave both at their limit. The a=tool line is exactly 1024
    // bytes without its CR LF.
    EXPECT_EQ(CheckOffer(std::string(kOffer) + line + "\r\n").rule, OfferRule::kNone)
        << line.substr(0, 80);
  }
}

}  // namespace
}  // namespace peergate
