// The mode and encoder settings that the original's reference vectors were
// made with, for the codec's own tests, fuzzers and benchmarks: one 48 kHz
// mono mode of 480-sample frames, 32-byte frames, and three encoder settings
// (the vectors' sets a, b and c). The device link codes with set a, which its
// own tests hold it to, so the vectors check what the link uses.
#ifndef CELT_TESTING_REFERENCE_MODE_H_
#define CELT_TESTING_REFERENCE_MODE_H_

namespace celt081::testing {

inline constexpr int kSampleRateHz = 48000;
inline constexpr int kFrameSamples = 480;
inline constexpr int kFrameBytes = 32;

struct EncoderSettings {
  int complexity;
  int prediction;
};

// No pitch predictor, inter-frame energy prediction allowed.
inline constexpr EncoderSettings kSetA{2, 1};
// The pitch predictor allowed.
inline constexpr EncoderSettings kSetB{10, 2};
// Every frame intra.
inline constexpr EncoderSettings kSetC{2, 0};

}  // namespace celt081::testing

#endif  // CELT_TESTING_REFERENCE_MODE_H_
