/*
 * Checks the encoder against recorded vectors at three levels of strictness: decision by decision
 * from a trace, byte by byte for two signals, and by decoded quality for further ones. The byte
 * and quality tests send PCM through encode_stream; the quality test then puts both our stream and
 * the recorded one through decode_stream and segmental_snr. Encoder and decoder carry state
 * between frames, so each stream gets a fresh object and its frames go through in order.
 */
#include "celt/encoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "celt/celt.h"
#include "celt/decoder.h"
#include "celt/testing/reference_mode.h"
#include "celt/testing/test_names.h"
#include "celt/testing/trace_compare.h"
#include "celt/testing/vectors.h"

namespace celt081 {
namespace {

constexpr int kFrameBytes = testing::kFrameBytes;
constexpr int kFrameSize = testing::kFrameSamples;

using testing::standard_mode;

// 32 bytes per frame with the vectors' set a (the link's settings) or set c
// (every frame intra).
std::vector<unsigned char> encode_stream(const std::vector<int16_t>& pcm,
                                         testing::EncoderSettings settings = testing::kSetA) {
  Encoder encoder(standard_mode());
  EXPECT_EQ(encoder.set_complexity(settings.complexity), CELT_OK);
  EXPECT_EQ(encoder.set_prediction(settings.prediction), CELT_OK);
  // The division rounds down, so samples after the last whole frame are not encoded.
  const size_t frames = pcm.size() / kFrameSize;
  std::vector<unsigned char> stream(frames * kFrameBytes);
  for (size_t f = 0; f < frames; f++) {
    // EXPECT rather than ASSERT, because gtest's fatal assertions only compile in functions that
    // return void.
    EXPECT_EQ(
        encoder.encode(&pcm[f * kFrameSize], kFrameSize, &stream[f * kFrameBytes], kFrameBytes),
        kFrameBytes);
  }
  return stream;
}

// Decodes with one decoder from first frame to last. The result holds whole frames only, so for a
// stream from encode_stream it is never longer than the input, which segmental_snr relies on when
// it indexes both.
std::vector<int16_t> decode_stream(const std::vector<unsigned char>& stream) {
  Decoder decoder(standard_mode());
  const size_t frames = stream.size() / kFrameBytes;
  std::vector<int16_t> pcm(frames * kFrameSize);
  for (size_t f = 0; f < frames; f++) {
    EXPECT_EQ(
        decoder.decode(&stream[f * kFrameBytes], kFrameBytes, &pcm[f * kFrameSize], kFrameSize),
        CELT_OK);
  }
  return pcm;
}

// Mean over frames of the per-frame SNR in dB (clamped to [-10, 60] so that
// silent frames neither dominate nor vanish), output delayed by the overlap.
double segmental_snr(const std::vector<int16_t>& input, const std::vector<int16_t>& output) {
  const int delay = 120;
  double total = 0;
  int frames = 0;
  // The last frame is left out: its delayed counterpart would end 120 samples past the output.
  // Adding on the left, instead of subtracting from the unsigned size, keeps an output shorter
  // than that from wrapping around; it then yields no frames and a result of 0.
  for (size_t start = 0; start + kFrameSize + delay <= output.size(); start += kFrameSize) {
    double signal = 0;
    double noise = 0;
    for (int k = 0; k < kFrameSize; k++) {
      const double x = input[start + k];
      const double y = output[start + k + delay];
      signal += x * x;
      noise += (x - y) * (x - y);
    }
    // The small terms keep the division and the logarithm finite. A silent frame reproduced
    // exactly gives log10(1) = 0 dB, while a loud one without error would give well over 100 dB
    // and is cut to 60.
    double snr = 10 * std::log10((signal + 1e-9) / (noise + 1e-9));
    total += std::min(60.0, std::max(-10.0, snr));
    frames++;
  }
  return frames > 0 ? total / frames : 0;
}

// Decision by decision against the original encoder's trace: flags, energy
// steps, tf, allocation, band events and the energy state.
TEST(EncoderTrace, EveryDecisionMatchesTheOriginal) {
  const std::vector<int16_t> input = testing::read_pcm(testing::vector_path("input/clicks.s16"));
  const std::vector<Json::Value> lines =
      testing::read_trace(testing::vector_path("traces/enc_clicks.a.jsonl.gz"));
  // Without this, an empty trace would skip the loop and the test would pass having compared
  // nothing.
  ASSERT_FALSE(lines.empty());
  Encoder encoder(standard_mode());
  encoder.set_complexity(testing::kSetA.complexity);
  encoder.set_prediction(testing::kSetA.prediction);
  FrameTrace trace;
  unsigned char frame[kFrameBytes];
  for (const Json::Value& line : lines) {
    // The trace line names the frame to encode, but the encoder's state comes from the previous
    // call, so the lines have to follow the stream without gaps.
    const int f = line["frame"].asInt();
    ASSERT_EQ(encoder.encode(&input[f * kFrameSize], kFrameSize, frame, kFrameBytes, &trace),
              kFrameBytes);
    // Fatal on the first mismatch, since a differing decision feeds into the state and later
    // frames would report only its consequences.
    ASSERT_EQ(testing::compare_trace(
                  trace, line,
                  {"intra_ener", "isTransient", "has_fold", "delayedIntra", "qi", "tf_select",
                   "tf_res", "pulses", "fine_quant", "bandLogE", "oldBandE", "tell_final"}),
              "")
        << "frame " << f;
  }
}

// The set letter picks the recorded stream's file name and the settings configure our encoder, so
// the two must describe the same set.
struct ExactCase {
  const char* signal;
  const char* set;
  testing::EncoderSettings settings;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of ExactCase;
// otherwise a failing case would be printed as raw bytes.
void PrintTo(const ExactCase& c, std::ostream* out) {
  *out << c.signal << " set " << c.set << " (complexity " << c.settings.complexity
       << ", prediction " << c.settings.prediction << ")";
}

class EncoderExactTest : public ::testing::TestWithParam<ExactCase> {};

TEST_P(EncoderExactTest, ByteIdenticalToTheOriginal) {
  const std::string signal = GetParam().signal;
  const std::vector<int16_t> input =
      testing::read_pcm(testing::vector_path("input/" + signal + ".s16"));
  const std::vector<unsigned char> expected = testing::read_bytes(
      testing::vector_path("streams/" + signal + "." + GetParam().set + ".bit"));
  ASSERT_FALSE(input.empty());
  const std::vector<unsigned char> ours = encode_stream(input, GetParam().settings);
  // The frame loop indexes both streams by our length, so equal sizes must be established first.
  ASSERT_EQ(ours.size(), expected.size());
  for (size_t f = 0; f < ours.size() / kFrameBytes; f++) {
    ASSERT_TRUE(std::equal(&ours[f * kFrameBytes], &ours[(f + 1) * kFrameBytes],
                           &expected[f * kFrameBytes]))
        << signal << " frame " << f;
  }
}

INSTANTIATE_TEST_SUITE_P(Vectors, EncoderExactTest,
                         ::testing::Values(ExactCase{"speech", "a", testing::kSetA},
                                           ExactCase{"clicks", "a", testing::kSetA},
                                           ExactCase{"speech", "c", testing::kSetC},
                                           ExactCase{"clicks", "c", testing::kSetC}),
                         [](const auto& info) {
                           // gtest needs unique names within a suite; the set letter keeps the two
                           // speech cases and the two clicks cases apart.
                           return testing::test_name(std::string(info.param.signal) + "_" +
                                                     info.param.set);
                         });

class EncoderCloseTest : public ::testing::TestWithParam<const char*> {};

// Float rounding may make a frame differ from the original's; from there on
// the streams diverge. The quality must stay where the original's is.
TEST_P(EncoderCloseTest, SameFramesOrTheSameQuality) {
  const std::string signal = GetParam();
  const std::vector<int16_t> input =
      testing::read_pcm(testing::vector_path("input/" + signal + ".s16"));
  const std::vector<unsigned char> expected =
      testing::read_bytes(testing::vector_path("streams/" + signal + ".a.bit"));
  ASSERT_FALSE(input.empty());
  const std::vector<unsigned char> ours = encode_stream(input);
  ASSERT_EQ(ours.size(), expected.size());
  const size_t frames = ours.size() / kFrameBytes;
  size_t identical = 0;
  for (size_t f = 0; f < frames; f++) {
    // Adds 1 for a match and 0 otherwise. Frames are compared by position, so any that agree again
    // after a difference still count.
    identical += std::equal(&ours[f * kFrameBytes], &ours[(f + 1) * kFrameBytes],
                            &expected[f * kFrameBytes]);
  }
  // Both streams go through the same decoder, so a gap between the two figures comes from the
  // encoded bytes alone.
  const double ours_snr = segmental_snr(input, decode_stream(ours));
  const double original_snr = segmental_snr(input, decode_stream(expected));
  std::printf(
      "[ figures  ] %s: %zu/%zu frames identical (%.1f %%), segmental SNR %.2f dB (original %.2f "
      "dB)\n",
      signal.c_str(), identical, frames, 100.0 * identical / frames, ours_snr, original_snr);
  RecordProperty("identical_frames", static_cast<int>(identical));
  // Identical streams decode to the same figure, so the bound matters only once a frame differs.
  // If the recorded stream reaches 12.0 dB, ours must reach 11.8 dB.
  if (identical < frames) {
    EXPECT_GE(ours_snr, original_snr - 0.2) << signal;
  }
}

// Only signal names are listed, as the test always uses set a, both for the recorded file and for
// encode_stream's default settings.
INSTANTIATE_TEST_SUITE_P(Vectors, EncoderCloseTest,
                         ::testing::Values("silence", "quiet_noise", "sine440_m6", "sine440_m40",
                                           "sine1k_m6", "sine1k_m40", "sweep", "white_noise",
                                           "music", "square", "dc_tone", "switch"),
                         [](const auto& info) { return testing::test_name(info.param); });

}  // namespace
}  // namespace celt081
