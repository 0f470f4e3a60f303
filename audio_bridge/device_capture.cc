#include "audio_bridge/device_capture.h"

#include <algorithm>

#include "audio_bridge/device_thread.h"
#include "audio_bridge/log_lines.h"
#include "rtc_base/logging.h"

namespace webrtc {
namespace {

// How long before its tick a frame that has just arrived is delivered at
// once. A steady device's frames arrive about the capture clock's margin
// before their ticks; waking again at the tick would double the thread's
// wake-ups for nothing. Twice the margin leaves room for the link's jitter
// and keeps what the engine sees within 4 ms of the clock's schedule.
constexpr int64_t kDeliverEarlyUs = 2 * CaptureClock::kMarginUs;

}  // namespace

DeviceCapture::DeviceCapture(unsigned int port, in_addr device_address, DeviceClock& clock,
                             EngineAudioBuffer& engine, BridgeCounters& counters)
    : clock_(clock),
      engine_(engine),
      counters_(counters),
      receiver_(port, device_address, counters),
      capture_clock_(clock) {}

DeviceCapture::~DeviceCapture() {
  if (Recording()) {
    Stop();
  }
}

int32_t DeviceCapture::Start() {
  if (Recording()) {
    return 0;
  }
  // Delivery hands every frame to the buffer.
  if (!engine_.attached()) {
    RTC_LOG(LS_ERROR) << log_lines::kRecordingWithoutBuffer;
    return -1;
  }
  if (receiver_.Open() != 0) {
    return -1;
  }
  if (engine_.recording_initialized()) {
    LinkFrameDecoder::Create(&decoder_);
  }
  capture_clock_.Start(decoder_.get());
  recording_.store(true);
  capture_thread_ = SpawnDeviceThread(&RecThreadFunc, this, kThreadName);
  RTC_LOG(LS_INFO) << log_lines::kStartedRecording;
  return 0;
}

int32_t DeviceCapture::Stop() {
  recording_.store(false);
  RTC_LOG(LS_INFO) << log_lines::kStopRecording;
  // The current pass ends within its 10 ms wait and one delivery.
  if (!capture_thread_.empty()) {
    capture_thread_.Finalize();
  }
  if (decoder_ != nullptr) {
    counters_.PublishCapture(capture_clock_.counters());
    RTC_LOG(LS_INFO) << log_lines::kCaptureSummary
                     << FormatCaptureCounters(capture_clock_.counters());
  }
  decoder_.reset();
  // Frees the audio port for a later start.
  receiver_.Close();
  RTC_LOG(LS_INFO) << log_lines::kStoppedRecording;
  return 0;
}

bool DeviceCapture::RecThreadFunc(void* capture) {
  return static_cast<DeviceCapture*>(capture)->RecThreadProcess();
}

bool DeviceCapture::RecThreadProcess() {
  if (!recording_.load()) {
    return false;
  }
  // Without a decoder there is nothing to deliver: what arrives is dropped.
  if (decoder_ == nullptr) {
    receiver_.ReceiveFrame(device_link::kFramePeriodUs);
    return true;
  }
  const int64_t now_us = clock_.NowUs();
  const int64_t due_us = capture_clock_.NextDueUs();
  if (now_us < due_us) {
    const int64_t wait_us = std::min(due_us - now_us, device_link::kFramePeriodUs);
    const uint8_t* frame = receiver_.ReceiveFrame(wait_us);
    if (frame == nullptr) {
      return true;
    }
    capture_clock_.OnFrame(frame);
    // The tick is taken now, on the same wake-up, when it is close: the
    // clock decides on its own schedule's times and the arrival times, not
    // on when DeliverDue runs, so only the hand-over comes earlier. A tick
    // that would conceal is never taken early: its frame may still come.
    if (capture_clock_.QueueEmpty() ||
        capture_clock_.NextDueUs() - clock_.NowUs() > kDeliverEarlyUs) {
      return true;
    }
  } else if (capture_clock_.QueueEmpty()) {
    // A frame that came while this thread was kept from reading is still in
    // time for its tick.
    if (const uint8_t* frame = receiver_.ReceiveFrame(0)) {
      capture_clock_.OnFrame(frame);
    }
  }
  capture_clock_.DeliverDue(mono_frame_);
  engine_.DeliverRecording(mono_frame_);
  counters_.PublishCapture(capture_clock_.counters());
  return true;
}

}  // namespace webrtc
