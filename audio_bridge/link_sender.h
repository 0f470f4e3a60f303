#ifndef AUDIO_BRIDGE_LINK_SENDER_H_
#define AUDIO_BRIDGE_LINK_SENDER_H_

#include <netinet/in.h>

#include <cstdint>

#include "audio_bridge/link_socket.h"
#include "device_link/link_format.h"

namespace webrtc {

// The playout side's end of the device link: one datagram, its head written
// once, whose frame the encoder fills in place before each send to the
// device's address and audio port.
//
// A failed send costs its frame. Failures come in bursts (no
// route, no buffer space, the device's host unreachable), so a burst is
// logged twice at warning: at its first failure, with the reason, and when a
// send works again (or the sender closes), with how many failed in a row.
//
// Threads: Open and Close on the engine's worker while no device thread
// runs; frame() and Send() on the device thread in between.
class LinkSender {
 public:
  // `port`'s low 16 bits are the audio port; `address` is the device's, in
  // network byte order.
  LinkSender(unsigned int port, in_addr address);
  LinkSender(const LinkSender&) = delete;
  LinkSender& operator=(const LinkSender&) = delete;

  // Opens the send socket and writes the datagram's head. The socket is left
  // unbound: the system picks the source port, so the audio port stays free
  // for the capture side. Returns 0, or -1 (logged as an error) when the
  // system gives no socket.
  int Open();
  // Reports a burst of failures still open, then closes the socket.
  void Close();

  // Where the next frame goes: device_link::kCeltFrameBytes bytes.
  uint8_t* frame() { return datagram_ + device_link::kCeltFrameOffset; }
  // Sends the datagram without blocking: a full socket buffer costs the
  // frame, never time. Returns whether it left.
  bool Send();

 private:
  void EndBurst();

  const sockaddr_in destination_;
  LinkSocket socket_;
  uint8_t datagram_[device_link::kDatagramBytes] = {};
  int64_t failures_in_burst_ = 0;
};

}  // namespace webrtc

#endif  // AUDIO_BRIDGE_LINK_SENDER_H_
