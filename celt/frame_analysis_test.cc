#include "celt/frame_analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "celt/trace_test_util.h"

namespace celt081 {
namespace {

using testing::floats;
using testing::read_pcm;
using testing::read_trace;
using testing::vector_path;

constexpr int kCodedBins = 400;

float peak_magnitude(const std::vector<float>& values) {
  float peak = 1e-3f;
  for (float v : values) peak = std::max(peak, std::fabs(v));
  return peak;
}

// Largest difference between two spectra relative to the trace's peak (the
// trace keeps 7 significant digits of these arrays).
float spectrum_error(const float* got, const std::vector<float>& want) {
  const float peak = peak_magnitude(want);
  float worst = 0;
  for (size_t j = 0; j < want.size(); j++) worst = std::max(worst, std::fabs(got[j] - want[j]) / peak);
  return worst;
}

class FrameAnalysisTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(mode_init(&mode_, 48000, 480), 0); }

  // Runs the analysis over an input and checks every frame of its encoder
  // trace: the detector, the spectrum, energies, shapes and decisions.
  void check_against_trace(const std::string& input, const std::string& trace_file) {
    const std::vector<int16_t> pcm = read_pcm(vector_path(input));
    const std::vector<Json::Value> trace = read_trace(vector_path(trace_file));
    ASSERT_FALSE(trace.empty()) << trace_file;
    ASSERT_GE(pcm.size(), trace.size() * 480);
    EncoderSignalState state;
    FrameAnalysis fa;
    int transients = 0;
    int folds_off = 0;
    int weighted = 0;
    for (const Json::Value& t : trace) {
      const int frame = t["frame"].asInt();
      SCOPED_TRACE("frame " + std::to_string(frame));
      ASSERT_TRUE(analyse_frame(mode_, state, pcm.data() + 480 * frame, &fa));
      EXPECT_EQ(fa.transient.time, t["transient_n"].asInt());
      EXPECT_FLOAT_EQ(fa.transient.ratio, t["transient_ratio"].asFloat());
      EXPECT_FLOAT_EQ(state.frame_max, t["frame_max"].asFloat());
      EXPECT_EQ(fa.short_blocks, t["shortBlocks"].asInt());
      EXPECT_EQ(fa.has_fold, t["has_fold"].asInt() == 1);
      if (fa.short_blocks != 0) {
        transients++;
        EXPECT_EQ(fa.transient_shift, t["transient_shift"].asInt());
        if (fa.transient_shift != 0) {
          EXPECT_EQ(fa.transient_time, t["transient_time"].asInt());
        }
      } else {
        EXPECT_NEAR(fa.folding.band_ratio, t["fold_ratio_bands"].asFloat(), 1e-4f);
        EXPECT_NEAR(fa.folding.ratio, t["fold_ratio"].asFloat(), 1e-4f);
        EXPECT_NEAR(state.folding.tonal_average, t["tonal_average"].asFloat(), 1e-4f);
        folds_off += fa.has_fold ? 0 : 1;
      }
      EXPECT_EQ(fa.mdct_weight.shift, t["mdct_weight_shift"].asInt());
      EXPECT_EQ(fa.mdct_weight.pos, t["mdct_weight_pos"].asInt());
      weighted += fa.mdct_weight.shift > 0;
      // The original's float FFT leaves an error of a few 1e-7 of the frame's
      // peak in every bin (an exact MDCT differs from its trace by as much);
      // in quiet bands that is a larger share of the band's own level.
      const std::vector<float> freq = floats(t["freq_mdct"]);
      const float peak = peak_magnitude(freq);
      EXPECT_LT(spectrum_error(fa.freq, freq), 1e-6f);
      const std::vector<float> energy = floats(t["bandE_analysis"]);
      const std::vector<float> log_energy = floats(t["bandLogE"]);
      for (int i = 0; i < mode_.nbEBands; i++) {
        const float noise = 1e-6f * peak / std::max(fa.bandE[i], 1e-3f);
        EXPECT_NEAR(fa.bandE[i], energy[i], (2e-6f + noise) * energy[i]) << "band " << i;
        EXPECT_NEAR(fa.bandLogE[i], log_energy[i], 1e-5f + 2 * noise) << "band " << i;
      }
      const std::vector<float> X = floats(t["X"]);
      ASSERT_EQ(X.size(), static_cast<size_t>(kCodedBins));
      for (int i = 0; i < mode_.nbEBands; i++) {
        const float tolerance = 2e-6f + 2e-6f * peak / fa.bandE[i];
        for (int j = 4 * mode_.eBands[i]; j < 4 * mode_.eBands[i + 1]; j++) {
          EXPECT_NEAR(fa.X[j], X[j], tolerance) << "bin " << j;
        }
      }
    }
    RecordProperty("transients", transients);
    RecordProperty("folds_off", folds_off);
    RecordProperty("weighted", weighted);
  }

  Mode mode_;
};

TEST_F(FrameAnalysisTest, SpeechMatchesTheEncoderTrace) {
  check_against_trace("input/speech.s16", "traces/enc_speech.a.first40.jsonl.gz");
}

TEST_F(FrameAnalysisTest, ClicksMatchTheEncoderTrace) {
  check_against_trace("input/clicks.s16", "traces/enc_clicks.a.jsonl.gz");
}

TEST_F(FrameAnalysisTest, RefusesMissingBuffers) {
  EncoderSignalState state;
  FrameAnalysis fa;
  const int16_t pcm[480] = {};
  EXPECT_FALSE(analyse_frame(mode_, state, static_cast<const int16_t*>(nullptr), &fa));
  EXPECT_FALSE(analyse_frame(mode_, state, pcm, nullptr));
  Mode empty;
  EXPECT_FALSE(analyse_frame(empty, state, pcm, &fa));
}

}  // namespace
}  // namespace celt081
