#include "gateway/signalling/sdp_syntax.h"

#include <gtest/gtest.h>

#include <string>

namespace peergate {
namespace {

TEST(SdpSyntaxTest, PeerAddressesAreIpLiteralsOrLocalNames) {
  const std::string label63(63, 'a');
  // 253 bytes: three labels of 63 and one of 55, then ".local".
  const std::string longest = label63 + "." + label63 + "." + label63 + "." +
                              std::string(253 - 3 * 64 - 6, 'b') + ".local";
  ASSERT_EQ(longest.size(), 253u);
  struct Case {
    std::string address;
    bool taken;
  };
  const Case cases[] = {
      {"198.18.0.1", true},
      {"0.0.0.0", true},
      {"2001:2::1", true},
      {"::", true},
      {"0d3b7f5e-4c1a-4b0e-9a53-1d2a5c7e9f10.local", true},
      {"host.LOCAL", true},
      {longest, true},
      {"a" + longest, false},                  // 254 bytes
      {label63 + "a.local", false},            // a label of 64
      {"198.18.0.256", false},
      {"198.18.0", false},
      {"[2001:2::1]", false},
      {"2001:2::1%eth0", false},
      {"example.com", false},                  // would be looked up in the DNS
      {"local", false},
      {".local", false},
      {"a..local", false},
      {"-a.local", false},
      {"a_b.local", false},
      {std::string(1100, 'a'), false},
      {std::string(1100, 'a') + ".local", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsPeerAddress(c.address), c.taken) << c.address;
  }
}

TEST(SdpSyntaxTest, TokensAndIceChars) {
  EXPECT_TRUE(IsToken("{6d6b0f-2b}"));
  EXPECT_TRUE(IsToken("-"));
  for (const char* refused : {"", "a b", "a\"b", "a(b", "a,b", "a\x01"}) {
    EXPECT_FALSE(IsToken(refused)) << refused;
  }
  EXPECT_TRUE(IsIceChars("aB3+/"));
  for (const char* refused : {"", "a-b", "a=b", "a b"}) {
    EXPECT_FALSE(IsIceChars(refused)) << refused;
  }
}

TEST(SdpSyntaxTest, SplitKeepsEmptyFields) {
  EXPECT_EQ(SplitFields("a  b ", ' '), (std::vector<std::string_view>{"a", "", "b", ""}));
  EXPECT_EQ(SplitFields("", ' '), (std::vector<std::string_view>{""}));
}

}  // namespace
}  // namespace peergate
