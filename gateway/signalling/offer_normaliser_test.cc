/*
 * Puts one extra line into the audio section of a fixed offer and compares the result with that
 * offer built with or without the line. A line to keep has to come back byte for byte; a line to
 * drop has to vanish, move its own counter only, and leave the later lines mapped to the numbers
 * the peer gave them.
 */
#include "gateway/signalling/offer_normaliser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace peergate {
namespace {

// The video section's video-orientation URI is deliberately not in this list: its line has to
// stay, since only audio sections are filtered.
const std::vector<std::string> kHeaderExtensions = {
    "urn:ietf:params:rtp-hdrext:ssrc-audio-level", "urn:ietf:params:rtp-hdrext:sdes:mid"};

// An audio offer with a video section after it; the line an argument adds
// comes after line 8, inside the audio section.
std::string Offer(const std::string& added_line = "") {
  return "v=0\r\n"
         "o=- 1 0 IN IP4 0.0.0.0\r\n"
         "s=-\r\n"
         "t=0 0\r\n"
         "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\n"
         "a=mid:0\r\n"
         "a=extmap:1 urn:ietf:params:rtp-hdrext:ssrc-audio-level\r\n"
         "a=msid:- {7d1a6b3c-0d2e-4f5a-8b9c-1e2f3a4b5c6d}\r\n" +
         (added_line.empty() ? "" : added_line + "\r\n") +
         "a=ssrc:1001 cname:user1@host-2\r\n"
         "a=candidate:1 1 udp 2122260223 198.18.0.7 50000 typ host\r\n"
         "m=video 9 UDP/TLS/RTP/SAVPF 96\r\n"
         "a=extmap:2 urn:3gpp:video-orientation\r\n";
}

TEST(OfferNormaliserTest, LeavesAnOfferOfLinesItUsesAsItCame) {
  // The ids of 64 characters are the longest allowed, and "/sendrecv" shows that a direction after
  // the extension's id does not get in the way of finding the URI.
  const std::string lines_kept[] = {
      "",
      "a=msid:" + std::string(64, 's') + " " + std::string(64, 't'),
      "a=ssrc:1001 msid:stream track",
      "a=extmap:3/sendrecv urn:ietf:params:rtp-hdrext:sdes:mid",
      // Refused by the check, not dropped here.
      "a=candidate:1 2 udp 2122260223 " + std::string(300, 'a') + " 50000 typ host",
  };
  for (const std::string& line : lines_kept) {
    SCOPED_TRACE(line.substr(0, 60));
    const NormalisedOffer offer = NormaliseOffer(Offer(line), kHeaderExtensions);
    EXPECT_EQ(offer.sdp, Offer(line));
    EXPECT_FALSE(offer.Changed());
    ASSERT_EQ(offer.peer_lines.size(), line.empty() ? 12u : 13u);
    // With nothing dropped the numbering is the identity, so the last line maps to itself.
    EXPECT_EQ(offer.PeerLine(offer.peer_lines.size()), offer.peer_lines.size());
  }
  // Line ends as they came, a last one without any too.
  const std::string line_feeds = "v=0\na=mid:0\r\ns=-";
  // LF, CR LF and no ending are mixed in one text, so line ends made uniform on the way would show
  // up here.
  EXPECT_EQ(NormaliseOffer(line_feeds, kHeaderExtensions).sdp, line_feeds);
}

TEST(OfferNormaliserTest, DropsTheLinesTheCallDoesNotUseAndOnlyThose) {
  // The counters a row leaves out are expected to be 0, so each row also checks that the line was
  // not counted under another reason.
  struct Case {
    std::string line;
    size_t stream_ids = 0;
    size_t header_extensions = 0;
    size_t rtcp_candidates = 0;
  };
  // Covers an id one character over 64 in either position, three ids, and none. The last two rows
  // are well-formed candidates of component 2, over UDP and TCP; a malformed one would be kept.
  const Case cases[] = {
      // webrtcbin's, as it comes.
      {"a=ssrc:3524019463 msid:user3956191705@host-a1cb0d6 webrtctransceiver0", 1},
      {"a=msid:user1@host-2 webrtctransceiver0", 1},
      {"a=msid:" + std::string(65, 's') + " track", 1},
      {"a=msid:a b c", 1},
      {"a=msid:", 1},
      {"a=ssrc:1001 msid:stream " + std::string(65, 't'), 1},
      // Firefox's.
      {"a=extmap:2 urn:ietf:params:rtp-hdrext:csrc-audio-level", 0, 1},
      {"a=extmap:4/recvonly urn:example:" + std::string(300, 'x'), 0, 1},
      {"a=candidate:0 2 UDP 2122252542 198.18.0.7 34327 typ host", 0, 0, 1},
      {"a=candidate:1 2 TCP 2105524478 198.18.0.7 9 typ host tcptype active", 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.substr(0, 60));
    const NormalisedOffer offer = NormaliseOffer(Offer(c.line), kHeaderExtensions);
    // The added line has to go together with its CR LF, or an empty line would remain.
    EXPECT_EQ(offer.sdp, Offer());
    EXPECT_EQ(offer.stream_ids, c.stream_ids);
    EXPECT_EQ(offer.header_extensions, c.header_extensions);
    EXPECT_EQ(offer.rtcp_candidates, c.rtcp_candidates);
    // The peer's numbers of the lines around the one dropped.
    EXPECT_EQ(offer.PeerLine(8), 8u);
    // The added line was the peer's 9, so the ninth line left is the peer's tenth.
    EXPECT_EQ(offer.PeerLine(9), 10u);
    EXPECT_EQ(offer.PeerLine(offer.peer_lines.size() + 1), 0u);
    EXPECT_EQ(offer.PeerLine(offer.LineNumberOf("a=ssrc:1001 cname:user1@host-2")), 10u);
    EXPECT_EQ(offer.LineNumberOf("a=setup:actpass"), 0u);
  }
}

}  // namespace
}  // namespace peergate
