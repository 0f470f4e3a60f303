/*
 * Keeps accepted connections in a queue, in order of arrival, until a first packet, a close by the
 * peer, crowding, the deadline or the loss of their listener takes them out. Hold adds an entry
 * and arms the timer; OnFirstPacket either releases the connection to the library or has Close
 * drop it. An entry marked closing stays queued until its task erases it, but the limits and the
 * timer no longer see it. That delay exists because a connection must not be destroyed inside its
 * own callback.
 */
#include "gateway/peer/ice_tcp_gate.h"

#include <algorithm>
#include <string>
#include <utility>

#include "api/task_queue/task_queue_base.h"
#include "gateway/logging/log_lines.h"
#include "gateway/logging/peer_text.h"
#include "gateway/peer/gated_tcp_listen_socket.h"
#include "gateway/peer/ice_tcp_connection.h"
#include "rtc_base/logging.h"
#include "rtc_base/time_utils.h"

IceTcpGate::IceTcpGate(std::shared_ptr<IceSourceGate> source_gate, webrtc::TimeDelta check_deadline)
    : source_gate_(std::move(source_gate)), check_deadline_(check_deadline) {}

IceTcpGate::~IceTcpGate() = default;

std::deque<IceTcpGate::Held>::iterator IceTcpGate::Find(uint64_t id) {
  return std::find_if(held_.begin(), held_.end(), [id](const Held& held) { return held.id == id; });
}

namespace {

bool Counts(const rtc::SocketAddress& held_source, bool closing, const rtc::SocketAddress* source) {
  return !closing && (source == nullptr || held_source.ipaddr() == source->ipaddr());
}

}  // namespace

size_t IceTcpGate::Count(const rtc::SocketAddress* source) const {
  return std::count_if(held_.begin(), held_.end(), [source](const Held& held) {
    return Counts(held.source, held.closing, source);
  });
}

std::deque<IceTcpGate::Held>::iterator IceTcpGate::Oldest(const rtc::SocketAddress* source) {
  // Hold appends at the back, so the first match is the oldest; end() means that none matches.
  return std::find_if(held_.begin(), held_.end(), [source](const Held& held) {
    return Counts(held.source, held.closing, source);
  });
}

size_t IceTcpGate::held() const {
  return Count(nullptr);
}

void IceTcpGate::Hold(GatedTcpListenSocket* listener,
                      std::unique_ptr<rtc::AsyncPacketSocket> socket) {
  const rtc::SocketAddress source = socket->GetRemoteAddress();
  // One closing is enough for both limits. With 32 held, 4 of them from this address, dropping
  // that address's oldest leaves 31, and the new connection makes 32 again, so the total needs no
  // second check.
  if (Count(&source) >= kMaxHeldPerSource) {
    Close(Oldest(&source), Closing::kCrowded, false);
  } else if (held() >= kMaxHeld) {
    Close(Oldest(nullptr), Closing::kCrowded, false);
  }
  const uint64_t id = next_id_++;
  held_.push_back({id, listener, source, rtc::TimeMillis() + check_deadline_.ms(),
                   std::make_unique<IceTcpConnection>(std::move(socket), this, id)});
  ArmTimer();
}

void IceTcpGate::ArmTimer() {
  const auto oldest = Oldest(nullptr);
  // Every entry gets the same delay, so a newer one is never due before the armed timer. If the
  // entry it was armed for has left meanwhile, the timer fires early, closes nothing that is not
  // due, and is armed again for the next.
  if (timer_armed_ || oldest == held_.end()) return;
  timer_armed_ = true;
  webrtc::TaskQueueBase::Current()->PostDelayedTask(
      [gate = weak_from_this()] {
        if (const std::shared_ptr<IceTcpGate> alive = gate.lock()) alive->OnTimer();
      },
      webrtc::TimeDelta::Millis(std::max<int64_t>(0, oldest->deadline_ms - rtc::TimeMillis())));
}

