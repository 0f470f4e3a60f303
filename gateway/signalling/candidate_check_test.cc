/*
 * Fixes, by tables of cases, which ICE candidate lines are accepted and which CandidateFault each
 * refused one gives. Expecting the exact fault also pins the order of the checks, since some
 * inputs break more than one rule. The first two tests go through CheckCandidateLine, the last
 * through CheckCandidate, which takes the mid and the m-line index as well.
 */
#include "gateway/signalling/candidate_check.h"

#include <gtest/gtest.h>

#include <string>

namespace peergate {
namespace {

// The letter is legal in a foundation, so Long(33) in that place can only fail by its length.
std::string Long(size_t bytes) {
  return std::string(bytes, 'a');
}

TEST(CandidateCheckTest, TakesWhatBrowsersSend) {
  // Component 256, priority 4294967295, port 65535 and network-cost 999 are the last values
  // allowed; the refusing test goes one past each. The others show that "a=" is optional, that the
  // transport may be in capitals, and that an unknown extension passes when it has a value.
  const char* taken[] = {
      "candidate:842163049 1 udp 1677729535 198.18.0.7 46154 typ srflx raddr 0.0.0.0 rport 0 "
      "generation 0 ufrag sVx3 network-cost 999",
      "candidate:3442447574 1 udp 2122260223 0d3b7f5e-4c1a-4b0e-9a53-1d2a5c7e9f10.local 54400 "
      "typ host generation 0 ufrag sVx3 network-id 1",
      "a=candidate:1 1 UDP 2122252543 2001:2::7 9 typ host",
      "candidate:2 1 TCP 2105524479 198.18.0.7 9 typ host tcptype active",
      "candidate:0 2 udp 16777215 198.18.0.9 3478 typ relay raddr 198.18.0.7 rport 5000",
      "candidate:a+/B 256 udp 4294967295 198.18.0.7 65535 typ prflx x-unknown value",
  };
  for (const char* line : taken) {
    EXPECT_EQ(CheckCandidateLine(line), CandidateFault::kNone) << line;
  }
}

TEST(CandidateCheckTest, RefusesEachBadFieldByName) {
  // Ends in a blank, with the address still to come, so that a case can bring its own; host is a
  // complete valid line to which a case adds extensions.
  const std::string head = "candidate:1 1 udp 2122260223 ";
  const std::string host = head + "198.18.0.7 5000 typ host";
  struct Case {
    std::string line;
    CandidateFault fault;
  };
  // head is 29 bytes, so 1100 letters make a line of 1143 bytes, refused as a whole, while 300
  // make 343 and get as far as the address check: the line's length is tested before its fields.
  // Likewise a ufrag of 300 letters gives kExtension, not kUfrag, as the general bound on
  // extensions comes first.
  const Case cases[] = {
      // The fields that aborted the process in the media library.
      {head + Long(1100) + " 5000 typ host", CandidateFault::kLineTooLong},
      {head + Long(300) + " 5000 typ host", CandidateFault::kAddress},
      {head + Long(300) + ".local 5000 typ host", CandidateFault::kAddress},
      {head + "198.18.0.7 5000 typ srflx raddr " + Long(300) + " rport 9",
       CandidateFault::kRelatedAddress},
      {host + " ufrag " + Long(300), CandidateFault::kExtension},
      {host + " x " + Long(1000), CandidateFault::kLineTooLong},
      // Each field and its bound.
      {"candidate 1 1 udp 1 198.18.0.7 5000 typ host", CandidateFault::kNotACandidate},
      {"candidate:1 1 udp 1 198.18.0.7 5000 typ", CandidateFault::kNotACandidate},
      {"candidate:1 1 udp 1 198.18.0.7  5000 typ host", CandidateFault::kNotACandidate},
      {host + " ", CandidateFault::kNotACandidate},
      {host + " x\x1b[31m red", CandidateFault::kNotACandidate},
      {host + " x \xc3\xa9", CandidateFault::kNotACandidate},
      {"candidate:" + Long(33) + " 1 udp 1 198.18.0.7 5000 typ host", CandidateFault::kFoundation},
      {"candidate:a-b 1 udp 1 198.18.0.7 5000 typ host", CandidateFault::kFoundation},
      {"candidate:1 0 udp 1 198.18.0.7 5000 typ host", CandidateFault::kComponent},
      {"candidate:1 257 udp 1 198.18.0.7 5000 typ host", CandidateFault::kComponent},
      {"candidate:1 1 sctp 1 198.18.0.7 5000 typ host", CandidateFault::kTransport},
      {"candidate:1 1 udp 4294967296 198.18.0.7 5000 typ host", CandidateFault::kPriority},
      {"candidate:1 1 udp -1 198.18.0.7 5000 typ host", CandidateFault::kPriority},
      {head + "example.com 5000 typ host", CandidateFault::kAddress},
      {head + "198.18.0.7 65536 typ host", CandidateFault::kPort},
      {head + "198.18.0.7 -1 typ host", CandidateFault::kPort},
      {head + "198.18.0.7 5000 typ local", CandidateFault::kType},
      {head + "198.18.0.7 5000 type host", CandidateFault::kType},
      {head + "198.18.0.7 5000 typ srflx raddr 198.18.0.1 raddr 198.18.0.2",
       CandidateFault::kRelatedAddress},
      {head + "198.18.0.7 5000 typ srflx raddr", CandidateFault::kRelatedAddress},
      {head + "198.18.0.7 5000 typ srflx rport 70000", CandidateFault::kRelatedPort},
      {host + " generation", CandidateFault::kExtension},
      {host + " a\"b 1", CandidateFault::kExtension},
      {host + " generation 4294967296", CandidateFault::kGeneration},
      {host + " ufrag abc", CandidateFault::kUfrag},
      {host + " ufrag ab-cd", CandidateFault::kUfrag},
      {host + " network-id 65536", CandidateFault::kNetworkId},
      {host + " network-cost 1000", CandidateFault::kNetworkCost},
      {host + " tcptype listen", CandidateFault::kTcpType},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckCandidateLine(c.line), c.fault) << c.line.substr(0, 120);
  }
  std::string many = host;
  // The <= adds one pair more than the limit, and the names differ so that a repeat cannot be the
  // cause. The line must stay short enough not to give kLineTooLong instead.
  for (size_t i = 0; i <= kMaxCandidateExtensions; ++i) many += " x" + std::to_string(i) + " 1";
  EXPECT_EQ(CheckCandidateLine(many), CandidateFault::kTooManyExtensions);
}

TEST(CandidateCheckTest, ChecksTheMidAndIndexOfAMessage) {
  const char* line = "candidate:1 1 udp 1 198.18.0.7 5000 typ host";
  EXPECT_EQ(CheckCandidate("0", 0, line), CandidateFault::kNone);
  // An empty mid is accepted, and the highest index is itself still valid.
  EXPECT_EQ(CheckCandidate("", kMaxSdpMLineIndex, line), CandidateFault::kNone);
  EXPECT_EQ(CheckCandidate(std::string(kMaxSdpMidBytes, 'm'), 0, line), CandidateFault::kNone);
  EXPECT_EQ(CheckCandidate(std::string(kMaxSdpMidBytes + 1, 'm'), 0, line),
            CandidateFault::kSdpMid);
  EXPECT_EQ(CheckCandidate("a b", 0, line), CandidateFault::kSdpMid);
  EXPECT_EQ(CheckCandidate("0", -1, line), CandidateFault::kSdpMLineIndex);
  EXPECT_EQ(CheckCandidate("0", kMaxSdpMLineIndex + 1, line), CandidateFault::kSdpMLineIndex);
  EXPECT_EQ(CheckCandidate("0", 0, "candidate:"), CandidateFault::kNotACandidate);
}

}  // namespace
}  // namespace peergate
