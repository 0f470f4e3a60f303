/*
 * Checks the stopgap escaper on one mixed string and on texts over and exactly at its 200-byte
 * limit.
 */
#include "gateway/peer_text_stopgap.h"

#include <gtest/gtest.h>

#include <string>

namespace peergate {
namespace {

TEST(PeerTextStopgapTest, EscapesControlBytesAndCutsLongText) {
  EXPECT_EQ(EscapedPeerTextStopgap("a=x\n(peergate.cc:1): \x1b[31m\\\xc3"),
            "a=x\\x0A(peergate.cc:1): \\x1B[31m\\x5C\\xC3");
  const std::string long_text(1100, 'a');
  EXPECT_EQ(EscapedPeerTextStopgap(long_text), std::string(200, 'a') + "... (1100 bytes)");
  // Exactly 200 bytes still fit, so no length is appended.
  EXPECT_EQ(EscapedPeerTextStopgap(std::string(200, 'a')), std::string(200, 'a'));
}

}  // namespace
}  // namespace peergate
