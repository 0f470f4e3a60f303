#include "gateway/peer/media_thread_socket_server.h"

#include <sys/prctl.h>

#include "rtc_base/socket_address.h"

namespace peergate {
namespace {

// A socket of the media library's own kind, which keeps its local address
// from the first time it is asked for it after a bind or a connect. It still
// asks the kernel for each datagram's receive stamp (an ioctl): the jitter
// buffer takes that as the packet's arrival time, and the time it is read
// would add the thread's own wake-up latency to the network's jitter.
class LeanSocket : public rtc::SocketDispatcher {
 public:
  using rtc::SocketDispatcher::SocketDispatcher;

  rtc::SocketAddress GetLocalAddress() const override {
    if (local_address_.IsNil()) {
      local_address_ = rtc::SocketDispatcher::GetLocalAddress();
    }
    return local_address_;
  }
  int Bind(const rtc::SocketAddress& address) override {
    local_address_.Clear();
    return rtc::SocketDispatcher::Bind(address);
  }
  int Connect(const rtc::SocketAddress& address) override {
    local_address_.Clear();
    return rtc::SocketDispatcher::Connect(address);
  }
  int Close() override {
    local_address_.Clear();
    return rtc::SocketDispatcher::Close();
  }

 private:
  // An unbound socket's address has port 0; a bound one's never changes
  // until it is bound or connected again.
  mutable rtc::SocketAddress local_address_;
};

}  // namespace

rtc::Socket* MediaThreadSocketServer::CreateSocket(int family, int type) {
  auto* socket = new LeanSocket(this);
  if (socket->Create(family, type)) {
    return socket;
  }
  delete socket;
  return nullptr;
}

bool MediaThreadSocketServer::Wait(webrtc::TimeDelta max_wait_duration, bool process_io) {
  if (!waiter_set_.load(std::memory_order_relaxed)) {
    waiter_ = pthread_self();
    waiter_set_.store(true, std::memory_order_release);
    prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(kTimerSlackNs));
  }
  waiting_ = true;
  const bool waited = rtc::PhysicalSocketServer::Wait(max_wait_duration, process_io);
  waiting_ = false;
  return waited;
}

void MediaThreadSocketServer::WakeUp() {
  if (waiter_set_.load(std::memory_order_acquire) && pthread_equal(waiter_, pthread_self()) &&
      !waiting_) {
    return;
  }
  rtc::PhysicalSocketServer::WakeUp();
}

}  // namespace peergate
