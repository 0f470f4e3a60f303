/*
 * Multiplexes readable descriptors and two termination signals over one level-triggered epoll
 * instance. Create registers the signalfd with a null pointer as its tag, Watch registers further
 * descriptors with a pointer to their stored handler, and Run tells the two apart by that tag.
 * Handlers run on the thread that called Run, so a slow one delays the others and the end of the
 * run.
 */
#include "bench/bare_call/event_loop.h"

#include <signal.h>
#include <sys/epoll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace bare_call {

int EventLoop::Create(std::unique_ptr<EventLoop>* loop) {
  if (loop == nullptr) {
    return -1;
  }
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  // A signalfd reports only signals that are blocked; unblocked, their default action would end
  // the process before Run could return.
  if (sigprocmask(SIG_BLOCK, &stops, nullptr) != 0) {
    return -1;
  }
  const int signal_fd = signalfd(-1, &stops, SFD_CLOEXEC);
  const int epoll_fd = epoll_create1(EPOLL_CLOEXEC);
  epoll_event event = {};
  event.events = EPOLLIN;
  event.data.ptr = nullptr;
  if (signal_fd < 0 || epoll_fd < 0 || epoll_ctl(epoll_fd, EPOLL_CTL_ADD, signal_fd, &event) != 0) {
    if (signal_fd >= 0) close(signal_fd);
    if (epoll_fd >= 0) close(epoll_fd);
    return -1;
  }
  loop->reset(new EventLoop(epoll_fd, signal_fd));
  return 0;
}

EventLoop::~EventLoop() {
  close(epoll_fd_);
  close(signal_fd_);
}

int EventLoop::Watch(int fd, std::function<void()> handler) {
  if (fd < 0 || !handler) {
    return -1;
  }
  // epoll keeps the raw address of the handler, so the function lives in its own heap object and
  // stays put when the vector grows.
  handlers_.push_back(std::make_unique<std::function<void()>>(std::move(handler)));
  epoll_event event = {};
  event.events = EPOLLIN;
  event.data.ptr = handlers_.back().get();
  return epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &event);
}

double EventLoop::Run(double seconds) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  const Clock::time_point end =
      start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  epoll_event events[64];
  for (;;) {
    int timeout_ms = -1;
    if (seconds > 0) {
      // Rounding up turns 0.4 ms left into a wait of 1 ms; rounding down would give a timeout of 0
      // and spin until the end.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
      if (left.count() <= 0) {
        break;
      }
      timeout_ms = static_cast<int>(left.count());
    }
    const int ready = epoll_wait(epoll_fd_, events, 64, timeout_ms);
    if (ready < 0 && errno != EINTR) {
      break;
    }
    bool stop = false;
    // After EINTR ready is -1, so nothing is dispatched and the time left is computed anew. A stop
    // takes effect once the whole batch has been handled.
    for (int i = 0; i < ready; ++i) {
      if (events[i].data.ptr == nullptr) {
        stop = true;
      } else {
        (*static_cast<std::function<void()>*>(events[i].data.ptr))();
      }
    }
    if (stop) {
      break;
    }
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace bare_call
