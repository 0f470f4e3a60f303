/*
 * Gets each queue from the wrapped factory and puts a CallingThreadTaskQueue around it when the
 * name is exactly the encoder's.
 */
#include "gateway/peer/capture_thread_encoder_task_queue_factory.h"

#include <utility>

#include "gateway/peer/calling_thread_task_queue.h"

namespace {

// The name the library's ChannelSend gives its encoder queue.
constexpr absl::string_view kEncoderQueueName = "AudioEncoder";

}  // namespace

CaptureThreadEncoderTaskQueueFactory::CaptureThreadEncoderTaskQueueFactory(
    std::unique_ptr<webrtc::TaskQueueFactory> queues)
    : queues_(std::move(queues)) {}

std::unique_ptr<webrtc::TaskQueueBase, webrtc::TaskQueueDeleter>
CaptureThreadEncoderTaskQueueFactory::CreateTaskQueue(absl::string_view name,
                                                      Priority priority) const {
  std::unique_ptr<webrtc::TaskQueueBase, webrtc::TaskQueueDeleter> queue =
      queues_->CreateTaskQueue(name, priority);
  if (name != kEncoderQueueName) {
    return queue;
  }
  // The wrapper owns the library's queue from here on. It has to come from new: TaskQueueDeleter
  // calls Delete(), which resets the backing queue and then does `delete this`.
  return std::unique_ptr<webrtc::TaskQueueBase, webrtc::TaskQueueDeleter>(
      new CallingThreadTaskQueue(std::move(queue)));
}
