#ifndef AUDIO_BRIDGE_TESTING_UDP_TEST_SOCKET_H_
#define AUDIO_BRIDGE_TESTING_UDP_TEST_SOCKET_H_

#include <netinet/in.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace webrtc {

// Where the IP audio device is in the tests, and another host: loopback
// carries all of 127/8, so the second is a different sender to the bridge.
inline constexpr char kTestDeviceAddress[] = "127.0.0.1";
inline constexpr char kTestOtherAddress[] = "127.0.0.2";

// A real IPv4 UDP socket for tests: it plays the IP audio device's part on a
// loopback address.
class UdpTestSocket {
 public:
  // Binds `address` (dotted text) : `port`; a port of 0 lets the system pick.
  // ok() tells whether that worked.
  UdpTestSocket(const std::string& address, uint16_t port);
  ~UdpTestSocket();

  UdpTestSocket(const UdpTestSocket&) = delete;
  UdpTestSocket& operator=(const UdpTestSocket&) = delete;

  bool ok() const { return descriptor_ >= 0; }
  uint16_t port() const;

  bool SendTo(const std::string& address, uint16_t port, const std::vector<uint8_t>& payload) const;
  // The next datagram, or none within `timeout_ms`.
  std::optional<std::vector<uint8_t>> Receive(int timeout_ms) const;
  // Reads every datagram already queued and returns how many there were.
  int Drain() const;
  // When the kernel queued the next datagram, in nanoseconds of the wall
  // clock (so only differences mean anything), or none within `timeout_ms`.
  std::optional<int64_t> ReceiveArrivalNs(int timeout_ms) const;

  // A UDP port that nothing on this machine holds right now.
  static uint16_t FreePort();
  static in_addr Ipv4(const std::string& address);

 private:
  int descriptor_ = -1;
};

}  // namespace webrtc

#endif  // AUDIO_BRIDGE_TESTING_UDP_TEST_SOCKET_H_
