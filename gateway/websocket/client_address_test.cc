#include "gateway/websocket/client_address.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "gateway/websocket/pending_connections.h"

namespace peergate {
namespace {

TEST(ClientAddressTest, IsTheOneRememberedForTheDescriptor) {
  RememberClientAddress(100, "198.51.100.7");
  RememberClientAddress(101, "2001:db8::1");
  EXPECT_EQ(ClientAddressOfSocket(100), "198.51.100.7");
  EXPECT_EQ(ClientAddressOfSocket(101), "2001:db8::1");
  // A descriptor accepted again names its new client.
  RememberClientAddress(100, "203.0.113.9");
  EXPECT_EQ(ClientAddressOfSocket(100), "203.0.113.9");
  // None remembered, or none to look up: "?".
  RememberClientAddress(101, "");
  EXPECT_EQ(ClientAddressOfSocket(101), "?");
  EXPECT_EQ(ClientAddressOfSocket(102), "?");
  EXPECT_EQ(ClientAddressOfSocket(-1), "?");
  EXPECT_EQ(ClientAddress(nullptr), "?");
}

// The lines at a close are written when the client may have gone: the
// socket itself no longer knows its peer then, the accept's address stays.
TEST(ClientAddressTest, OutlivesTheClientsReset) {
  const int listener = socket(AF_INET6, SOCK_STREAM, 0);
  sockaddr_in6 address = {};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_any;
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const int client = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in loopback = {};
  loopback.sin_family = AF_INET;
  loopback.sin_port = address.sin6_port;
  loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&loopback), sizeof loopback), 0);
  sockaddr_storage peer = {};
  socklen_t peer_length = sizeof peer;
  const int accepted = accept(listener, reinterpret_cast<sockaddr*>(&peer), &peer_length);
  ASSERT_GE(accepted, 0);
  // As the gateway does at the accept: the server listens on IPv6, so an
  // IPv4 client comes as a mapped address, which SourceOf prints as IPv4.
  SourceKey source;
  std::string printed;
  ASSERT_TRUE(SourceOf(reinterpret_cast<sockaddr*>(&peer), peer_length, &source, &printed));
  RememberClientAddress(accepted, printed);

  const linger reset = {1, 0};
  ASSERT_EQ(setsockopt(client, SOL_SOCKET, SO_LINGER, &reset, sizeof reset), 0);
  close(client);
  char byte;
  EXPECT_LE(recv(accepted, &byte, 1, 0), 0);  // the reset has arrived
  sockaddr_storage gone = {};
  socklen_t gone_length = sizeof gone;
  EXPECT_NE(getpeername(accepted, reinterpret_cast<sockaddr*>(&gone), &gone_length), 0);
  EXPECT_EQ(ClientAddressOfSocket(accepted), "127.0.0.1");
  close(accepted);
  close(listener);
}

}  // namespace
}  // namespace peergate
