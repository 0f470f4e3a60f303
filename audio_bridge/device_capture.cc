#include "audio_bridge/device_capture.h"

#include "audio_bridge/device_thread.h"
#include "audio_bridge/log_lines.h"
#include "rtc_base/logging.h"

namespace webrtc {

DeviceCapture::DeviceCapture(unsigned int port, in_addr device_address, EngineAudioBuffer& engine,
                             BridgeCounters& counters)
    : engine_(engine), receiver_(port, device_address, counters) {}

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
    device_link::FrameDecoder::Create(&decoder_);
  }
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
  const uint8_t* frame = receiver_.ReceiveFrame(device_link::kFramePeriodMs);
  if (frame != nullptr && decoder_ != nullptr) {
    DeliverFrame(frame);
  }
  return true;
}

void DeviceCapture::DeliverFrame(const uint8_t* frame) {
  if (decoder_->Decode(frame, mono_frame_) != CELT_OK) {
    return;
  }
  engine_.DeliverRecording(mono_frame_);
}

}  // namespace webrtc
