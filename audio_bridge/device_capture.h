#ifndef AUDIO_BRIDGE_DEVICE_CAPTURE_H_
#define AUDIO_BRIDGE_DEVICE_CAPTURE_H_

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "audio_bridge/engine_audio_buffer.h"
#include "audio_bridge/link_receiver.h"
#include "device_link/frame_decoder.h"
#include "device_link/link_format.h"
#include "rtc_base/platform_thread.h"

namespace webrtc {

// The bridge device's capture side: a capture thread that takes each frame
// the IP audio device sends (receive) and hands it, decoded, to the media
// engine as the next 10 ms of microphone input (delivery), as soon as it
// arrives.
//
// Threads: Start and Stop run on the engine's worker; the capture thread
// runs from Start to Stop. The receiver and the decoder are the capture
// thread's while it runs and the worker's otherwise: Start sets them up
// before the thread exists and Stop releases them after it has ended.
class DeviceCapture {
 public:
  // Linux keeps 15 characters of a thread's name; this one must not merge
  // with the play thread's in top or /proc.
  static constexpr char kThreadName[] = "device_capture";
  static_assert(sizeof(kThreadName) <= 16);

  // `port`, `device_address` and `counters` as for LinkReceiver. `engine`
  // must outlive this object.
  DeviceCapture(unsigned int port, in_addr device_address, EngineAudioBuffer& engine,
                BridgeCounters& counters);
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
  // Always 0; also when capture never ran.
  int32_t Stop();
  bool Recording() const { return recording_.load(); }

 private:
  // The capture thread's body: run again and again until it returns false.
  static bool RecThreadFunc(void* capture);
  // One wait of at most 10 ms, so that a stop is noticed promptly, and at
  // most one frame received and delivered.
  bool RecThreadProcess();
  // Decodes `frame` and delivers it; a frame that does not decode is dropped.
  void DeliverFrame(const uint8_t* frame);

  EngineAudioBuffer& engine_;
  LinkReceiver receiver_;
  std::unique_ptr<device_link::FrameDecoder> decoder_;
  int16_t mono_frame_[device_link::kFrameSamples] = {};
  rtc::PlatformThread capture_thread_;
  // Read by the capture thread at every pass.
  std::atomic<bool> recording_{false};
};

}  // namespace webrtc

#endif  // AUDIO_BRIDGE_DEVICE_CAPTURE_H_
