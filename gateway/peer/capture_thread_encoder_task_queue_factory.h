#ifndef GATEWAY_PEER_CAPTURE_THREAD_ENCODER_TASK_QUEUE_FACTORY_H_
#define GATEWAY_PEER_CAPTURE_THREAD_ENCODER_TASK_QUEUE_FACTORY_H_

#include <memory>

#include "absl/strings/string_view.h"
#include "api/task_queue/task_queue_base.h"
#include "api/task_queue/task_queue_factory.h"

// Another factory's task queues, except the voice engine's send-channel
// encoder queue, which is a CallingThreadTaskQueue over one of them: the
// bridge's thread posts each 10 ms frame's encode there from its capture
// side, and it runs on that thread instead of waking the queue's thread a
// hundred times a second.
class CaptureThreadEncoderTaskQueueFactory : public webrtc::TaskQueueFactory {
 public:
  explicit CaptureThreadEncoderTaskQueueFactory(std::unique_ptr<webrtc::TaskQueueFactory> queues);

  std::unique_ptr<webrtc::TaskQueueBase, webrtc::TaskQueueDeleter> CreateTaskQueue(
      absl::string_view name, Priority priority) const override;

 private:
  const std::unique_ptr<webrtc::TaskQueueFactory> queues_;
};

#endif  // GATEWAY_PEER_CAPTURE_THREAD_ENCODER_TASK_QUEUE_FACTORY_H_
