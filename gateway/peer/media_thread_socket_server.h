#ifndef GATEWAY_PEER_MEDIA_THREAD_SOCKET_SERVER_H_
#define GATEWAY_PEER_MEDIA_THREAD_SOCKET_SERVER_H_

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "rtc_base/physical_socket_server.h"
#include "rtc_base/socket.h"

namespace peergate {

// The media library's socket server, as the network and worker thread uses
// it, with the system calls and wake-ups that a call's packets do not need
// left out:
//
// - A task the thread posts to itself while it runs a task does not write to
//   the wake-up pipe: the thread looks at its queues before it waits again.
//   The library posts so for every packet it sends (the send statistics,
//   the sent packet's report) and every time a periodic task runs again; a
//   write, a wait that returns at once and a read each time. A post from any
//   other thread, or from the thread while it waits (inside a socket's
//   event), still wakes it.
// - The thread's timer slack is kTimerSlackNs: the library's periodic tasks
//   (every 25 ms, its send controller and pacer queue; every 50 ms, its
//   receive-side controller; RTCP and ICE) wait for a wake-up that a packet
//   brings within that time instead of a wake-up of their own. None of them
//   has to be on time to the millisecond; packets are handled as they come.
// - Its sockets keep their local address once known (the library asks for
//   it with every packet it sends: one getsockname each). They still take
//   the kernel's receive stamp of each packet (an ioctl), which the jitter
//   buffer uses as the packet's arrival time.
//
// Threads: the media thread waits on it; any thread may wake it up.
class MediaThreadSocketServer : public rtc::PhysicalSocketServer {
 public:
  static constexpr int64_t kTimerSlackNs = 10'000'000;

  rtc::Socket* CreateSocket(int family, int type) override;
  bool Wait(webrtc::TimeDelta max_wait_duration, bool process_io) override;
  void WakeUp() override;

 private:
  // The thread that waits here, set at its first wait, and whether it is
  // inside a wait: both written and read on that thread only, but for
  // `waiter_set_`, which any waker reads before comparing.
  pthread_t waiter_ = {};
  std::atomic<bool> waiter_set_{false};
  bool waiting_ = false;
};

}  // namespace peergate

#endif  // GATEWAY_PEER_MEDIA_THREAD_SOCKET_SERVER_H_
