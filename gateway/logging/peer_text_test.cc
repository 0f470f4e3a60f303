#include "gateway/logging/peer_text.h"

#include <gtest/gtest.h>

#include <string>

namespace peergate {
namespace {

TEST(PeerTextTest, EscapesEverythingOutsidePrintableAscii) {
  struct Case {
    std::string text;
    std::string logged;
  };
  const Case cases[] = {
      {"plain text: {\"event\":\"offer\"}", "plain text: {\"event\":\"offer\"}"},
      {"", ""},
      // A forged line of our own and a terminal colour stay on one line.
      {"x\n(peergate.cc:133): forged\r\n", "x\\x0A(peergate.cc:133): forged\\x0D\\x0A"},
      {"\x1b[31mred\x1b[0m", "\\x1B[31mred\\x1B[0m"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"\x7f\t", "\\x7F\\x09"},
      // A backslash is escaped too, so that "\x0A" in the log was never sent as is.
      {"\\x0A", "\\x5Cx0A"},
      // UTF-8 and 8-bit controls (0x9B is a CSI on some terminals).
      {"\xc3\xa9\x9b", "\\xC3\\xA9\\x9B"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PeerText(c.text), c.logged);
  }
}

TEST(PeerTextTest, CutsLongTextAndStatesTheFullLength) {
  EXPECT_EQ(PeerText(std::string(70000, 'a'), 5), "aaaaa... (70000 bytes)");
  EXPECT_EQ(PeerText("abcde", 5), "abcde");
  EXPECT_EQ(PeerText("abcdef", 5), "abcde... (6 bytes)");
  // The limit counts bytes of the original, not of their escapes.
  EXPECT_EQ(PeerText("\n\n\n\n", 2), "\\x0A\\x0A... (4 bytes)");
  std::string escaped_head;
  for (size_t i = 0; i < kPeerTextLogBytes; ++i) {
    escaped_head += "\\x0A";
  }
  EXPECT_EQ(PeerText(std::string(65535, '\n')), escaped_head + "... (65535 bytes)");
}

// A whole line, the media library's too: the same escapes but for the
// backslash, which the gateway's quotes made with PeerText already carry.
TEST(PeerTextTest, LineTextEscapesControlsButNotBackslashesAndCuts) {
  EXPECT_EQ(LineText("bad local username x\nerror call 42\x1b[31m from 1.2.3.4"),
            "bad local username x\\x0Aerror call 42\\x1B[31m from 1.2.3.4");
  EXPECT_EQ(LineText(PeerText("a\nb\\")), PeerText("a\nb\\"));
  EXPECT_EQ(LineText(std::string(5000, 'a')),
            std::string(kLineTextBytes, 'a') + "... (5000 bytes)");
}

}  // namespace
}  // namespace peergate
