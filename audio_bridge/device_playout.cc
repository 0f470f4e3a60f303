#include "audio_bridge/device_playout.h"

#include "audio_bridge/device_thread.h"
#include "audio_bridge/log_lines.h"
#include "rtc_base/logging.h"

namespace webrtc {

DevicePlayout::DevicePlayout(unsigned int port, in_addr address, DeviceClock& clock,
                             EngineAudioBuffer& engine, BridgeCounters& counters)
    : clock_(clock), engine_(engine), counters_(counters), sender_(port, address) {}

DevicePlayout::~DevicePlayout() {
  if (Playing()) {
    Stop();
  }
}

int32_t DevicePlayout::Start() {
  if (Playing()) {
    return 0;
  }
  // The play thread pulls from the buffer at every frame.
  if (!engine_.attached()) {
    RTC_LOG(LS_ERROR) << log_lines::kPlayoutWithoutBuffer;
    return -1;
  }
  // Before anything else, so that a failure leaves nothing to undo.
  if (sender_.Open() != 0) {
    return -1;
  }
  // Starting without InitPlayout would leave the buffer without channels,
  // and pulling audio from it then divides by zero.
  engine_.InitPlayoutFormat();

  RTC_LOG(LS_INFO) << log_lines::kCreateEncoderMode << device_link::kSampleRateHz
                   << log_lines::kFrameSize << device_link::kFrameSamples;
  const int encoder_error = device_link::FrameEncoder::Create(&encoder_);
  if (encoder_error != CELT_OK) {
    RTC_LOG(LS_ERROR) << log_lines::kNoFrameEncoder << encoder_error;
  }

  playout_start_us_ = clock_.NowUs();
  sent_frame_count_ = 0;
  playing_.store(true);
  play_thread_ = SpawnDeviceThread(&PlayThreadFunc, this, kThreadName);
  RTC_LOG(LS_INFO) << log_lines::kStartedPlayout;
  return 0;
}

int32_t DevicePlayout::Stop() {
  playing_.store(false);
  // The current pass ends, and the next one sees the flag and ends the thread.
  if (!play_thread_.empty()) {
    play_thread_.Finalize();
  }
  encoder_.reset();
  sender_.Close();
  RTC_LOG(LS_INFO) << log_lines::kStoppedPlayout;
  return 0;
}

bool DevicePlayout::PlayThreadFunc(void* playout) {
  return static_cast<DevicePlayout*>(playout)->PlayThreadProcess();
}

int64_t DevicePlayout::NextFrameDueUs() const {
  return device_link::kFramePeriodUs * (sent_frame_count_ + 1);
}

// Frame n is due 10 * (n + 1) ms after the start, whatever the passes cost,
// so the device gets exactly 100 datagrams a second. The thread wakes once a
// frame, at its due time, and pulls, encodes and sends it there. Pulling
// ahead on a wake-up of its own kept the pull out of the send's way, but the
// second wake-up cost the thread a sixth of its CPU for some 40 us of
// lateness saved (docs/architecture.md), and the frame now leaves with the
// freshest audio. The lateness counted is the send's, pull and encode
// included. A pass that finds itself behind sends at once and goes straight
// on, so no frame is skipped.
bool DevicePlayout::PlayThreadProcess() {
  if (!playing_.load()) {
    return false;
  }
  const int64_t due_us = playout_start_us_ + NextFrameDueUs();
  if (due_us > clock_.NowUs()) {
    clock_.SleepUntilUs(due_us);
    return true;
  }
  engine_.PullPlayout(mono_frame_);
  if (encoder_ != nullptr) {
    encoder_->Encode(mono_frame_, sender_.frame());
    counters_.CountSend(sender_.Send(), clock_.NowUs() - due_us);
  }
  ++sent_frame_count_;
  return true;
}

}  // namespace webrtc
