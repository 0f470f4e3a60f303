#ifndef AUDIO_BRIDGE_DEVICE_CAPTURE_H_
#define AUDIO_BRIDGE_DEVICE_CAPTURE_H_

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "audio_bridge/capture_clock.h"
#include "audio_bridge/capture_counters.h"
#include "audio_bridge/device_clock.h"
#include "audio_bridge/engine_audio_buffer.h"
#include "audio_bridge/link_frame_decoder.h"
#include "audio_bridge/link_receiver.h"
#include "device_link/link_format.h"
#include "rtc_base/platform_thread.h"

namespace webrtc {

// The bridge device's capture side: a capture thread that takes each frame
// the IP audio device sends (receive) into the capture clock's queue, and
// hands the engine one decoded 10 ms frame of microphone input every 10 ms
// on the clock's schedule (delivery), concealing what did not come.
//
// Threads: Start and Stop run on the engine's worker; the capture thread
// runs from Start to Stop. The receiver, the decoder and the clock are the
// capture thread's while it runs and the worker's otherwise: Start sets them
// up before the thread exists and Stop releases them after it has ended.
// counters() may be read on any thread.
class DeviceCapture {
 public:
  // Linux keeps 15 characters of a thread's name; this one must not merge
  // with the play thread's in top or /proc.
  static constexpr char kThreadName[] = "device_capture";
  static_assert(sizeof(kThreadName) <= 16);

  // `port`, `device_address` and `counters` as for LinkReceiver; `counters`
  // also gets the capture clock's counters as they move. `clock`, `engine`
  // and `counters` must outlive this object.
  DeviceCapture(unsigned int port, in_addr device_address, DeviceClock& clock,
                EngineAudioBuffer& engine, BridgeCounters& counters);
  // Stops a capture still running: the thread object joins when destroyed,
  // and the thread would never end.
  ~DeviceCapture();
  DeviceCapture(const DeviceCapture&) = delete;
  DeviceCapture& operator=(const DeviceCapture&) = delete;

  // 0 when capture runs (also when it already did; a second thread would
  // never be joined), -1 when nothing is attached to deliver to or the audio
  // port cannot be opened; nothing is started then. Without InitRecording
  // the engine has no recording format: capture runs without a decoder and
  // delivers nothing.
  int32_t Start();
  // Always 0; also when capture never ran. Logs the call's counters when
  // capture ran with a decoder.
  int32_t Stop();
  bool Recording() const { return recording_.load(); }

  // What the capture side did since the last Start.
  CaptureCounters counters() const { return capture_clock_.counters(); }

 private:
  // The capture thread's body: run again and again until it returns false.
  static bool RecThreadFunc(void* capture);
  // One wait, ended by a datagram or by the next tick, whichever comes
  // first, and at most 10 ms so that a stop is noticed promptly; then the
  // datagram goes into the queue, and the tick's frame goes to the engine
  // when the tick is due, or close and has a frame: a steady device's frame
  // is delivered on the wake-up that it brings.
  bool RecThreadProcess();

  DeviceClock& clock_;
  EngineAudioBuffer& engine_;
  BridgeCounters& counters_;
  LinkReceiver receiver_;
  std::unique_ptr<LinkFrameDecoder> decoder_;
  CaptureClock capture_clock_;
  int16_t mono_frame_[device_link::kFrameSamples] = {};
  rtc::PlatformThread capture_thread_;
  // Read by the capture thread at every pass.
  std::atomic<bool> recording_{false};
};

}  // namespace webrtc

#endif  // AUDIO_BRIDGE_DEVICE_CAPTURE_H_
