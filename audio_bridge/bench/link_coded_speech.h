#ifndef AUDIO_BRIDGE_BENCH_LINK_CODED_SPEECH_H_
#define AUDIO_BRIDGE_BENCH_LINK_CODED_SPEECH_H_

#include <cstdint>
#include <string>
#include <vector>

namespace webrtc {

// A speech file as the device sends it and as the bridge decodes it: every
// 10 ms frame through the link's CELT encoder (the device's settings) and
// back through the bridge's decoder with nothing lost. The figures programs
// measure against the decode.
struct LinkCodedSpeech {
  // The link frames, device_link::kCeltFrameBytes each.
  std::vector<std::vector<uint8_t>> frames;
  // Their decode, device_link::kFrameSamples samples each.
  std::vector<std::vector<int16_t>> decoded;
};

// Reads `path` (48 kHz mono WAV or raw s16); false with `error` set when it
// cannot.
bool ReadLinkCodedSpeech(const std::string& path, LinkCodedSpeech* speech, std::string* error);

}  // namespace webrtc

#endif  // AUDIO_BRIDGE_BENCH_LINK_CODED_SPEECH_H_
