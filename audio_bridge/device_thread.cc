#include "audio_bridge/device_thread.h"

#include <pthread.h>
#include <sched.h>

#include <string>

#include "audio_bridge/log_lines.h"
#include "rtc_base/logging.h"

namespace webrtc {
namespace {

// The media library sets the priority before the thread's function runs and
// says nothing when the system refuses it; the operator has to know, since
// the 10 ms schedule then competes with every other process.
void WarnWithoutRealtimePriority(const std::string& name) {
  int policy = SCHED_OTHER;
  sched_param parameters = {};
  if (pthread_getschedparam(pthread_self(), &policy, &parameters) == 0 &&
      (policy == SCHED_FIFO || policy == SCHED_RR)) {
    return;
  }
  RTC_LOG(LS_WARNING) << log_lines::kRealtimePriorityRefused << name
                      << log_lines::kRealtimePriorityAdvice;
}

}  // namespace

rtc::PlatformThread SpawnDeviceThread(bool (*pass)(void* object), void* object,
                                      absl::string_view name) {
  return rtc::PlatformThread::SpawnJoinable(
      [pass, object, thread_name = std::string(name)] {
        WarnWithoutRealtimePriority(thread_name);
        while (pass(object)) {
        }
      },
      name, rtc::ThreadAttributes().SetPriority(rtc::ThreadPriority::kRealtime));
}

}  // namespace webrtc
