#ifndef AUDIO_BRIDGE_TESTING_DEVICE_DATAGRAMS_H_
#define AUDIO_BRIDGE_TESTING_DEVICE_DATAGRAMS_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace webrtc {

// `count` datagrams as the IP device might send them: 16 leading bytes that
// are not the link's header (the bridge must not examine them), then frames
// of a 440 Hz tone from device_link's encoder, one stream in order.
std::vector<std::vector<uint8_t>> DeviceToneDatagrams(size_t count);

}  // namespace webrtc

#endif  // AUDIO_BRIDGE_TESTING_DEVICE_DATAGRAMS_H_
