#ifndef AUDIO_BRIDGE_LINK_RECEIVER_H_
#define AUDIO_BRIDGE_LINK_RECEIVER_H_

#include <netinet/in.h>
#include <poll.h>

#include <cstdint>

#include "audio_bridge/bridge_counters.h"
#include "audio_bridge/link_socket.h"
#include "device_link/link_format.h"

namespace webrtc {

// The capture side's end of the device link: a socket bound to the audio port
// on every local address, and the check that picks the device's frames out
// of what arrives there. Only 48-byte datagrams from the device's address
// carry a frame; their source port and first 16 bytes are not examined.
// Anything else is dropped without a log line: the port is open to anyone,
// and a line per stray datagram would let them fill the log. Every datagram
// read, and every one dropped with its reason, is counted.
//
// Threads: Open and Close on the engine's worker while no capture thread
// runs; ReceiveFrame on the capture thread in between.
class LinkReceiver {
 public:
  // `port`'s low 16 bits are the audio port; `device_address` (network byte
  // order) is the only sender whose datagrams are taken. `counters` must
  // outlive this object.
  LinkReceiver(unsigned int port, in_addr device_address, BridgeCounters& counters);
  LinkReceiver(const LinkReceiver&) = delete;
  LinkReceiver& operator=(const LinkReceiver&) = delete;

  // Opens the socket and binds it to 0.0.0.0 : audio port, without address
  // reuse: while anything else holds the port, the call must not share it.
  // Returns 0, or -1 when the socket cannot be made (logged as an error) or
  // bound (logged at info); nothing is left open then.
  int Open();
  void Close();

  // Waits at most `wait_us` (0: not at all) for a datagram and reads one.
  // Returns the frame inside it (device_link::kCeltFrameBytes bytes, valid
  // until the next call) when it is one of the device's, else null: nothing
  // came, or what came is dropped. Microseconds, so that a wait for the
  // capture clock's next tick ends at the tick and not up to a millisecond
  // after it.
  const uint8_t* ReceiveFrame(int64_t wait_us);

 private:
  const unsigned int port_;
  const in_addr device_address_;
  BridgeCounters& counters_;
  LinkSocket socket_;
  // poll rather than select: select's fd_set cannot hold descriptors past
  // FD_SETSIZE, which a busy process can reach.
  pollfd wait_ = {};
  // One read takes at most this much, so a longer datagram arrives cut short
  // and is dropped for its length.
  uint8_t received_[device_link::kReceiveReadBytes] = {};
};

}  // namespace webrtc

#endif  // AUDIO_BRIDGE_LINK_RECEIVER_H_
