#ifndef GATEWAY_PEER_ICE_TCP_GATE_H_
#define GATEWAY_PEER_ICE_TCP_GATE_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "api/units/time_delta.h"
#include "gateway/peer/ice_source_gate.h"
#include "rtc_base/async_packet_socket.h"

class GatedTcpListenSocket;
class IceTcpConnection;

// The connections to the call's ICE-TCP ports (its passive TCP
// candidates). Anyone may connect to such a port, and the library would
// keep every connection, each a descriptor and a buffer, and take checks
// from it that the UDP sockets' gate never sees. So a new connection is
// held here, away from the library, until its first packet: a valid check
// that the IceSourceGate admits (the remote candidate budget counts the
// TCP candidates learned from checks with the UDP ones) hands it on to the
// library; anything else first, or nothing within the check deadline,
// closes it.
//
// Bounds, for one call:
// - held: at most kMaxHeldPerSource connections from one address and
//   kMaxHeld in all; a new one beyond either closes the oldest of those it
//   counts with, so that a crowd of silent connections delays a browser's
//   by no more than it takes to open that many anew;
// - handed on and not yet closed by the library: at most kMaxHandedOn; a
//   connection beyond them is closed, however valid its check.
//
// One timer, for the oldest held connection, serves every deadline: what
// the gate keeps grows with the connections it holds, never with how fast
// new ones come.
//
// Network thread only (but `closed`); made shared (its tasks hold it
// weakly), it outlives the call's listen sockets and the connections it
// handed on (the factory and the session hold it).
class IceTcpGate : public std::enable_shared_from_this<IceTcpGate> {
 public:
  static constexpr size_t kMaxHeldPerSource = 4;
  static constexpr size_t kMaxHeld = 32;
  static constexpr size_t kMaxHandedOn = 16;
  static constexpr webrtc::TimeDelta kCheckDeadline = webrtc::TimeDelta::Seconds(5);

  IceTcpGate(std::shared_ptr<IceSourceGate> source_gate,
             webrtc::TimeDelta check_deadline = kCheckDeadline);
  ~IceTcpGate();

  IceTcpGate(const IceTcpGate&) = delete;
  IceTcpGate& operator=(const IceTcpGate&) = delete;

  // `socket` was accepted on `listener`'s port: held from now on.
  void Hold(GatedTcpListenSocket* listener, std::unique_ptr<rtc::AsyncPacketSocket> socket);
  // `listener` goes; so do the connections it accepted that are held.
  void ForgetListener(GatedTcpListenSocket* listener);

  // From a held connection: its first packet. The listener to hand it on
  // through, once it is no longer held, or none: then it is closed.
  GatedTcpListenSocket* OnFirstPacket(IceTcpConnection* connection, const char* data, size_t size);
  // From a held connection that its peer closed.
  void OnHeldClosed(IceTcpConnection* connection);
  // From a connection handed on, as it goes.
  void OnHandedOnGone();

  // Connections held now (closing ones not counted), and handed on.
  size_t held() const;
  size_t handed_on() const { return handed_on_; }
  // Connections the gate closed before it handed them on, so far. Any
  // thread.
  uint64_t closed() const { return closed_.load(std::memory_order_relaxed); }

 private:
  enum class Closing { kNoCheck, kNotACheck, kCrowded, kFull };
  struct Held {
    uint64_t id;
    GatedTcpListenSocket* listener;
    // As accepted: asked again, the socket of a peer that has gone would
    // not know it.
    rtc::SocketAddress source;
    // When it is closed unless it has sent its check (rtc::TimeMillis).
    int64_t deadline_ms;
    std::unique_ptr<IceTcpConnection> connection;
    bool closing = false;
  };

  std::deque<Held>::iterator Find(uint64_t id);
  // The held connections (not closing) from `source`'s address, or from
  // anywhere when `source` is nil: how many, and the oldest.
  size_t Count(const rtc::SocketAddress* source) const;
  std::deque<Held>::iterator Oldest(const rtc::SocketAddress* source);
  // Closes a held connection: at once, or, from inside its own socket's
  // callbacks, on a task.
  void Close(std::deque<Held>::iterator held, Closing why, bool from_its_callback);
  void EraseSoon(uint64_t id);
  // The timer, unless it runs already, for the oldest held connection's
  // deadline; and when it fires.
  void ArmTimer();
  void OnTimer();
  std::string Reason(Closing why) const;
  void WarnOfClosing(Closing why, const rtc::SocketAddress& source);

  const std::shared_ptr<IceSourceGate> source_gate_;
  const webrtc::TimeDelta check_deadline_;
  std::deque<Held> held_;
  uint64_t next_id_ = 0;
  bool timer_armed_ = false;
  size_t handed_on_ = 0;
  std::atomic<uint64_t> closed_{0};
  bool warned_ = false;
};

#endif  // GATEWAY_PEER_ICE_TCP_GATE_H_
