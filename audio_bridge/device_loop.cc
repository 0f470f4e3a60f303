/*
 * Drives playout and capture from one thread in repeated passes; each pass asks both sides afresh
 * when they are next due, so the loop itself keeps no schedule, only the running flag.
 */
#include "audio_bridge/device_loop.h"

#include <algorithm>

#include "audio_bridge/device_thread.h"
#include "device_link/link_format.h"

namespace webrtc {

DeviceLoop::DeviceLoop(DeviceClock& clock, DevicePlayout& playout, DeviceCapture& capture)
    : clock_(clock), playout_(playout), capture_(capture) {}

DeviceLoop::~DeviceLoop() {
  Stop();
}

void DeviceLoop::Run() {
  if (running_.load() || !(playout_.Playing() || capture_.Recording())) {
    return;
  }
  running_.store(true);
  thread_ = SpawnDeviceThread(&PassFunc, this, kThreadName);
}

void DeviceLoop::Stop() {
  running_.store(false);
  // The current pass ends, and the next one sees the flag and ends the thread.
  if (!thread_.empty()) {
    thread_.Finalize();
  }
}

bool DeviceLoop::PassFunc(void* loop) {
  return static_cast<DeviceLoop*>(loop)->Pass();
}

bool DeviceLoop::Pass() {
  if (!running_.load()) {
    return false;
  }
  const bool playing = playout_.Playing();
  const bool recording = capture_.Recording();
  int64_t now_us = clock_.NowUs();
  if (playing && playout_.NextDueUs() <= now_us) {
    playout_.SendDue();
    // Pulling and encoding took time, so capture is judged against a fresh reading.
    now_us = clock_.NowUs();
  }
  // At most a period, so that a stop is seen.
  int64_t wake_us = now_us + device_link::kFramePeriodUs;
  bool on_datagram = false;
  if (recording) {
    capture_.Run(now_us);
    const DeviceCapture::Wake wake = capture_.NextWake(now_us);
    wake_us = std::min(wake_us, wake.at_us);
    on_datagram = wake.on_datagram;
    const int64_t tick_us = capture_.NextTickUs();
    if (playing && tick_us != INT64_MAX) {
      // With the tick at 1012 ms the grid is 1011 ms, and a frame due at 1010 ms moves to 1011 ms.
      playout_.AlignTo(tick_us - DeviceCapture::kTickLeadUs);
    }
  }
  // Read after AlignTo, so the wait follows the moved schedule.
  if (playing) {
    wake_us = std::min(wake_us, playout_.NextDueUs());
  }
  // An overdue playout frame skips the wait, so catching up takes one pass per frame.
  if (wake_us > now_us) {
    clock_.WaitUntilUs(wake_us, on_datagram ? capture_.descriptor() : -1);
  }
  return true;
}

}  // namespace webrtc
