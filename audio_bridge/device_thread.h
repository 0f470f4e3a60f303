#ifndef AUDIO_BRIDGE_DEVICE_THREAD_H_
#define AUDIO_BRIDGE_DEVICE_THREAD_H_

#include "absl/strings/string_view.h"
#include "rtc_base/platform_thread.h"

namespace webrtc {

// Starts a joinable thread named `name` that runs `pass(object)` again and
// again until it returns false, at the media library's real-time priority:
// each side of the bridge device has a 10 ms deadline to keep. The system may
// refuse the priority; the thread then runs at the normal one and says so in
// one warning line when it starts. Joining
// (Finalize or destruction) waits for the pass that returns false.
rtc::PlatformThread SpawnDeviceThread(bool (*pass)(void* object), void* object,
                                      absl::string_view name);

}  // namespace webrtc

#endif  // AUDIO_BRIDGE_DEVICE_THREAD_H_
