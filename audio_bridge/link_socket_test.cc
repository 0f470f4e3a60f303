#include "audio_bridge/link_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>

#include <gtest/gtest.h>

namespace webrtc {
namespace {

// The configured port is carried whole and only its low 16 bits are the
// audio port.
TEST(LinkSocketAddressTest, KeepsTheLow16BitsOfThePort) {
  in_addr address = {};
  ASSERT_EQ(inet_pton(AF_INET, "192.0.2.20", &address), 1);
  for (unsigned int port : {5004u, 70000u}) {
    const sockaddr_in socket_address = LinkSocketAddress(port, address);
    EXPECT_EQ(socket_address.sin_family, AF_INET);
    EXPECT_EQ(ntohs(socket_address.sin_port), port & 0xFFFF) << port;
    EXPECT_EQ(socket_address.sin_addr.s_addr, address.s_addr);
  }
  EXPECT_EQ(ntohs(LinkSocketAddress(70000, address).sin_port), 4464);
}

// Opening again closes the socket held first (the system then hands out the
// same lowest free number), and closing twice is harmless.
TEST(LinkSocketTest, HoldsOneSocketAtATime) {
  LinkSocket socket;
  EXPECT_FALSE(socket.is_open());
  ASSERT_EQ(socket.Open(), 0);
  const int first = socket.descriptor();
  ASSERT_EQ(socket.Open(), 0);
  EXPECT_EQ(socket.descriptor(), first) << "the first socket was left open";
  socket.Close();
  EXPECT_FALSE(socket.is_open());
  EXPECT_EQ(fcntl(first, F_GETFD), -1);
  socket.Close();
  EXPECT_EQ(socket.descriptor(), -1);
}

}  // namespace
}  // namespace webrtc
