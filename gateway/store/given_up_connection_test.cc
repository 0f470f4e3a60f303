/*
 * Runs HostNamesSession on sample HOST values for local port 45678; the near misses drop a digit
 * at either end or add one, so only the full number after an address may match.
 */
#include "gateway/store/given_up_connection.h"

#include <gtest/gtest.h>

namespace peergate {
namespace {

TEST(GivenUpConnectionTest, OnlyTheSessionsOwnPortNamesIt) {
  const ServerSession session{17, 45678};
  const struct {
    const char* host;
    bool names_it;
  } cases[] = {
      {"198.18.0.2:45678", true},
      {"[2001:db8::2]:45678", true},
      {"gateway.example:45678", true},  // the server resolves names
      {"198.18.0.2:5678", false},
      {"198.18.0.2:456789", false},
      {"198.18.0.2:4567", false},
      {":45678", false},
      {"localhost", false},  // a local socket: no port
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HostNamesSession(c.host, session), c.names_it) << c.host;
  }
}

}  // namespace
}  // namespace peergate
