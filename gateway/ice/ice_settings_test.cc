/*
 * Takes one settings object through three states, no servers, fixed credentials and a shared
 * secret, and checks the entries built for a call in each.
 */
#include "gateway/ice/ice_settings.h"

#include <gtest/gtest.h>

#include <string>

namespace peergate {
namespace {

// A refused list has no value to return, so a mistyped URL in a test cannot pass for an empty
// list.
IceServerList Servers(const std::string& listed) {
  std::string error;
  return IceServerList::Parse(listed, &error).value();
}

TEST(IceSettingsTest, StunAndTurnServersGoWithTheirCredentials) {
  IceSettings settings;
  EXPECT_TRUE(IceServersForCall(settings, 7, 1700000000).empty());

  settings.servers = Servers("stun:198.18.0.9 turn:198.18.0.9 turn:198.18.0.9?transport=tcp");
  settings.fixed_turn_credentials = TurnCredentials{"gateway", "fixed password"};
  auto servers = IceServersForCall(settings, 7, 1700000000);
  ASSERT_EQ(servers.size(), 2u);
  EXPECT_EQ(servers[0].urls, (std::vector<std::string>{"stun:198.18.0.9"}));
  EXPECT_EQ(servers[0].username, "");
  EXPECT_EQ(servers[1].urls.size(), 2u);
  EXPECT_EQ(servers[1].username, "gateway");
  EXPECT_EQ(servers[1].password, "fixed password");

  // Time-limited: valid from the start of the call for as long as set.
  settings.fixed_turn_credentials.reset();
  settings.turn_secret = "north";
  servers = IceServersForCall(settings, 7, 1700000000);
  ASSERT_EQ(servers.size(), 2u);
  // 1700000000 plus the default 86400 seconds, then the call's number; turn_credentials_test.cc
  // expects the same password for this secret and username.
  EXPECT_EQ(servers[1].username, "1700086400:7");
  EXPECT_EQ(servers[1].password, "VQCzXkJeeVv1bb2tm0ObHTgjc42=");
}

}  // namespace
}  // namespace peergate
