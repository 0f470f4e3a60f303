#ifndef AUDIO_BRIDGE_TESTING_PRIVATE_NETWORK_H_
#define AUDIO_BRIDGE_TESTING_PRIVATE_NETWORK_H_

namespace webrtc {

// Moves the calling thread into a network namespace of its own, with the
// loopback interface up, and moves it back when destroyed. In it the test
// can make an address appear and disappear, so that sends to it fail for
// real (no route) and work again. Threads started meanwhile stay in the
// private namespace; sockets stay in the one they were made in.
// Needs CAP_SYS_ADMIN: ok() is false without it.
class PrivateNetwork {
 public:
  // An address of the test range, on this host while present.
  static constexpr char kDeviceAddress[] = "198.18.0.1";

  PrivateNetwork();
  ~PrivateNetwork();
  PrivateNetwork(const PrivateNetwork&) = delete;
  PrivateNetwork& operator=(const PrivateNetwork&) = delete;

  bool ok() const { return entered_; }
  // Adds kDeviceAddress to the loopback interface or removes it again;
  // returns whether that worked. It starts absent.
  bool SetDeviceAddressPresent(bool present);

 private:
  int original_namespace_ = -1;
  bool entered_ = false;
};

}  // namespace webrtc

#endif  // AUDIO_BRIDGE_TESTING_PRIVATE_NETWORK_H_
