#ifndef GATEWAY_PEER_CALLING_THREAD_TASK_QUEUE_H_
#define GATEWAY_PEER_CALLING_THREAD_TASK_QUEUE_H_

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "absl/functional/any_invocable.h"
#include "api/task_queue/task_queue_base.h"
#include "api/units/time_delta.h"

// A serial task queue that runs a task posted from a thread of no task queue
// (the bridge's thread) on that thread, before PostTask returns,
// instead of waking a thread of its own for it: the voice engine posts every
// 10 ms frame's encode from the bridge's thread, and a wake-up costs more
// than the encode. Tasks posted from a task queue or a WebRTC thread, and
// delayed tasks when they are due, are run by a backing queue. Both take
// their tasks from one FIFO and only one of them runs tasks at a time, so
// the queue keeps a task queue's order and serial execution, and
// TaskQueueBase::Current() is this queue while a task runs.
//
// A thread that posts while another one is running tasks does not wait: its
// task is left for the thread already running them. A task posted from a
// running task therefore runs after it, never inside it, and the capture
// thread (which posts holding the engine's capture locks) never waits for
// this queue's tasks either.
class CallingThreadTaskQueue final : public webrtc::TaskQueueBase {
 public:
  explicit CallingThreadTaskQueue(
      std::unique_ptr<webrtc::TaskQueueBase, webrtc::TaskQueueDeleter> backing);

  void Delete() override;
  void PostTask(absl::AnyInvocable<void() &&> task) override;
  void PostDelayedTask(absl::AnyInvocable<void() &&> task, webrtc::TimeDelta delay) override;
  void PostDelayedHighPrecisionTask(absl::AnyInvocable<void() &&> task,
                                    webrtc::TimeDelta delay) override;

 private:
  ~CallingThreadTaskQueue() override = default;

  // Puts the task last in the FIFO and, unless a thread is running tasks
  // already, runs them here (run_here) or has the backing queue run them.
  void Enqueue(absl::AnyInvocable<void() &&> task, bool run_here);
  // Runs tasks until the FIFO is empty; the caller holds the lock and has
  // set running_.
  void RunPending(std::unique_lock<std::mutex>& lock);

  std::unique_ptr<webrtc::TaskQueueBase, webrtc::TaskQueueDeleter> backing_;
  std::mutex mutex_;
  // Signalled under mutex_ when running_ goes false, for Delete.
  std::condition_variable stopped_running_;
  std::deque<absl::AnyInvocable<void() &&>> pending_;  // guarded by mutex_
  bool running_ = false;                               // guarded by mutex_
  bool deleted_ = false;                               // guarded by mutex_
};

#endif  // GATEWAY_PEER_CALLING_THREAD_TASK_QUEUE_H_