void IceTcpGate::OnTimer() {
  timer_armed_ = false;
  const int64_t now_ms = rtc::TimeMillis();
  // Held in the order they came, so the oldest deadline comes first.
  for (auto oldest = Oldest(nullptr); oldest != held_.end() && oldest->deadline_ms <= now_ms;
       oldest = Oldest(nullptr)) {
    // Close erases from the deque, which invalidates iterators; the loop therefore searches afresh
    // each time.
    Close(oldest, Closing::kNoCheck, false);
  }
  ArmTimer();
}

void IceTcpGate::ForgetListener(GatedTcpListenSocket* listener) {
  // Destroys the connections at once, closing ones included, without counting them as closed. An
  // erase task still pending for one of them finds no such id and does nothing.
  held_.erase(std::remove_if(held_.begin(), held_.end(),
                             [listener](const Held& held) { return held.listener == listener; }),
              held_.end());
}

GatedTcpListenSocket* IceTcpGate::OnFirstPacket(IceTcpConnection* connection, const char* data,
                                                size_t size) {
  const auto held = Find(connection->id());
  if (held == held_.end() || held->closing) return nullptr;
  if (!source_gate_->AdmitsTcpConnection(held->source, data, size)) {
    Close(held, Closing::kNotACheck, true);
    return nullptr;
  }
  // Checked after the source gate has admitted the packet: with 16 handed on, a seventeenth valid
  // check is still closed.
  if (handed_on_ >= kMaxHandedOn) {
    Close(held, Closing::kFull, true);
    return nullptr;
  }
  // Copied out because erasing the entry below destroys it; the connection is released first so
  // that it survives the erase.
  GatedTcpListenSocket* const listener = held->listener;
  // From here the library's: it deletes the connection.
  [[maybe_unused]] IceTcpConnection* const released = held->connection.release();
  held_.erase(held);
  ++handed_on_;
  return listener;
}

void IceTcpGate::OnHeldClosed(IceTcpConnection* connection) {
  const auto held = Find(connection->id());
  if (held == held_.end() || held->closing) return;
  // Its peer gave up: nothing the gate counts or warns of.
  held->closing = true;
  EraseSoon(held->id);
}

void IceTcpGate::OnHandedOnGone() {
  // Pairs with the increment in OnFirstPacket: a connection enters the handed-on stage only after
  // that call returned a listener, and its destructor reports only in that stage.
  --handed_on_;
}

void IceTcpGate::Close(std::deque<Held>::iterator held, Closing why, bool from_its_callback) {
  closed_.fetch_add(1, std::memory_order_relaxed);
  // Must come before the erase, since the source belongs to the entry.
  WarnOfClosing(why, held->source);
  if (!from_its_callback) {
    held_.erase(held);
    return;
  }
  // Its socket is still reading the packet that closes it.
  held->closing = true;
  EraseSoon(held->id);
}

void IceTcpGate::EraseSoon(uint64_t id) {
  // Carries the id, not the iterator, because the queue may change before the task runs.
  webrtc::TaskQueueBase::Current()->PostTask([gate = weak_from_this(), id] {
    const std::shared_ptr<IceTcpGate> alive = gate.lock();
    if (alive == nullptr) return;
    const auto held = alive->Find(id);
    if (held != alive->held_.end()) alive->held_.erase(held);
  });
}

std::string IceTcpGate::Reason(Closing why) const {
  switch (why) {
    case Closing::kNoCheck:
      return peergate::kIceTcpNoCheck + std::to_string(check_deadline_.ms()) +
             peergate::kIceTcpMilliseconds;
    case Closing::kNotACheck:
      return peergate::kIceTcpNotACheck;
    case Closing::kCrowded:
      return peergate::kIceTcpCrowded + std::to_string(kMaxHeldPerSource) +
             peergate::kIceTcpCrowdedPerSource + std::to_string(kMaxHeld) +
             peergate::kIceTcpCrowdedInAll;
    case Closing::kFull:
      break;
  }
  return peergate::kIceTcpFull + std::to_string(kMaxHandedOn);
}

void IceTcpGate::WarnOfClosing(Closing why, const rtc::SocketAddress& source) {
  if (warned_) return;
  warned_ = true;
  RTC_LOG(LS_WARNING) << peergate::kIceTcpClosed << peergate::PeerText(source.ToString())
                      << peergate::kIceTcpClosedBecause << Reason(why)
                      << peergate::kIceTcpClosingsCounted;
}
