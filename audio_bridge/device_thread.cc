#include "audio_bridge/device_thread.h"

namespace webrtc {

rtc::PlatformThread SpawnDeviceThread(bool (*pass)(void* object), void* object,
                                      absl::string_view name) {
  return rtc::PlatformThread::SpawnJoinable(
      [pass, object] {
        while (pass(object)) {
        }
      },
      name, rtc::ThreadAttributes().SetPriority(rtc::ThreadPriority::kRealtime));
}

}  // namespace webrtc
