/*
 * Compares the tables mode_init builds for 48000 Hz and 480-sample frames with reference values
 * read from a JSON file, and checks which rates and sizes it accepts. The fixture builds the mode
 * and loads the reference before each comparison test, while the last test makes its own modes.
 */
#include "celt/mode.h"

#include <gtest/gtest.h>

#include "celt/celt.h"
#include "celt/testing/vectors.h"

namespace celt081 {
namespace {

using testing::ints;
using testing::vector_path;

class ModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mode_init(&mode_, 48000, 480), CELT_OK);
    reference_ = testing::read_json(vector_path("mode.json"));
  }
  Mode mode_;
  Json::Value reference_;
};

TEST_F(ModeTest, LayoutMatchesTheOriginal) {
  EXPECT_EQ(mode_.nbEBands, reference_["nbEBands"].asInt());
  EXPECT_EQ(mode_.overlap, reference_["overlap"].asInt());
  EXPECT_EQ(mode_.pitchEnd, reference_["pitchEnd"].asInt());
  EXPECT_EQ(mode_.maxLM, reference_["maxLM"].asInt());
  EXPECT_EQ(mode_.nbShortMdcts, reference_["nbShortMdcts"].asInt());
  EXPECT_EQ(mode_.shortMdctSize, reference_["shortMdctSize"].asInt());
  // Two entries more than there are bands: the closing edge of the last band and then
  // shortMdctSize.
  EXPECT_EQ(std::vector<int>(mode_.eBands, mode_.eBands + mode_.nbEBands + 2),
            ints(reference_["eBands"]));
  EXPECT_EQ(std::vector<int>(mode_.logN, mode_.logN + mode_.nbEBands), ints(reference_["logN"]));
  // Stops here on a mismatch, because this count drives the row loop below.
  ASSERT_EQ(mode_.nbAllocVectors, reference_["nbAllocVectors"].asInt());
  for (int row = 0; row < mode_.nbAllocVectors; row++) {
    EXPECT_EQ(std::vector<int>(mode_.allocVectors[row], mode_.allocVectors[row] + mode_.nbEBands),
              ints(reference_["allocVectors"][row]))
        << "row " << row;
  }
}

TEST_F(ModeTest, LaplaceModelsMatchTheOriginal) {
  std::vector<int> prob;
  // The reference is one flat list: decay and start for each band, first for the inter models and
  // then for the intra models.
  for (const LaplaceModel* models : {mode_.inter_prob, mode_.intra_prob}) {
    for (int i = 0; i < mode_.nbEBands; i++) {
      prob.push_back(models[i].decay);
      prob.push_back(models[i].start);
    }
  }
  EXPECT_EQ(prob, ints(reference_["prob"]));
}

TEST_F(ModeTest, BitsCacheMatchesTheOriginalAtEveryLevel) {
  for (int LM = -1; LM <= mode_.maxLM; LM++) {
    const Json::Value& level = reference_["bits"][std::to_string(LM)];
    for (int i = 0; i < mode_.nbEBands; i++) {
      const int16_t* row = mode_.cache_row(LM, i);
      // A null in the reference marks a band with no row at this level, as for one-bin bands at LM
      // -1; cache_row must then return nullptr.
      if (level[i].isNull()) {
        EXPECT_EQ(row, nullptr) << "LM " << LM << " band " << i;
        continue;
      }
      ASSERT_NE(row, nullptr) << "LM " << LM << " band " << i;
      EXPECT_EQ(std::vector<int>(row, row + kMaxPseudo), ints(level[i]))
          << "LM " << LM << " band " << i;
    }
  }
  // One step outside each limit must give nullptr, not a neighbouring row.
  EXPECT_EQ(mode_.cache_row(-2, 0), nullptr);
  EXPECT_EQ(mode_.cache_row(mode_.maxLM + 1, 0), nullptr);
  EXPECT_EQ(mode_.cache_row(0, mode_.nbEBands), nullptr);
}

TEST(ModeInit, RefusesWhatItCannotServe) {
  struct Case {
    int Fs;
    int frame_size;
    int expected;
  };
  // The rates 31999 and 96001 and the sizes 62 and 1026 lie just outside the limits, and 481 is
  // odd. Sizes 512 and 256 pass the range checks but give 128-sample short blocks, which would
  // need 51200 Hz. Sizes 960 and 240 both divide into blocks of 120.
  for (const Case& c : {Case{31999, 480, CELT_BAD_ARG}, Case{96001, 480, CELT_BAD_ARG},
                        Case{48000, 62, CELT_BAD_ARG}, Case{48000, 1026, CELT_BAD_ARG},
                        Case{48000, 481, CELT_BAD_ARG}, Case{44100, 512, CELT_INVALID_MODE},
                        Case{48000, 256, CELT_INVALID_MODE}, Case{48000, 960, CELT_OK},
                        Case{48000, 240, CELT_OK}}) {
    Mode mode;
    EXPECT_EQ(mode_init(&mode, c.Fs, c.frame_size), c.expected) << c.Fs << "/" << c.frame_size;
  }
  EXPECT_EQ(mode_init(nullptr, 48000, 480), CELT_BAD_ARG);
}

}  // namespace
}  // namespace celt081
