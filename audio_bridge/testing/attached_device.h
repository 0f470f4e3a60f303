#ifndef AUDIO_BRIDGE_TESTING_ATTACHED_DEVICE_H_
#define AUDIO_BRIDGE_TESTING_ATTACHED_DEVICE_H_

#include <cstdint>
#include <memory>

#include "api/task_queue/task_queue_factory.h"
#include "audio_bridge/device_clock.h"
#include "audio_bridge/file_audio_device.h"
#include "audio_bridge/testing/fake_audio_transport.h"
#include "modules/audio_device/audio_device_buffer.h"

namespace webrtc {

// A bridge device whose IP device is kTestDeviceAddress : `port`, on `clock`,
// counting into `counters`.
std::unique_ptr<FileAudioDevice> LoopbackDevice(
    uint16_t port, DeviceClock& clock = DeviceClock::System(),
    std::shared_ptr<BridgeCounters> counters = std::make_shared<BridgeCounters>());

// A bridge device wired as the audio device module wires it: a real
// AudioDeviceBuffer attached, with a fake transport behind the buffer.
// Construct and destroy it on one thread (the buffer's thread checks).
class AttachedDevice {
 public:
  explicit AttachedDevice(std::unique_ptr<FileAudioDevice> device);
  ~AttachedDevice();

  FileAudioDevice& device() { return *device_; }
  AudioDeviceBuffer& buffer() { return buffer_; }
  FakeAudioTransport& transport() { return transport_; }

 private:
  FakeAudioTransport transport_;
  std::unique_ptr<TaskQueueFactory> task_queue_factory_;
  AudioDeviceBuffer buffer_;
  // Last, so that it stops and goes before the buffer it points to.
  std::unique_ptr<FileAudioDevice> device_;
};

}  // namespace webrtc

#endif  // AUDIO_BRIDGE_TESTING_ATTACHED_DEVICE_H_
