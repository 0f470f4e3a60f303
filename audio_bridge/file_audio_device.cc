#include "audio_bridge/file_audio_device.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "rtc_base/logging.h"

namespace webrtc {
namespace {

constexpr uint8_t kDatagramHeader[] = {0x0A, 0x06, 0x06, 0x01};
constexpr int kCeltComplexity = 2;
constexpr int kCeltPrediction = 1;
constexpr int kCaptureWaitMs = 10;
constexpr int64_t kFramePeriodUs = 10000;
// How long before its send time a frame is pulled and encoded: about ten
// times what a pull usually takes, and little added delay toward the device.
constexpr int64_t kPrepareAheadUs = 4000;
constexpr char kDeviceName[] = "dummy_device";
constexpr char kDeviceGuid[] = "dummy_device_unique_id";

int32_t NameTheOnlyDevice(uint16_t index, char name[kAdmMaxDeviceNameSize],
                          char guid[kAdmMaxGuidSize]) {
  if (index != 0 || name == nullptr || guid == nullptr) {
    return -1;
  }
  std::memset(name, 0, kAdmMaxDeviceNameSize);
  std::memset(guid, 0, kAdmMaxGuidSize);
  std::memcpy(name, kDeviceName, sizeof(kDeviceName));
  std::memcpy(guid, kDeviceGuid, sizeof(kDeviceGuid));
  return 0;
}

int32_t SelectTheOnlyDevice(uint16_t index, int32_t& selected_index) {
  if (index != 0) {
    return -1;
  }
  selected_index = 0;
  return 0;
}

int32_t ReportAvailability(int32_t selected_index, bool& available) {
  available = selected_index == 0;
  return available ? 0 : -1;
}

sockaddr_in Ipv4SocketAddress(uint32_t port, in_addr address) {
  sockaddr_in socket_address = {};
  socket_address.sin_family = AF_INET;
  socket_address.sin_port = htons(static_cast<uint16_t>(port & 0xFFFF));
  socket_address.sin_addr = address;
  return socket_address;
}

void CloseSocket(int& descriptor) {
  if (descriptor >= 0) {
    close(descriptor);
    descriptor = -1;
  }
}

}  // namespace

FileAudioDevice::FileAudioDevice(int id, unsigned int port, in_addr address)
    : FileAudioDevice(id, port, address, DeviceClock::System()) {}

FileAudioDevice::FileAudioDevice(int /*id*/, unsigned int port,
                                 in_addr address, DeviceClock& clock)
    : destination_port_(port), destination_address_(address), clock_(clock) {}

// The installed thread objects join when destroyed, and a thread whose side
// is still started would never end: stop both sides first.
FileAudioDevice::~FileAudioDevice() {
  if (playing_.load()) {
    StopPlayout();
  }
  if (recording_.load()) {
    StopRecording();
  }
}

int32_t FileAudioDevice::ActiveAudioLayer(
    AudioDeviceModule::AudioLayer& /*audioLayer*/) const {
  return -1;
}

AudioDeviceGeneric::InitStatus FileAudioDevice::Init() {
  return InitStatus::OK;
}

int32_t FileAudioDevice::Terminate() {
  return 0;
}

bool FileAudioDevice::Initialized() const {
  return true;
}

int16_t FileAudioDevice::PlayoutDevices() {
  return 1;
}

int16_t FileAudioDevice::RecordingDevices() {
  return 1;
}

int32_t FileAudioDevice::PlayoutDeviceName(uint16_t index,
                                           char name[kAdmMaxDeviceNameSize],
                                           char guid[kAdmMaxGuidSize]) {
  return NameTheOnlyDevice(index, name, guid);
}

int32_t FileAudioDevice::RecordingDeviceName(uint16_t index,
                                             char name[kAdmMaxDeviceNameSize],
                                             char guid[kAdmMaxGuidSize]) {
  return NameTheOnlyDevice(index, name, guid);
}

int32_t FileAudioDevice::SetPlayoutDevice(uint16_t index) {
  return SelectTheOnlyDevice(index, playout_device_index_);
}

int32_t FileAudioDevice::SetPlayoutDevice(
    AudioDeviceModule::WindowsDeviceType /*device*/) {
  return -1;
}

int32_t FileAudioDevice::SetRecordingDevice(uint16_t index) {
  return SelectTheOnlyDevice(index, recording_device_index_);
}

int32_t FileAudioDevice::SetRecordingDevice(
    AudioDeviceModule::WindowsDeviceType /*device*/) {
  return -1;
}

int32_t FileAudioDevice::PlayoutIsAvailable(bool& available) {
  return ReportAvailability(playout_device_index_, available);
}

int32_t FileAudioDevice::InitPlayout() {
  MutexLock lock(&mutex_);
  if (playing_.load()) {
    return -1;
  }
  SetPlayoutFormat();
  return 0;
}

bool FileAudioDevice::PlayoutIsInitialized() const {
  return playout_frame_count_ != 0;
}

int32_t FileAudioDevice::RecordingIsAvailable(bool& available) {
  return ReportAvailability(recording_device_index_, available);
}

int32_t FileAudioDevice::InitRecording() {
  MutexLock lock(&mutex_);
  if (recording_.load()) {
    return -1;
  }
  capture_frame_count_ = kFramesPer10Ms;
  if (audio_buffer_ != nullptr) {
    audio_buffer_->SetRecordingSampleRate(kSampleRateHz);
    audio_buffer_->SetRecordingChannels(kEngineChannels);
  }
  return 0;
}

bool FileAudioDevice::RecordingIsInitialized() const {
  return capture_frame_count_ != 0;
}

int32_t FileAudioDevice::StartPlayout() {
  if (playing_.load()) {
    return 0;
  }
  // The play thread pulls from the buffer without checking it.
  if (audio_buffer_ == nullptr) {
    RTC_LOG(LS_ERROR) << "StartPlayout: no audio buffer attached";
    return -1;
  }
  // Starting without InitPlayout would leave the buffer without channels,
  // and pulling audio from it then divides by zero.
  SetPlayoutFormat();
  playing_.store(true);
  if (!playout_buffer_) {
    playout_buffer_ =
        std::make_unique<int16_t[]>(kFramesPer10Ms * kEngineChannels);
  }

  encoder_mode_ = celt_mode_create(kSampleRateHz, kFramesPer10Ms, nullptr);
  RTC_LOG(LS_INFO) << "Create encoder mode: " << kSampleRateHz
                   << " Frame size: " << playout_frame_count_;
  encoder_ = celt_encoder_create(encoder_mode_, 1, nullptr);
  if (encoder_ != nullptr) {
    celt_encoder_ctl(encoder_, CELT_SET_COMPLEXITY(kCeltComplexity));
    celt_encoder_ctl(encoder_, CELT_SET_PREDICTION(kCeltPrediction));
  }

  // Left unbound: the system picks the source port, so the audio port stays
  // free for the capture side.
  send_socket_ = socket(AF_INET, SOCK_DGRAM, 0);
  destination_socket_address_ =
      Ipv4SocketAddress(destination_port_, destination_address_);
  std::memcpy(send_datagram_, kDatagramHeader, sizeof(kDatagramHeader));

  playout_start_us_ = clock_.NowUs();
  sent_frame_count_ = 0;
  next_frame_ready_ = false;
  play_thread_ = rtc::PlatformThread::SpawnJoinable(
      [this] {
        while (PlayThreadFunc(this)) {
        }
      },
      "webrtc_audio_module_play_thread",
      rtc::ThreadAttributes().SetPriority(rtc::ThreadPriority::kRealtime));
  RTC_LOG(LS_INFO) << "Started playout capture to output file: ";
  return 0;
}

int32_t FileAudioDevice::StopPlayout() {
  {
    MutexLock lock(&mutex_);
    playing_.store(false);
  }
  // Without the lock, so that a pass waiting for it can finish.
  if (!play_thread_.empty()) {
    play_thread_.Finalize();
  }

  MutexLock lock(&mutex_);
  playout_buffer_.reset();
  if (encoder_ != nullptr) {
    celt_encoder_destroy(encoder_);
    encoder_ = nullptr;
  }
  if (encoder_mode_ != nullptr) {
    celt_mode_destroy(encoder_mode_);
    encoder_mode_ = nullptr;
  }
  CloseSocket(send_socket_);
  RTC_LOG(LS_INFO) << "Stopped playout capture to output file: ";
  return 0;
}

bool FileAudioDevice::Playing() const {
  return playing_.load();
}

int32_t FileAudioDevice::StartRecording() {
  // A second start would replace the running capture thread, whose join
  // would then wait forever.
  if (recording_.load()) {
    return 0;
  }
  // Delivery hands every frame to the buffer without checking it.
  if (audio_buffer_ == nullptr) {
    RTC_LOG(LS_ERROR) << "StartRecording: no audio buffer attached";
    return -1;
  }
  recording_.store(true);
  capture_buffer_bytes_ =
      capture_frame_count_ * kEngineChannels * sizeof(int16_t);
  if (!capture_buffer_) {
    capture_buffer_ =
        std::make_unique<int16_t[]>(capture_buffer_bytes_ / sizeof(int16_t));
  }

  receive_socket_ = socket(AF_INET, SOCK_DGRAM, 0);
  if (receive_socket_ < 0) {
    receive_socket_ = -1;
    recording_.store(false);
    ReleaseCaptureBuffer();
    RTC_LOG(LS_INFO) << "create socket failed ";
    return -1;
  }
  in_addr any_address = {};
  any_address.s_addr = htonl(INADDR_ANY);
  bind_address_ = Ipv4SocketAddress(destination_port_, any_address);
  // No address reuse: while anything else holds the audio port, the call
  // must not share it.
  if (bind(receive_socket_, reinterpret_cast<const sockaddr*>(&bind_address_),
           sizeof(bind_address_)) != 0) {
    CloseSocket(receive_socket_);
    recording_.store(false);
    ReleaseCaptureBuffer();
    RTC_LOG(LS_INFO) << "bind socket failed ";
    return -1;
  }
  RTC_LOG(LS_INFO) << "create socket success ";

  // With no InitRecording the frame count is 0, the mode is refused and every
  // datagram is dropped for want of a decoder.
  decoder_mode_ = celt_mode_create(
      kSampleRateHz, static_cast<int>(capture_frame_count_), nullptr);
  decoder_ = celt_decoder_create(decoder_mode_, 1, nullptr);

  capture_wait_ = {};
  capture_thread_ = rtc::PlatformThread::SpawnJoinable(
      [this] {
        while (RecThreadFunc(this)) {
        }
      },
      "webrtc_audio_module_capture_thread",
      rtc::ThreadAttributes().SetPriority(rtc::ThreadPriority::kRealtime));
  RTC_LOG(LS_INFO) << "Started recording from input file: ";
  return 0;
}

int32_t FileAudioDevice::StopRecording() {
  {
    MutexLock lock(&mutex_);
    recording_.store(false);
  }
  RTC_LOG(LS_INFO) << "StopRecording: ";
  // Without the lock, so that a pass waiting for it can finish.
  if (!capture_thread_.empty()) {
    capture_thread_.Finalize();
  }
  if (decoder_ != nullptr) {
    celt_decoder_destroy(decoder_);
    decoder_ = nullptr;
  }
  if (decoder_mode_ != nullptr) {
    celt_mode_destroy(decoder_mode_);
    decoder_mode_ = nullptr;
  }

  MutexLock lock(&mutex_);
  ReleaseCaptureBuffer();
  CloseSocket(receive_socket_);
  RTC_LOG(LS_INFO) << "Stopped recording from input file: ";
  return 0;
}

bool FileAudioDevice::Recording() const {
  return recording_.load();
}

int32_t FileAudioDevice::InitSpeaker() {
  return 0;
}

bool FileAudioDevice::SpeakerIsInitialized() const {
  return true;
}

int32_t FileAudioDevice::InitMicrophone() {
  RTC_LOG(LS_INFO) << "InitMicrophone: ";
  return 0;
}

bool FileAudioDevice::MicrophoneIsInitialized() const {
  return true;
}

int32_t FileAudioDevice::SpeakerVolumeIsAvailable(bool& /*available*/) {
  return -1;
}

int32_t FileAudioDevice::SetSpeakerVolume(uint32_t /*volume*/) {
  return -1;
}

int32_t FileAudioDevice::SpeakerVolume(uint32_t& /*volume*/) const {
  return -1;
}

int32_t FileAudioDevice::MaxSpeakerVolume(uint32_t& /*maxVolume*/) const {
  return -1;
}

int32_t FileAudioDevice::MinSpeakerVolume(uint32_t& /*minVolume*/) const {
  return -1;
}

int32_t FileAudioDevice::MicrophoneVolumeIsAvailable(bool& available) {
  RTC_LOG(LS_INFO) << "MicrophoneVolumeIsAvailable: ";
  available = true;
  return 0;
}

int32_t FileAudioDevice::SetMicrophoneVolume(uint32_t volume) {
  RTC_LOG(LS_INFO) << "SetMicrophoneVolume: " << volume;
  microphone_volume_ = static_cast<uint16_t>(volume & 0xFFFF);
  return 0;
}

int32_t FileAudioDevice::MicrophoneVolume(uint32_t& volume) const {
  volume = microphone_volume_;
  return 0;
}

// The maximum and the minimum are the same: the device has one fixed level.
int32_t FileAudioDevice::MaxMicrophoneVolume(uint32_t& maxVolume) const {
  RTC_LOG(LS_INFO) << "MaxMicrophoneVolume: ";
  maxVolume = 100;
  return 0;
}

int32_t FileAudioDevice::MinMicrophoneVolume(uint32_t& minVolume) const {
  RTC_LOG(LS_INFO) << "MinMicrophoneVolume: ";
  minVolume = 100;
  return 0;
}

int32_t FileAudioDevice::SpeakerMuteIsAvailable(bool& /*available*/) {
  return -1;
}

int32_t FileAudioDevice::SetSpeakerMute(bool /*enable*/) {
  return -1;
}

int32_t FileAudioDevice::SpeakerMute(bool& /*enabled*/) const {
  return -1;
}

int32_t FileAudioDevice::MicrophoneMuteIsAvailable(bool& available) {
  available = false;
  return 0;
}

int32_t FileAudioDevice::SetMicrophoneMute(bool /*enable*/) {
  return -1;
}

int32_t FileAudioDevice::MicrophoneMute(bool& enabled) const {
  enabled = false;
  return 0;
}

int32_t FileAudioDevice::StereoPlayoutIsAvailable(bool& available) {
  available = true;
  return 0;
}

int32_t FileAudioDevice::SetStereoPlayout(bool /*enable*/) {
  return 0;
}

int32_t FileAudioDevice::StereoPlayout(bool& enabled) const {
  enabled = true;
  return 0;
}

int32_t FileAudioDevice::StereoRecordingIsAvailable(bool& available) {
  available = true;
  return 0;
}

int32_t FileAudioDevice::SetStereoRecording(bool /*enable*/) {
  return 0;
}

int32_t FileAudioDevice::StereoRecording(bool& enabled) const {
  enabled = true;
  return 0;
}

int32_t FileAudioDevice::PlayoutDelay(uint16_t& /*delayMS*/) const {
  return 0;
}

void FileAudioDevice::AttachAudioBuffer(AudioDeviceBuffer* audioBuffer) {
  MutexLock lock(&mutex_);
  audio_buffer_ = audioBuffer;
  if (audio_buffer_ != nullptr) {
    audio_buffer_->SetRecordingSampleRate(0);
    audio_buffer_->SetPlayoutSampleRate(0);
    audio_buffer_->SetRecordingChannels(0);
    audio_buffer_->SetPlayoutChannels(0);
  }
}

int32_t FileAudioDevice::SetAGC(bool /*enable*/) {
  RTC_LOG(LS_INFO) << "SetAGC: ";
  return -1;
}

bool FileAudioDevice::AGC() const {
  RTC_LOG(LS_INFO) << "AGC: ";
  return false;
}

int32_t FileAudioDevice::SetWaveOutVolume(uint16_t volumeLeft,
                                          uint16_t volumeRight) {
  RTC_LOG(LS_INFO) << "volumeLeft: " << volumeLeft
                   << "  volumeRight: " << volumeRight;
  wave_out_volume_left_ = volumeLeft;
  wave_out_volume_right_ = volumeRight;
  return 0;
}

// Reports the stored volumes but answers -1: the device has no wave-out
// control of its own.
int32_t FileAudioDevice::WaveOutVolume(uint16_t& volumeLeft,
                                       uint16_t& volumeRight) const {
  volumeLeft = wave_out_volume_left_;
  volumeRight = wave_out_volume_right_;
  return -1;
}

int32_t FileAudioDevice::SpeakerVolumeStepSize(uint16_t& /*stepSize*/) const {
  return -1;
}

int32_t FileAudioDevice::MicrophoneVolumeStepSize(uint16_t& stepSize) const {
  RTC_LOG(LS_INFO) << "MicrophoneVolumeStepSize: ";
  stepSize = 1;
  return 0;
}

int32_t FileAudioDevice::MicrophoneBoostIsAvailable(bool& available) {
  available = false;
  return 0;
}

int32_t FileAudioDevice::SetMicrophoneBoost(bool /*enable*/) {
  return -1;
}

int32_t FileAudioDevice::MicrophoneBoost(bool& /*enabled*/) const {
  return -1;
}

int32_t FileAudioDevice::SetPlayoutBuffer(BufferType /*type*/,
                                          uint16_t /*sizeMS*/) {
  return 0;
}

int32_t FileAudioDevice::PlayoutBuffer(BufferType& type,
                                       uint16_t& /*sizeMS*/) const {
  type = playout_buffer_type_;
  return 0;
}

int32_t FileAudioDevice::RecordingDelay(uint16_t& /*delayMS*/) const {
  return -1;
}

int32_t FileAudioDevice::CPULoad(uint16_t& /*load*/) const {
  return -1;
}

bool FileAudioDevice::PlayoutWarning() const {
  return false;
}

bool FileAudioDevice::PlayoutError() const {
  return false;
}

bool FileAudioDevice::RecordingWarning() const {
  return false;
}

bool FileAudioDevice::RecordingError() const {
  return false;
}

void FileAudioDevice::ClearPlayoutWarning() {}

void FileAudioDevice::ClearPlayoutError() {}

void FileAudioDevice::ClearRecordingWarning() {}

void FileAudioDevice::ClearRecordingError() {}

bool FileAudioDevice::PlayThreadFunc(void* device) {
  return static_cast<FileAudioDevice*>(device)->PlayThreadProcess();
}

bool FileAudioDevice::RecThreadFunc(void* device) {
  return static_cast<FileAudioDevice*>(device)->RecThreadProcess();
}

int64_t FileAudioDevice::NextFrameDueUs() const {
  return kFramePeriodUs * (sent_frame_count_ + 1);
}

// Frame n is due 10 * (n + 1) ms after the start, whatever the passes cost,
// so the device gets exactly 100 datagrams a second. Each frame is pulled
// from the engine and encoded 4 ms before it is due and sent when it is due:
// the engine's pipeline, with its locks shared with normal-priority threads,
// costs time before the deadline instead of between the deadline and the
// send. The send itself takes no lock; the schedule belongs to this thread
// once StartPlayout has set it. A pass that finds itself behind sends at once
// and goes straight on.
bool FileAudioDevice::PlayThreadProcess() {
  if (!playing_.load()) {
    return false;
  }
  const int64_t due_us = playout_start_us_ + NextFrameDueUs();
  if (!next_frame_ready_) {
    const int64_t prepare_us = due_us - kPrepareAheadUs;
    if (prepare_us > clock_.NowUs()) {
      clock_.SleepUntilUs(prepare_us);
      return true;
    }
    PrepareNextFrame();
  }
  if (due_us > clock_.NowUs()) {
    clock_.SleepUntilUs(due_us);
    return true;
  }
  if (encoder_ != nullptr) {
    // A full socket buffer costs this frame, never time.
    sendto(send_socket_, send_datagram_, kDatagramBytes, MSG_DONTWAIT,
           reinterpret_cast<const sockaddr*>(&destination_socket_address_),
           sizeof(destination_socket_address_));
  }
  ++sent_frame_count_;
  next_frame_ready_ = false;
  return true;
}

void FileAudioDevice::PrepareNextFrame() {
  // Without the lock: this runs the engine's audio pipeline, and a capture
  // delivery may hold the lock meanwhile.
  audio_buffer_->RequestPlayoutData(playout_frame_count_);
  MutexLock lock(&mutex_);
  audio_buffer_->GetPlayoutData(playout_buffer_.get());
  for (size_t i = 0; i < kFramesPer10Ms; ++i) {
    playout_mono_frame_[i] = playout_buffer_[kEngineChannels * i];
  }
  if (encoder_ != nullptr) {
    celt_encode(encoder_, playout_mono_frame_, kFramesPer10Ms,
                send_datagram_ + kCeltFrameOffset, kCeltFrameBytes);
  }
  next_frame_ready_ = true;
}

// One wait of at most 10 ms, so that a stop is noticed promptly, and at most
// one datagram taken.
bool FileAudioDevice::RecThreadProcess() {
  if (!recording_.load()) {
    return false;
  }
  capture_wait_.fd = receive_socket_;
  capture_wait_.events = POLLIN;
  capture_wait_.revents = 0;
  if (poll(&capture_wait_, 1, kCaptureWaitMs) <= 0 ||
      (capture_wait_.revents & POLLIN) == 0) {
    return true;
  }
  sockaddr_in sender = {};
  socklen_t sender_size = sizeof(sender);
  const ssize_t received =
      recvfrom(receive_socket_, receive_buffer_, sizeof(receive_buffer_),
               MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&sender),
               &sender_size);
  // Only the device's own 48-byte datagrams carry audio; its source port and
  // bytes 0-15 are not examined.
  if (decoder_ == nullptr || received != static_cast<ssize_t>(kDatagramBytes) ||
      sender.sin_addr.s_addr != destination_address_.s_addr ||
      celt_decode(decoder_, receive_buffer_ + kCeltFrameOffset,
                  kCeltFrameBytes, capture_mono_frame_,
                  kFramesPer10Ms) != CELT_OK) {
    return true;
  }

  MutexLock lock(&mutex_);
  for (size_t i = 0; i < kFramesPer10Ms; ++i) {
    capture_buffer_[kEngineChannels * i] = capture_mono_frame_[i];
    capture_buffer_[kEngineChannels * i + 1] = capture_mono_frame_[i];
  }
  audio_buffer_->SetRecordedBuffer(capture_buffer_.get(), capture_frame_count_);
  audio_buffer_->DeliverRecordedData();
  return true;
}

void FileAudioDevice::SetPlayoutFormat() {
  playout_frame_count_ = kFramesPer10Ms;
  if (audio_buffer_ != nullptr) {
    audio_buffer_->SetPlayoutSampleRate(kSampleRateHz);
    audio_buffer_->SetPlayoutChannels(kEngineChannels);
  }
}

void FileAudioDevice::ReleaseCaptureBuffer() {
  capture_buffer_.reset();
  capture_buffer_bytes_ = 0;
}

}  // namespace webrtc
