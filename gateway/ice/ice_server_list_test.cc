/*
 * Feeds Parse lists of URLs and checks both outcomes: the two URL lists on success, the error text
 * on failure. Most refused URLs sit in a table beside a fragment of the expected reason, so a URL
 * refused on other grounds still fails the test. Credentials, a control byte and too many servers
 * are checked apart from the table.
 */
#include "gateway/ice/ice_server_list.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace peergate {
namespace {

TEST(IceServerListTest, TakesStunAndTurnUrlsInTheirOrder) {
  std::string error;
  // Mixes blanks, a tab, a doubled comma and separators at both ends: a run of them counts as one,
  // so no empty URL arises. The first scheme is in capitals to show that it is lowered.
  const auto list = IceServerList::Parse(
      " STUN:stun.example.org, turn:198.18.0.9:3478?transport=udp\tturn:[2001:db8::9]"
      ",,turns:turn.example.org:5349?transport=tcp stun:198.18.0.9:19302 ",
      &error);
  ASSERT_TRUE(list.has_value()) << error;
  EXPECT_EQ(list->stun_urls(),
            (std::vector<std::string>{"stun:stun.example.org", "stun:198.18.0.9:19302"}));
  EXPECT_EQ(list->turn_urls(),
            (std::vector<std::string>{"turn:198.18.0.9:3478?transport=udp", "turn:[2001:db8::9]",
                                      "turns:turn.example.org:5349?transport=tcp"}));
  // Separators alone make a valid list of no servers, not an error.
  const auto none = IceServerList::Parse(" , ", &error);
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->stun_urls().empty() && none->turn_urls().empty());
}

TEST(IceServerListTest, RefusesAUrlItCannotUseAndSaysWhich) {
  const std::pair<std::string, const char*> refused[] = {
      {"http://stun.example.org", "not a stun:"},
      {"stun.example.org", "not a stun:"},
      {"stun:", "no host name"},
      {"stuns:stun.example.org", "not a stun:"},
      {"stun:stun.example.org:0", "the port is not"},
      {"stun:stun.example.org:65536", "the port is not"},
      {"stun:stun.example.org:x", "the port is not"},
      {"stun:stun.example.org:03478", "the port is not"},
      {"stun:stun.example.org?transport=udp", "takes no ?transport="},
      {"turn:turn.example.org?transport=sctp", "takes udp or tcp"},
      {"turns:turn.example.org?transport=udp", "tcp only"},
      {"turn:-bad-.example.org", "no host name"},
      {"turn:" + std::string(64, 'a') + ".example.org", "no host name"},
      {"stun:999.999.999.999", "no host name"},
      {"stun:stun.example.123", "no host name"},
      // What the resolver reads as 127.0.0.1 or 198.18.0.0 in shorter,
      // hexadecimal or octal forms.
      {"stun:0x7f000001", "four decimal numbers"},
      {"stun:127.1", "four decimal numbers"},
      {"stun:0177.0.0.1:3478", "four decimal numbers"},
      {"stun:2130706433", "four decimal numbers"},
      {"turn:127.0.0.0x1", "four decimal numbers"},
      {"stun:198.18.0", "four decimal numbers"},
      {"turn:[2001:db8::9", "no host name"},
      {"turn:[not-an-address]:3478", "no host name"},
      {"turn:[2001:db8::9]x", "not followed by :PORT"},
  };
  for (const auto& [url, why] : refused) {
    std::string error;
    // The valid URL in front shows that one bad entry refuses the whole list; the quoted URL below
    // shows that the error names the bad one.
    EXPECT_FALSE(IceServerList::Parse("stun:stun.example.org " + url, &error).has_value())
        << url;
    EXPECT_NE(error.find("'" + url + "': "), std::string::npos) << error;
    EXPECT_NE(error.find(why), std::string::npos) << error;
  }
  // Credentials in the URL: refused for that, and never quoted; nor is a
  // byte that could steer a terminal.
  for (const std::string url : {"turn:user:s3cret@turn.example.org",
                                "turn:s3cret@turn.example.org:3478", "turn:user:s3cret@"}) {
    std::string error;
    EXPECT_FALSE(IceServerList::Parse(url, &error).has_value()) << url;
    EXPECT_NE(error.find("'turn:...@"), std::string::npos) << error;
    EXPECT_NE(error.find("PEERGATE_TURN_USERNAME"), std::string::npos) << error;
    EXPECT_EQ(error.find("s3cret"), std::string::npos) << error;
  }
  std::string escaped;
  // The escape byte cannot be part of a host label, and the error shows it as the four characters
  // \x1B.
  EXPECT_FALSE(IceServerList::Parse("stun:a\x1b[2Jb", &escaped).has_value());
  EXPECT_EQ(escaped, "PEERGATE_ICE_SERVERS: 'stun:a\\x1B[2Jb': no host name, IPv4 address or "
                     "[IPv6 address]");
  std::string many;
  // The bound is inclusive, so this lists nine servers, s0 to s8, against the eight allowed. Each
  // URL is valid by itself, which leaves their number as the only reason to refuse.
  for (size_t i = 0; i <= IceServerList::kMaxServers; ++i) many += "stun:s" + std::to_string(i) + " ";
  std::string error;
  EXPECT_FALSE(IceServerList::Parse(many, &error).has_value());
  EXPECT_NE(error.find("more than"), std::string::npos);
}

}  // namespace
}  // namespace peergate
