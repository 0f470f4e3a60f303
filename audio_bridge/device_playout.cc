#include "audio_bridge/device_playout.h"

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
  // Every frame is pulled from the buffer.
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
  RTC_LOG(LS_INFO) << log_lines::kStartedPlayout;
  return 0;
}

int32_t DevicePlayout::Stop() {
  playing_.store(false);
  encoder_.reset();
  sender_.Close();
  RTC_LOG(LS_INFO) << log_lines::kStoppedPlayout;
  return 0;
}

// Frame n is due 10 * (n + 1) ms after the start, whatever the passes cost,
// so the device gets exactly 100 datagrams a second.
int64_t DevicePlayout::NextDueUs() const {
  return playout_start_us_ + device_link::kFramePeriodUs * (sent_frame_count_ + 1);
}

// The frame is pulled on the wake-up that sends it: pulling ahead on a
// wake-up of its own kept the pull out of the send's way, but the second
// wake-up cost more than the some 40 us of lateness it saved
// (docs/architecture.md), and the frame leaves with the freshest audio. The
// lateness counted is the send's, pull and encode included.
void DevicePlayout::SendDue() {
  const int64_t due_us = NextDueUs();
  engine_.PullPlayout(mono_frame_);
  if (encoder_ != nullptr) {
    encoder_->Encode(mono_frame_, sender_.frame());
    counters_.CountSend(sender_.Send(), clock_.NowUs() - due_us);
  }
  ++sent_frame_count_;
}

void DevicePlayout::AlignTo(int64_t grid_us) {
  constexpr int64_t kPeriodUs = device_link::kFramePeriodUs;
  int64_t shift_us = (grid_us - NextDueUs()) % kPeriodUs;
  if (shift_us >= kPeriodUs / 2) {
    shift_us -= kPeriodUs;
  } else if (shift_us < -kPeriodUs / 2) {
    shift_us += kPeriodUs;
  }
  playout_start_us_ += shift_us;
}

}  // namespace webrtc
