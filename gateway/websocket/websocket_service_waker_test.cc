#include "gateway/websocket/websocket_service_waker.h"

#include <gtest/gtest.h>
#include <libwebsockets.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "rtc_base/thread.h"
#include "rtc_base/time_utils.h"

namespace {

int IgnoreEvents(lws*, lws_callback_reasons, void*, void*, size_t) {
  return 0;
}

lws_protocols protocols[] = {
    {"", IgnoreEvents, 0, 0, 0, nullptr, 0},
    {nullptr, nullptr, 0, 0, 0, nullptr, 0},
};

// Without a wake-up the service sleeps until this deadline (it ignores its
// own time-out), so a wait that ends long before it was ended by the post.
constexpr int64_t kDeadlineMs = 10000;

void OnDeadline(lws_sorted_usec_list_t*) {}

// A websocket context that listens on nothing, with the main thread made the
// media library's thread over the waker, as the process does.
class WebsocketServiceWakerTest : public ::testing::Test {
 protected:
  WebsocketServiceWakerTest() {
    lws_set_log_level(0, nullptr);
    lws_context_creation_info info;
    std::memset(&info, 0, sizeof info);
    info.port = CONTEXT_PORT_NO_LISTEN;
    info.protocols = protocols;
    info.gid = -1;
    info.uid = -1;
    context_ = lws_create_context(&info);
    waker_.emplace(context_);
    main_thread_.emplace(&*waker_);
    std::memset(&deadline_, 0, sizeof deadline_);
    lws_sul_schedule(context_, 0, &deadline_, OnDeadline, kDeadlineMs * LWS_US_PER_MS);
  }

  ~WebsocketServiceWakerTest() override {
    main_thread_.reset();
    if (context_ != nullptr) DestroyContext();
  }

  void DestroyContext() {
    waker_->Detach();
    lws_context_destroy(context_);
    context_ = nullptr;
  }

  // Posts a task to the main thread from another thread once the main
  // thread is (most likely) asleep in the service.
  std::thread PostLater(std::atomic<bool>* ran) {
    rtc::Thread* target = &*main_thread_;
    return std::thread([target, ran] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      target->PostTask([ran] { *ran = true; });
    });
  }

  lws_context* context_ = nullptr;
  lws_sorted_usec_list_t deadline_;
  std::optional<WebsocketServiceWaker> waker_;
  std::optional<rtc::AutoSocketServerThread> main_thread_;
};

TEST_F(WebsocketServiceWakerTest, PostFromAnotherThreadEndsTheServiceWait) {
  ASSERT_NE(context_, nullptr);
  std::atomic<bool> ran{false};
  const int64_t start_ms = rtc::TimeMillis();
  std::thread poster = PostLater(&ran);
  // The loop's turn; the first waits may end on the service's own start-up
  // events.
  while (!ran) {
    lws_service(context_, 0);
    main_thread_->ProcessMessages(0);
  }
  poster.join();
  EXPECT_LT(rtc::TimeMillis() - start_ms, kDeadlineMs / 2);
}

TEST_F(WebsocketServiceWakerTest, PostsAfterDetachReachOnlyTheMessageQueue) {
  ASSERT_NE(context_, nullptr);
  DestroyContext();
  std::atomic<bool> ran{false};
  std::thread poster = PostLater(&ran);
  poster.join();
  // The destroyed context was not touched, and the message still runs.
  main_thread_->ProcessMessages(0);
  EXPECT_TRUE(ran);
}

TEST(WebsocketServiceDeadlineTest, EarlierOfTheNextMessageAndTheRefresh) {
  struct Case {
    const char* name;
    int message_delay_ms;
    int64_t refresh_in_ms;
    int64_t deadline_ms;
  };
  const Case cases[] = {
      {"no delayed message", rtc::Thread::kForever, 5001, 5001},
      {"a message before the refresh, a millisecond after it is due", 30, 5001, 31},
      {"the refresh first", 6000, 5001, 5001},
      {"a message due now", 0, 5001, 0},
      {"the refresh due now", 30, 0, 0},
      {"the refresh overdue", rtc::Thread::kForever, -3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WebsocketServiceWaker::DeadlineMs(c.message_delay_ms, c.refresh_in_ms),
              c.deadline_ms);
  }
}

// What is due now is served without a sleep: a deadline armed at "now" would
// be spent before the service polls, and the poll would sleep on to the
// fixture's far deadline.
TEST_F(WebsocketServiceWakerTest, WhatIsDueNowIsServedWithoutSleeping) {
  ASSERT_NE(context_, nullptr);
  EXPECT_EQ(waker_->ArmDeadline(0, 5000), -1);
  EXPECT_EQ(waker_->ArmDeadline(rtc::Thread::kForever, 0), -1);
  const int64_t start_ms = rtc::TimeMillis();
  lws_service(context_, waker_->ArmDeadline(rtc::Thread::kForever, 0));
  EXPECT_LT(rtc::TimeMillis() - start_ms, kDeadlineMs / 2);
}

TEST_F(WebsocketServiceWakerTest, ArmedDeadlineEndsTheServiceWait) {
  ASSERT_NE(context_, nullptr);
  constexpr int64_t kRefreshInMs = 50;
  const int64_t start_ms = rtc::TimeMillis();
  const int64_t due_ms = start_ms + kRefreshInMs;
  // The loop's turns until the refresh is due; the first waits may end on
  // the service's own start-up events.
  while (rtc::TimeMillis() < due_ms) {
    lws_service(context_, waker_->ArmDeadline(rtc::Thread::kForever, due_ms - rtc::TimeMillis()));
  }
  EXPECT_LT(rtc::TimeMillis() - start_ms, kDeadlineMs / 2);
}

}  // namespace
