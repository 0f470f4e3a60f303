#ifndef AUDIO_BRIDGE_DEVICE_LOOP_H_
#define AUDIO_BRIDGE_DEVICE_LOOP_H_

#include <atomic>

#include "audio_bridge/device_capture.h"
#include "audio_bridge/device_clock.h"
#include "audio_bridge/device_playout.h"
#include "rtc_base/platform_thread.h"

namespace webrtc {

// The bridge device's one thread, at real-time priority while either side
// runs: each pass sends the playout side's frame when it is due, then runs
// the capture side, then waits, in one wait, for the earlier of what either
// side needs next (a time, or a datagram from the device).
//
// The playout schedule is moved once onto the capture side's grid, each
// time the capture clock (re)starts its schedule (DevicePlayout::AlignTo), so
// that frame n leaves on the same wake-up on which the capture side reads the
// link and delivers its tick (DeviceCapture::kTickLeadUs before the tick): a
// steady device costs one wake-up a frame for both directions, where two
// threads of their own woke once a frame each. The send goes first, so its
// time does not wait for the capture side's decode and encode.
//
// Threads: Run and Stop on the engine's worker, which starts and stops the
// sides only while the thread is stopped: the thread's start and its join
// hand the sides' state over.
class DeviceLoop {
 public:
  // Linux keeps 15 characters of a thread's name.
  static constexpr char kThreadName[] = "device_audio";
  static_assert(sizeof(kThreadName) <= 16);

  // `clock`, `playout` and `capture` must outlive this object.
  DeviceLoop(DeviceClock& clock, DevicePlayout& playout, DeviceCapture& capture);
  // Stops the thread: a running one would never end.
  ~DeviceLoop();
  DeviceLoop(const DeviceLoop&) = delete;
  DeviceLoop& operator=(const DeviceLoop&) = delete;

  // Starts the thread when a side is started and the thread is not running.
  void Run();
  // Ends the thread, if it runs, within one wait (at most a frame period).
  void Stop();

 private:
  static bool PassFunc(void* loop);
  bool Pass();

  DeviceClock& clock_;
  DevicePlayout& playout_;
  DeviceCapture& capture_;
  rtc::PlatformThread thread_;
  // Read by the thread at every pass.
  std::atomic<bool> running_{false};
};

}  // namespace webrtc

#endif  // AUDIO_BRIDGE_DEVICE_LOOP_H_
