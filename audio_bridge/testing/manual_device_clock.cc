/*
 * Holds a device thread in its waits until a test moves the time. A wait announces itself through
 * sleeping_ and the condition variable; the test picks that up with WaitForSleep, then calls
 * AdvanceTo to let the thread go on. One mutex guards all the state, and both sides share the one
 * condition variable.
 */
#include "audio_bridge/testing/manual_device_clock.h"

#include <poll.h>

namespace webrtc {

int64_t ManualDeviceClock::NowUs() {
  std::lock_guard<std::mutex> lock(mutex_);
  return now_us_;
}

bool ManualDeviceClock::WaitUntilUs(int64_t deadline_us, int descriptor) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Released waits return before they are counted, so SleepCount leaves them out.
  if (released_) {
    return false;
  }
  const int64_t asleep_at_us = now_us_;
  ++sleep_count_;
  sleeping_ = true;
  requested_sleep_us_ = deadline_us - asleep_at_us;
  changed_.notify_all();
  bool readable = false;
  // Any change of time ends the wait, even one short of the deadline: asleep at 1000 until 11000,
  // AdvanceTo(5000) wakes it. Setting the same time again does not.
  auto woken = [&] { return released_ || now_us_ != asleep_at_us; };
  if (descriptor < 0) {
    changed_.wait(lock, woken);
  } else {
    // The descriptor is looked at every millisecond of real time.
    while (!woken() && !readable) {
      changed_.wait_for(lock, std::chrono::milliseconds(1), woken);
      pollfd wait = {descriptor, POLLIN, 0};
      // The poll has a zero timeout because the mutex is held here.
      readable = poll(&wait, 1, 0) > 0 && (wait.revents & POLLIN) != 0;
    }
  }
  sleeping_ = false;
  return readable;
}

int64_t ManualDeviceClock::FromWallTime(const timespec& /*wall*/) {
  return NowUs();
}

std::optional<int64_t> ManualDeviceClock::WaitForSleep(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!changed_.wait_for(lock, timeout, [&] { return sleeping_; })) {
    return std::nullopt;
  }
  return requested_sleep_us_;
}

void ManualDeviceClock::AdvanceTo(int64_t now_us) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    now_us_ = now_us;
    // The sleeper clears this itself once it runs; clearing it here keeps a
    // following WaitForSleep from seeing the old sleep.
    sleeping_ = false;
  }
  changed_.notify_all();
}

void ManualDeviceClock::Release() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
  }
  changed_.notify_all();
}

void ManualDeviceClock::Hold() {
  std::lock_guard<std::mutex> lock(mutex_);
  released_ = false;
}

int ManualDeviceClock::SleepCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sleep_count_;
}

}  // namespace webrtc
