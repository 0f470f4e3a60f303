// The one epoll loop of a bare-call program: file descriptors with their
// handlers, a stop on SIGINT or SIGTERM (through a signalfd, so the loop
// needs no other wake-up), and an optional end after a number of seconds.
#ifndef BENCH_BARE_CALL_EVENT_LOOP_H_
#define BENCH_BARE_CALL_EVENT_LOOP_H_

#include <functional>
#include <memory>
#include <vector>

namespace bare_call {

class EventLoop {
 public:
  // Blocks SIGINT and SIGTERM for the process. Returns 0 and sets *loop, or
  // -1 with errno set.
  static int Create(std::unique_ptr<EventLoop>* loop);
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // Calls `handler` whenever `fd` is readable. Returns 0 or -1.
  int Watch(int fd, std::function<void()> handler);
  // Runs until a stop signal, or for `seconds` when above 0. Returns the
  // seconds it ran.
  double Run(double seconds);

 private:
  EventLoop(int epoll_fd, int signal_fd) : epoll_fd_(epoll_fd), signal_fd_(signal_fd) {}
  const int epoll_fd_;
  const int signal_fd_;
  std::vector<std::unique_ptr<std::function<void()>>> handlers_;
};

}  // namespace bare_call

#endif  // BENCH_BARE_CALL_EVENT_LOOP_H_
