#include "audio_bridge/device_capture.h"

#include "audio_bridge/log_lines.h"
#include "rtc_base/logging.h"

namespace webrtc {
namespace {

// How long before its tick a frame that is there may be delivered. A steady
// device's frames arrive about the capture clock's margin before their
// ticks; twice the margin leaves room for the link's jitter and keeps what
// the engine sees within 4 ms of the clock's schedule. The clock decides on
// its own schedule's times and the arrival times, not on when DeliverDue
// runs, so only the hand-over comes earlier.
constexpr int64_t kDeliverEarlyUs = 2 * CaptureClock::kMarginUs;
static_assert(DeviceCapture::kTickLeadUs <= kDeliverEarlyUs);

}  // namespace

DeviceCapture::DeviceCapture(unsigned int port, in_addr device_address, DeviceClock& clock,
                             EngineAudioBuffer& engine, BridgeCounters& counters)
    : engine_(engine),
      counters_(counters),
      receiver_(port, device_address, clock, counters),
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
  RTC_LOG(LS_INFO) << log_lines::kStartedRecording;
  return 0;
}

int32_t DeviceCapture::Stop() {
  recording_.store(false);
  RTC_LOG(LS_INFO) << log_lines::kStopRecording;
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

void DeviceCapture::Run(int64_t now_us) {
  int64_t arrival_us = 0;
  while (const uint8_t* frame = receiver_.NextFrame(&arrival_us)) {
    // Without a decoder there is nothing to deliver: what arrives is dropped.
    if (decoder_ != nullptr) {
      capture_clock_.OnFrame(frame, arrival_us);
    }
  }
  const int64_t due_us = capture_clock_.NextDueUs();
  if (decoder_ == nullptr || due_us == INT64_MAX ||
      (now_us < due_us && (capture_clock_.QueueEmpty() || due_us - now_us > kDeliverEarlyUs))) {
    return;
  }
  capture_clock_.DeliverDue(mono_frame_);
  engine_.DeliverRecording(mono_frame_);
  counters_.PublishCapture(capture_clock_.counters());
}

// Until its schedule starts, the clock waits for the device's first frame,
// which starts it: the link ends the wait. A stop is seen at the device
// thread's next wake-up, which comes within a period whatever this says.
DeviceCapture::Wake DeviceCapture::NextWake(int64_t now_us) const {
  const int64_t due_us = capture_clock_.NextDueUs();
  if (decoder_ == nullptr || due_us == INT64_MAX) {
    return {INT64_MAX, true};
  }
  const int64_t lead_us = due_us - kTickLeadUs;
  if (now_us < lead_us || !capture_clock_.QueueEmpty()) {
    return {lead_us, false};
  }
  return {due_us, true};
}

}  // namespace webrtc
