#ifndef AUDIO_BRIDGE_TESTING_MANUAL_DEVICE_CLOCK_H_
#define AUDIO_BRIDGE_TESTING_MANUAL_DEVICE_CLOCK_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

#include "audio_bridge/device_clock.h"

namespace webrtc {

// A device clock that the test moves by hand, in microseconds. The device
// thread's waits block until the test sets a new time (or, for a wait on a
// descriptor, until that has something to read), so each pass can be
// watched on its own.
class ManualDeviceClock : public DeviceClock {
 public:
  explicit ManualDeviceClock(int64_t start_us) : now_us_(start_us) {}

  int64_t NowUs() override;
  bool WaitUntilUs(int64_t deadline_us, int descriptor) override;
  // The test's time has nothing to do with the kernel's: a datagram counts
  // as come when the device reads it.
  int64_t FromWallTime(const timespec& wall) override;

  // Waits until the device thread waits and returns how long, from the time
  // it began waiting, it asked to wait, or nothing if it did not wait within
  // `timeout`.
  std::optional<int64_t> WaitForSleep(std::chrono::milliseconds timeout);
  // Sets the time and wakes a waiting device thread.
  void AdvanceTo(int64_t now_us);
  // Until Hold, waits return at once, so that the device can be stopped.
  void Release();
  void Hold();
  int SleepCount() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int64_t now_us_;
  int sleep_count_ = 0;
  bool sleeping_ = false;
  int64_t requested_sleep_us_ = 0;
  bool released_ = false;
};

}  // namespace webrtc

#endif  // AUDIO_BRIDGE_TESTING_MANUAL_DEVICE_CLOCK_H_
