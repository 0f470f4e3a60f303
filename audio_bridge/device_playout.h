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

namespace webrtc {

// The bridge device's playout side: every 10 ms on an absolute schedule, it
// pulls what the media engine plays out (the browser's voice, mono), encodes
// it into one frame and sends it to the IP audio device. The device thread
// (DeviceLoop) runs it, beside the capture side.
//
// Threads: Start and Stop run on the engine's worker while no device thread
// runs; the rest on the device thread in between. Everything below is the
// device thread's while it runs and the worker's otherwise: Start sets it up
// before the thread starts and Stop releases it after the thread has ended.
class DevicePlayout {
 public:
  // `port` and `address` as for LinkSender. `clock`, `engine` and `counters`
  // (every send, and how late it left) must outlive this object.
  DevicePlayout(unsigned int port, in_addr address, DeviceClock& clock, EngineAudioBuffer& engine,
                BridgeCounters& counters);
  ~DevicePlayout();
  DevicePlayout(const DevicePlayout&) = delete;
  DevicePlayout& operator=(const DevicePlayout&) = delete;

  // 0 when playout runs (also when it already did), -1 when nothing is
  // attached to pull from or no socket can be made; nothing is started then.
  // The first frame is due 10 ms after the start.
  int32_t Start();
  // Always 0; also when playout never ran.
  int32_t Stop();
  bool Playing() const { return playing_.load(); }

  // When the next frame is due, on the clock's time.
  int64_t NextDueUs() const;
  // Pulls, encodes and sends the frame that is due (NextDueUs() has come):
  // one frame, however late, so that a late pass and the ones after it catch
  // up without skipping any.
  void SendDue();
  // Moves the schedule, by less than half a period either way, so that frames
  // fall due at `grid_us` give or take whole periods: the capture side's
  // ticks then share the thread's wake-ups. No frame is skipped or repeated,
  // and the rate stays 100 a second; a schedule on that grid already does
  // not move.
  void AlignTo(int64_t grid_us);

 private:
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
  std::atomic<bool> playing_{false};
};

}  // namespace webrtc

#endif  // AUDIO_BRIDGE_DEVICE_PLAYOUT_H_
