/*
 * Checks endpoint parsing both ways: a good text survives the trip through parsing and formatting,
 * and bad texts fail with a message that names the faulty part.
 */
#include "tools/devicesim/ipv4_endpoint.h"

#include <gtest/gtest.h>

namespace peergate {
namespace {

TEST(ParseIpv4Endpoint, AcceptsDottedDecimalAndAPort) {
  Ipv4Endpoint e;
  std::string error;
  ASSERT_EQ(ParseIpv4Endpoint("127.0.0.2:5004", &e, &error), 0) << error;
  EXPECT_EQ(FormatIpv4Endpoint(e), "127.0.0.2:5004");
  EXPECT_EQ(ntohl(e.address.s_addr), 0x7f000002u);
  sockaddr_in sa = ToSockaddr(e);
  EXPECT_EQ(sa.sin_family, AF_INET);
  EXPECT_EQ(ntohs(sa.sin_port), 5004);
}

TEST(ParseIpv4Endpoint, RefusesWhatIsNotIpv4AndAPort) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"localhost:5004", "'localhost' is not an IPv4 address"},
      {"::1:5004", "'::1' is not an IPv4 address"},
      {"[::1]:5004", "is not an IPv4 address"},
      {"10.1.2:5004", "'10.1.2' is not an IPv4 address"},
      {"127.0.0.1", "is not IPV4:PORT"},
      {"127.0.0.1:", "'' is not a UDP port"},
      {"127.0.0.1:0", "'0' is not a UDP port"},
      {"127.0.0.1:65536", "'65536' is not a UDP port"},
      {"127.0.0.1:-5", "is not a UDP port"},
      {"127.0.0.1:50x", "'50x' is not a UDP port"},
      {"127.0.0.1: 50", "is not a UDP port"},
  };
  for (const auto& c : cases) {
    Ipv4Endpoint e;
    // A marker value: 7 appears in no row as a port, so finding it afterwards shows that the
    // failed parse did not write to the endpoint.
    e.port = 7;
    std::string error;
    EXPECT_EQ(ParseIpv4Endpoint(c.text, &e, &error), -1) << c.text;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.text << ": " << error;
    EXPECT_EQ(e.port, 7) << "changed on failure: " << c.text;
  }
}

}  // namespace
}  // namespace peergate
