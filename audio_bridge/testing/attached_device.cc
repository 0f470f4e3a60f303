/*
 * Builds a FileAudioDevice aimed at the loopback test address and ties it to an AudioDeviceBuffer
 * whose callback is the fake transport.
 */
#include "audio_bridge/testing/attached_device.h"

#include <utility>

#include "api/task_queue/default_task_queue_factory.h"
#include "audio_bridge/testing/udp_test_socket.h"

namespace webrtc {

std::unique_ptr<FileAudioDevice> LoopbackDevice(uint16_t port, DeviceClock& clock,
                                                std::shared_ptr<BridgeCounters> counters) {
  return std::make_unique<FileAudioDevice>(0, port, UdpTestSocket::Ipv4(kTestDeviceAddress),
                                           std::move(counters), clock);
}

AttachedDevice::AttachedDevice(std::unique_ptr<FileAudioDevice> device)
    : task_queue_factory_(CreateDefaultTaskQueueFactory()),
      buffer_(task_queue_factory_.get()),
      device_(std::move(device)) {
  buffer_.RegisterAudioCallback(&transport_);
  device_->AttachAudioBuffer(&buffer_);
}

AttachedDevice::~AttachedDevice() {
  // Reset by hand, not left to member order, so that the device is gone before the callback it
  // reaches through the buffer is cleared.
  device_.reset();
  buffer_.RegisterAudioCallback(nullptr);
}

}  // namespace webrtc
