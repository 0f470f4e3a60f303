#include "gateway/ice/ice_server_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace peergate {
namespace {

TEST(IceServerListTest, TakesStunAndTurnUrlsInTheirOrder) {
  std::string error;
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
  const auto none = IceServerList::Parse(" , ", &error);
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->stun_urls().empty() && none->turn_urls().empty());
}

TEST(IceServerListTest, RefusesAUrlItCannotUseAndSaysWhich) {
  const std::string refused[] = {
      "http://stun.example.org",
      "stun.example.org",
      "stun:",
      "stuns:stun.example.org",
      "stun:stun.example.org:0",
      "stun:stun.example.org:65536",
      "stun:stun.example.org:x",
      "stun:stun.example.org?transport=udp",
      "turn:turn.example.org?transport=sctp",
      "turns:turn.example.org?transport=udp",
      "turn:user@turn.example.org",
      "turn:-bad-.example.org",
      "turn:" + std::string(64, 'a') + ".example.org",
      "turn:[2001:db8::9",
      "turn:[not-an-address]:3478",
  };
  for (const std::string& url : refused) {
    std::string error;
    EXPECT_FALSE(IceServerList::Parse("stun:stun.example.org " + url, &error).has_value())
        << url;
    EXPECT_NE(error.find("'" + url + "'"), std::string::npos) << error;
  }
  std::string many;
  for (size_t i = 0; i <= IceServerList::kMaxServers; ++i) many += "stun:s" + std::to_string(i) + " ";
  std::string error;
  EXPECT_FALSE(IceServerList::Parse(many, &error).has_value());
  EXPECT_NE(error.find("more than"), std::string::npos);
}

}  // namespace
}  // namespace peergate
