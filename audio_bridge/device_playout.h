#ifndef AUDIO_BRIDGE_DEVICE_PLAYOUT_H_
#define AUDIO_BRIDGE_DEVICE_PLAYOUT_H_

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "audio_bridge/bridge_counters.h"
#include "audio_bridge/device_clock.h"
#include "audio_bridge/engine_audio_buffer.h"
#include "audio_bridge/link_sender.h"
#include "device_link/frame_encoder.h"
#include "device_link/link_format.h"
#include "rtc_base/platform_thread.h"

namespace webrtc {

// The bridge device's playout side: a play thread that, every 10 ms on an
// absolute schedule, pulls what the media engine plays out (the browser's
// voice, mono), encodes it into one frame and sends it to the IP audio
// device.
//
// Threads: Start and Stop run on the engine's worker; the play thread runs
// from Start to Stop. Everything below except playing_ is the play thread's
// while it runs and the worker's otherwise: Start sets it up before the
// thread exists and Stop releases it after the thread has ended.
class DevicePlayout {
 public:
  // Linux keeps 15 characters of a thread's name; this one must not merge
  // with the capture thread's in top or /proc.
  static constexpr char kThreadName[] = "device_play";
  static_assert(sizeof(kThreadName) <= 16);

  // `port` and `address` as for LinkSender. `clock`, `engine` and `counters`
  // (every send, and how late it left) must outlive this object.
  DevicePlayout(unsigned int port, in_addr address, DeviceClock& clock, EngineAudioBuffer& engine,
                BridgeCounters& counters);
  // Stops a playout still running: the thread object joins when destroyed,
  // and the thread would never end.
  ~DevicePlayout();
  DevicePlayout(const DevicePlayout&) = delete;
  DevicePlayout& operator=(const DevicePlayout&) = delete;

  // 0 when playout runs (also when it already did), -1 when nothing is
  // attached to pull from or no socket can be made; nothing is started then.
  int32_t Start();
  // Always 0; also when playout never ran.
  int32_t Stop();
  bool Playing() const { return playing_.load(); }

 private:
  // The play thread's body: run again and again until it returns false.
  static bool PlayThreadFunc(void* playout);
  bool PlayThreadProcess();
  // Microseconds from the playout start at which the next frame is due.
  int64_t NextFrameDueUs() const;

  DeviceClock& clock_;
  EngineAudioBuffer& engine_;
  BridgeCounters& counters_;
  LinkSender sender_;
  // Null when the encoder could not be made: playout then pulls from the
  // engine as usual but sends nothing.
  std::unique_ptr<device_link::FrameEncoder> encoder_;
  int16_t mono_frame_[device_link::kFrameSamples] = {};
  int64_t playout_start_us_ = 0;
  int64_t sent_frame_count_ = 0;
  rtc::PlatformThread play_thread_;
  // Read by the play thread at every pass.
  std::atomic<bool> playing_{false};
};

}  // namespace webrtc

#endif  // AUDIO_BRIDGE_DEVICE_PLAYOUT_H_
