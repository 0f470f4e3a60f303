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

namespace webrtc {

// The bridge device's capture side: it takes each frame the IP audio device
// sends (receive) into the capture clock's queue, and hands the engine one
// decoded 10 ms frame of microphone input every 10 ms on the clock's schedule
// (delivery), concealing what did not come. The device thread (DeviceLoop)
// runs it, beside the playout side.
//
// The thread reads the link kTickLeadUs before each tick, on the wake-up it
// has for the playout side's frame (DeviceLoop puts both on one grid), and
// delivers the tick then when its frame is there: the kernel stamps each
// datagram as it comes, so the clock still judges every frame by when it
// came. Only a tick whose frame has not come by then has the link end the
// wait, until the tick: a steady device costs the thread one wake-up a frame
// for both directions.
//
// Threads: Start and Stop run on the engine's worker while no device thread
// runs; the rest on the device thread in between. The receiver, the decoder
// and the clock are the device thread's while it runs and the worker's
// otherwise: Start sets them up before the thread starts and Stop releases
// them after it has ended. counters() may be read on any thread.
class DeviceCapture {
 public:
  // How long before each tick the thread reads the link and delivers the
  // tick's frame. Frames that come later than that, with less than half the
  // clock's margin to spare, are the ones the clock counts as close to
  // missing their ticks; each costs a second wake-up, when it comes.
  static constexpr int64_t kTickLeadUs = CaptureClock::kMarginUs / 2;

  // When the capture side next needs the thread: at `at_us`, or when a
  // datagram comes before that if `on_datagram`.
  struct Wake {
    int64_t at_us;
    bool on_datagram;
  };

  // `port`, `device_address` and `counters` as for LinkReceiver; `counters`
  // also gets the capture clock's counters as they move. `clock`, `engine`
  // and `counters` must outlive this object.
  DeviceCapture(unsigned int port, in_addr device_address, DeviceClock& clock,
                EngineAudioBuffer& engine, BridgeCounters& counters);
  ~DeviceCapture();
  DeviceCapture(const DeviceCapture&) = delete;
  DeviceCapture& operator=(const DeviceCapture&) = delete;

  // 0 when capture runs (also when it already did), -1 when nothing is
  // attached to deliver to or the audio port cannot be opened; nothing is
  // started then. Without InitRecording the engine has no recording format:
  // capture runs without a decoder and delivers nothing.
  int32_t Start();
  // Always 0; also when capture never ran. Logs the call's counters when
  // capture ran with a decoder.
  int32_t Stop();
  bool Recording() const { return recording_.load(); }

  // One pass at `now_us`: takes what has arrived into the queue, then hands
  // the engine the tick's frame when the tick is due, or is close and has a
  // frame (a tick that would conceal is never taken early: its frame may
  // still come).
  void Run(int64_t now_us);
  // After Run at `now_us`.
  Wake NextWake(int64_t now_us) const;
  // When the next tick is due; INT64_MAX while the schedule waits for the
  // device.
  int64_t NextTickUs() const { return capture_clock_.NextDueUs(); }
  // The link's end, for NextWake's on_datagram.
  int descriptor() const { return receiver_.descriptor(); }

  // What the capture side did since the last Start.
  CaptureCounters counters() const { return capture_clock_.counters(); }

 private:
  EngineAudioBuffer& engine_;
  BridgeCounters& counters_;
  LinkReceiver receiver_;
  std::unique_ptr<LinkFrameDecoder> decoder_;
  CaptureClock capture_clock_;
  int16_t mono_frame_[device_link::kFrameSamples] = {};
  std::atomic<bool> recording_{false};
};

}  // namespace webrtc

#endif  // AUDIO_BRIDGE_DEVICE_CAPTURE_H_
