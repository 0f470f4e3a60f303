#include "gateway/peer/calling_thread_task_queue.h"

#include <utility>

CallingThreadTaskQueue::CallingThreadTaskQueue(
    std::unique_ptr<webrtc::TaskQueueBase, webrtc::TaskQueueDeleter> backing)
    : backing_(std::move(backing)) {}

void CallingThreadTaskQueue::Delete() {
  std::deque<absl::AnyInvocable<void() &&>> dropped;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    deleted_ = true;
    stopped_running_.wait(lock, [this] { return !running_; });
    dropped.swap(pending_);
  }
  // Outside the lock: a dropped task's captures may post here as they go,
  // and such posts are dropped too.
  dropped.clear();
  // The backing queue's Delete waits for a task of it that is still on its
  // way out of RunPending, and drops its delayed tasks, which hold this.
  backing_.reset();
  delete this;
}

void CallingThreadTaskQueue::PostTask(absl::AnyInvocable<void() &&> task) {
  Enqueue(std::move(task), TaskQueueBase::Current() == nullptr);
}

void CallingThreadTaskQueue::PostDelayedTask(absl::AnyInvocable<void() &&> task,
                                             webrtc::TimeDelta delay) {
  backing_->PostDelayedTask(
      [this, task = std::move(task)]() mutable { Enqueue(std::move(task), true); }, delay);
}

void CallingThreadTaskQueue::PostDelayedHighPrecisionTask(absl::AnyInvocable<void() &&> task,
                                                          webrtc::TimeDelta delay) {
  backing_->PostDelayedHighPrecisionTask(
      [this, task = std::move(task)]() mutable { Enqueue(std::move(task), true); }, delay);
}

void CallingThreadTaskQueue::Enqueue(absl::AnyInvocable<void() &&> task, bool run_here) {
  std::unique_lock<std::mutex> lock(mutex_);
  // A task refused after Delete is destroyed on return, outside the lock.
  if (deleted_) return;
  pending_.push_back(std::move(task));
  if (running_) return;
  if (!run_here) {
    lock.unlock();
    backing_->PostTask([this] {
      std::unique_lock<std::mutex> lock(mutex_);
      if (running_) return;
      running_ = true;
      RunPending(lock);
    });
    return;
  }
  // Taken before the lock goes, so that a Delete from now on waits for this
  // thread.
  running_ = true;
  RunPending(lock);
}

void CallingThreadTaskQueue::RunPending(std::unique_lock<std::mutex>& lock) {
  while (!deleted_ && !pending_.empty()) {
    absl::AnyInvocable<void()&&> task = std::move(pending_.front());
    pending_.pop_front();
    lock.unlock();
    {
      CurrentTaskQueueSetter current(this);
      std::move(task)();
      // Its captures go while the queue is still current, as on a task
      // queue's own thread.
      task = nullptr;
    }
    lock.lock();
  }
  running_ = false;
  // Notified under the lock: once Delete sees running_ false it may free
  // this, so nothing may touch it after the caller's lock goes.
  stopped_running_.notify_all();
}
