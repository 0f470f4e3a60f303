// The audio link between the gateway and the IP audio device: the one place
// where its datagram, its audio frames and its codec settings are written
// down. Everything that speaks the link (the gateway's bridge device, the
// device simulator, the frame tool, the packet dump library and their
// benchmarks) takes its numbers from here.
#ifndef DEVICE_LINK_LINK_FORMAT_H_
#define DEVICE_LINK_LINK_FORMAT_H_

#include <cstddef>
#include <cstdint>

namespace device_link {

// Audio: 48 kHz mono, signed 16-bit, in 10 ms frames.
inline constexpr int kSampleRateHz = 48000;
inline constexpr int kFrameSamples = 480;
inline constexpr int kFramePeriodMs = 10;
inline constexpr int64_t kFramePeriodUs = 10000;
static_assert(kFrameSamples * 1000 == kSampleRateHz * kFramePeriodMs);

// Each frame is one constant-bit-rate CELT 0.8.1 frame of 32 bytes
// (25.6 kbit/s). Complexity 2 keeps the pitch predictor off and prediction 1
// allows inter-frame energy prediction.
inline constexpr size_t kCeltFrameBytes = 32;
inline constexpr int kCeltComplexity = 2;
inline constexpr int kCeltPrediction = 1;

// The datagram, the same both ways: the header 0A 06 06 01, twelve reserved
// bytes sent as zero, then the frame. Received datagrams are judged by their
// length alone; their first 16 bytes are not examined.
inline constexpr uint8_t kDatagramHeader[] = {0x0A, 0x06, 0x06, 0x01};
inline constexpr size_t kDatagramHeaderBytes = sizeof kDatagramHeader;
inline constexpr size_t kReservedOffset = kDatagramHeaderBytes;
inline constexpr size_t kReservedBytes = 12;
inline constexpr size_t kCeltFrameOffset = kReservedOffset + kReservedBytes;
inline constexpr size_t kDatagramBytes = kCeltFrameOffset + kCeltFrameBytes;
static_assert(kDatagramBytes == 48);

// One read takes at most this many bytes, so anything longer arrives cut
// short and is dropped for its length.
inline constexpr size_t kReceiveReadBytes = 976;

// The audio port when nothing else names one (the device's factory setting).
inline constexpr uint16_t kDefaultAudioPort = 8208;

}  // namespace device_link

#endif  // DEVICE_LINK_LINK_FORMAT_H_
