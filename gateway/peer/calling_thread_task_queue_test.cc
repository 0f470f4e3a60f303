#include "gateway/peer/calling_thread_task_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "api/task_queue/default_task_queue_factory.h"
#include "api/units/time_delta.h"
#include "gateway/peer/capture_thread_encoder_task_queue_factory.h"
#include "rtc_base/event.h"

namespace {

using Queue = std::unique_ptr<webrtc::TaskQueueBase, webrtc::TaskQueueDeleter>;

constexpr webrtc::TimeDelta kWait = webrtc::TimeDelta::Seconds(5);

// The queues as the process makes them: the encoder's over the library's
// default ones, and a task queue of the library to post from, as the worker
// does.
class CallingThreadTaskQueueTest : public ::testing::Test {
 protected:
  CallingThreadTaskQueueTest()
      : factory_(webrtc::CreateDefaultTaskQueueFactory()),
        encoder_(Create("AudioEncoder")),
        poster_(Create("poster")) {}

  Queue Create(absl::string_view name) {
    return factory_.CreateTaskQueue(name, webrtc::TaskQueueFactory::Priority::NORMAL);
  }

  // Posts to the encoder queue from the library's task queue and returns
  // once the post is done.
  void PostFromTaskQueue(absl::AnyInvocable<void() &&> task) {
    rtc::Event posted;
    poster_->PostTask([&] {
      encoder_->PostTask(std::move(task));
      posted.Set();
    });
    ASSERT_TRUE(posted.Wait(kWait));
  }

  CaptureThreadEncoderTaskQueueFactory factory_;
  Queue encoder_;
  Queue poster_;
};

TEST_F(CallingThreadTaskQueueTest, PlainThreadRunsItsTaskAtOnceAndTaskPostsAfterIt) {
  ASSERT_EQ(webrtc::TaskQueueBase::Current(), nullptr);
  std::vector<std::string> ran;
  encoder_->PostTask([&] {
    EXPECT_TRUE(encoder_->IsCurrent());
    encoder_->PostTask([&] {
      EXPECT_TRUE(encoder_->IsCurrent());
      ran.push_back("inner");
    });
    ran.push_back("outer");
  });
  // Ran here, before PostTask returned, the inner task after the outer one.
  EXPECT_EQ(ran, (std::vector<std::string>{"outer", "inner"}));
  EXPECT_EQ(webrtc::TaskQueueBase::Current(), nullptr);
}

TEST_F(CallingThreadTaskQueueTest, OtherQueuesRunOnTheirOwnThread) {
  Queue other = Create("rtc-low-prio");
  rtc::Event ran;
  std::thread::id runner;
  other->PostTask([&] {
    runner = std::this_thread::get_id();
    ran.Set();
  });
  ASSERT_TRUE(ran.Wait(kWait));
  EXPECT_NE(runner, std::this_thread::get_id());
}

// Tasks from a plain thread and from a task queue, each post numbered under
// one lock: they run in the order of the numbers, one at a time.
TEST_F(CallingThreadTaskQueueTest, KeepsOneOrderAcrossThreadsAndRunsOneTaskAtATime) {
  constexpr int kPerPoster = 2000;
  std::mutex post_order;
  int next_ticket = 0;  // guarded by post_order
  std::vector<int> ran;
  std::atomic<int> running{0};
  bool overlapped = false;
  bool not_current = false;
  rtc::Event all_ran;
  auto make_task = [&](int ticket) {
    return [&, ticket] {
      overlapped |= running.fetch_add(1) != 0;
      not_current |= !encoder_->IsCurrent();
      ran.push_back(ticket);
      running.fetch_sub(1);
      if (ticket == 2 * kPerPoster - 1) all_ran.Set();
    };
  };
  auto post_numbered = [&] {
    std::lock_guard<std::mutex> lock(post_order);
    encoder_->PostTask(make_task(next_ticket++));
  };
  rtc::Event queue_done;
  poster_->PostTask([&] {
    for (int i = 0; i < kPerPoster; ++i) post_numbered();
    queue_done.Set();
  });
  std::thread plain([&] {
    for (int i = 0; i < kPerPoster; ++i) post_numbered();
  });
  plain.join();
  ASSERT_TRUE(queue_done.Wait(kWait));
  ASSERT_TRUE(all_ran.Wait(kWait));
  EXPECT_FALSE(overlapped);
  EXPECT_FALSE(not_current);
  ASSERT_EQ(ran.size(), 2u * kPerPoster);
  for (int i = 0; i < 2 * kPerPoster; ++i) {
    ASSERT_EQ(ran[i], i);
  }
}

TEST_F(CallingThreadTaskQueueTest, DelayedTaskRunsOnTheQueueWhenDue) {
  std::vector<std::string> ran;
  rtc::Event delayed_ran;
  encoder_->PostDelayedHighPrecisionTask(
      [&] {
        EXPECT_TRUE(encoder_->IsCurrent());
        ran.push_back("delayed");
        delayed_ran.Set();
      },
      webrtc::TimeDelta::Millis(30));
  encoder_->PostTask([&] { ran.push_back("now"); });
  ASSERT_TRUE(delayed_ran.Wait(kWait));
  EXPECT_EQ(ran, (std::vector<std::string>{"now", "delayed"}));
}

// A plain thread posting while the backing queue runs a task leaves its
// task behind it instead of waiting; Delete waits for the running task and
// drops those.
TEST_F(CallingThreadTaskQueueTest, DeleteWaitsForTheRunningTaskAndDropsThePendingOnes) {
  rtc::Event started;
  rtc::Event release;
  std::atomic<bool> finished{false};
  PostFromTaskQueue([&] {
    started.Set();
    release.Wait(kWait);
    finished = true;
  });
  ASSERT_TRUE(started.Wait(kWait));
  auto captured = std::make_shared<int>(0);
  std::atomic<int> pending_ran{0};
  for (int i = 0; i < 2; ++i) {
    encoder_->PostTask([&pending_ran, captured] { ++pending_ran; });
  }
  EXPECT_EQ(captured.use_count(), 3);

  std::atomic<bool> deleted{false};
  std::thread deleter([&] {
    encoder_.reset();
    deleted = true;
  });
  // Still waiting while the task runs.
  EXPECT_FALSE(rtc::Event().Wait(webrtc::TimeDelta::Millis(50)));
  EXPECT_FALSE(deleted);
  release.Set();
  deleter.join();
  EXPECT_TRUE(finished);
  EXPECT_EQ(pending_ran, 0);
  EXPECT_EQ(captured.use_count(), 1);
}

}  // namespace
