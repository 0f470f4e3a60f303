/*
 * Replays recorded inputs through analyse_frame() and compares every frame with an encoder trace
 * stored as JSON lines. One signal state runs through the whole trace, so an error in one frame
 * can show up again in later ones; the first failing frame is the one to look at. A last test
 * covers null buffers and an unusable mode.
 */
#include "celt/frame_analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "celt/testing/trace_test_util.h"

namespace celt081 {
namespace {

using testing::floats;
using testing::read_pcm;
using testing::read_trace;
using testing::vector_path;

// The number of shape values the trace holds per frame; the bins from here up to 480 are not
// compared.
constexpr int kCodedBins = 400;

// Largest difference between two spectra relative to the trace's peak (the
// trace keeps 7 significant digits of these arrays).
float spectrum_error(const float* got, const std::vector<float>& want) {
  // The floor keeps a silent frame from dividing by zero. With a peak of 200, a difference of
  // 0.0001 gives 5e-7, within the 1e-6 limit used below.
  float peak = 1e-3f;
  for (float v : want) peak = std::max(peak, std::fabs(v));
  float worst = 0;
  for (size_t j = 0; j < want.size(); j++)
    worst = std::max(worst, std::fabs(got[j] - want[j]) / peak);
  return worst;
}

class FrameAnalysisTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running with an unset mode. The 480 must match
  // the frame length written out in check_against_trace().
  void SetUp() override { ASSERT_EQ(mode_init(&mode_, 48000, 480), 0); }

  // Runs the analysis over an input and checks every frame of its encoder
  // trace: the detector, the spectrum, energies, shapes and decisions.
  void check_against_trace(const std::string& input, const std::string& trace_file) {
    const std::vector<int16_t> pcm = read_pcm(vector_path(input));
    const std::vector<Json::Value> trace = read_trace(vector_path(trace_file));
    ASSERT_FALSE(trace.empty()) << trace_file;
    // A trace of 40 frames needs 40 * 480 = 19200 samples. This covers the reads below as long as
    // the trace numbers its frames from 0 without gaps.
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
      // The detector's own result is compared in every frame, whether or not it led to short
      // blocks; the fields meant for coding are checked further down.
      EXPECT_EQ(fa.transient.time, t["transient_n"].asInt());
      EXPECT_FLOAT_EQ(fa.transient.ratio, t["transient_ratio"].asFloat());
      EXPECT_FLOAT_EQ(state.frame_max, t["frame_max"].asFloat());
      EXPECT_EQ(fa.short_blocks, t["shortBlocks"].asInt());
      EXPECT_EQ(fa.has_fold, t["has_fold"].asInt() == 1);
      // The trace's shift is compared only with short blocks, and its time only with a nonzero
      // shift. The folding figures are compared only in long-block frames, since short blocks
      // leave them at zero.
      if (fa.short_blocks != 0) {
        transients++;
        EXPECT_EQ(fa.transient_shift, t["transient_shift"].asInt());
        if (fa.transient_shift != 0) {
          EXPECT_EQ(fa.transient_time, t["transient_time"].asInt());
        }
      } else {
        EXPECT_FLOAT_EQ(fa.folding.band_ratio, t["fold_ratio_bands"].asFloat());
        EXPECT_FLOAT_EQ(fa.folding.ratio, t["fold_ratio"].asFloat());
        EXPECT_FLOAT_EQ(state.folding.tonal_average, t["tonal_average"].asFloat());
        folds_off += fa.has_fold ? 0 : 1;
      }
      // Checked outside the branches, so frames that get no weighting must agree with the trace as
      // well.
      EXPECT_EQ(fa.mdct_weight.shift, t["mdct_weight_shift"].asInt());
      EXPECT_EQ(fa.mdct_weight.pos, t["mdct_weight_pos"].asInt());
      weighted += fa.mdct_weight.shift > 0;
      // The trace keeps 7 significant digits of the spectra and 9 of the
      // energies; the transform rounds like the original's, so nothing more
      // than that printing separates the values.
      EXPECT_LT(spectrum_error(fa.freq, floats(t["freq_mdct"])), 1e-6f);
      const std::vector<float> energy = floats(t["bandE_analysis"]);
      const std::vector<float> log_energy = floats(t["bandLogE"]);
      for (int i = 0; i < mode_.nbEBands; i++) {
        EXPECT_FLOAT_EQ(fa.bandE[i], energy[i]) << "band " << i;
        EXPECT_FLOAT_EQ(fa.bandLogE[i], log_energy[i]) << "band " << i;
      }
      const std::vector<float> X = floats(t["X"]);
      ASSERT_EQ(X.size(), static_cast<size_t>(kCodedBins));
      for (int j = 0; j < kCodedBins; j++) EXPECT_NEAR(fa.X[j], X[j], 1e-6f) << "bin " << j;
    }
    // The counts go to the test report and are not asserted; they show how often an input reached
    // each path.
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
  // The cast selects the int16 overload; a bare nullptr would fit the float one equally well and
  // not compile.
  EXPECT_FALSE(analyse_frame(mode_, state, static_cast<const int16_t*>(nullptr), &fa));
  EXPECT_FALSE(analyse_frame(mode_, state, pcm, nullptr));
  // A default-constructed mode has no usable sizes, so it is refused before any sample is read.
  Mode empty;
  EXPECT_FALSE(analyse_frame(empty, state, pcm, &fa));
}

}  // namespace
}  // namespace celt081
