#ifndef AUDIO_BRIDGE_LINK_RECEIVER_H_
#define AUDIO_BRIDGE_LINK_RECEIVER_H_

#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>

#include <cstdint>

#include "audio_bridge/bridge_counters.h"
#include "audio_bridge/device_clock.h"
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
// The kernel stamps each datagram as it arrives, so one read some time later
// still tells when it came: the device thread reads the link when its
// schedule wakes it, not at every datagram.
//
// Threads: Open and Close on the engine's worker while no device thread
// runs; the rest on the device thread in between.
class LinkReceiver {
 public:
  // Datagrams taken off the socket by one system call.
  static constexpr int kBatch = 8;

  // `port`'s low 16 bits are the audio port; `device_address` (network byte
  // order) is the only sender whose datagrams are taken. `clock` (the time
  // arrivals are given on) and `counters` must outlive this object.
  LinkReceiver(unsigned int port, in_addr device_address, DeviceClock& clock,
               BridgeCounters& counters);
  LinkReceiver(const LinkReceiver&) = delete;
  LinkReceiver& operator=(const LinkReceiver&) = delete;

  // Opens the socket and binds it to 0.0.0.0 : audio port, without address
  // reuse: while anything else holds the port, the call must not share it.
  // Returns 0, or -1 when the socket cannot be made (logged as an error) or
  // bound (logged at info); nothing is left open then.
  int Open();
  void Close();
  // What to wait on for the next datagram; -1 while closed.
  int descriptor() const { return socket_.descriptor(); }

  // The next of the device's frames that has arrived (device_link::
  // kCeltFrameBytes bytes, valid until the next call), and in `arrival_us`
  // when it came, on the clock's time; null once what had arrived is read
  // (the next call reads again). Never waits.
  const uint8_t* NextFrame(int64_t* arrival_us);

 private:
  // Reads up to kBatch datagrams; returns how many.
  int ReadBatch();

  const unsigned int port_;
  const in_addr device_address_;
  DeviceClock& clock_;
  BridgeCounters& counters_;
  LinkSocket socket_;
  // The last batch read, and the next of it to look at.
  int batch_read_ = 0;
  int batch_next_ = 0;
  // One read takes at most this much, so a longer datagram arrives cut short
  // and is dropped for its length.
  uint8_t payloads_[kBatch][device_link::kReceiveReadBytes] = {};
  sockaddr_in senders_[kBatch] = {};
  // Room for the arrival stamp of each.
  alignas(cmsghdr) uint8_t controls_[kBatch][CMSG_SPACE(sizeof(timespec))] = {};
  iovec buffers_[kBatch] = {};
  mmsghdr messages_[kBatch] = {};
};

}  // namespace webrtc

#endif  // AUDIO_BRIDGE_LINK_RECEIVER_H_
