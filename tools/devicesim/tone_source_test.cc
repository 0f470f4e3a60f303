#include "tools/devicesim/tone_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

#include "device_link/link_format.h"

namespace peergate {
namespace {

TEST(ToneSource, FrequencyAndLevelCarryAcrossFrames) {
  std::unique_ptr<ToneSource> tone;
  ASSERT_EQ(ToneSource::Create(1000, -6, &tone), 0);
  std::vector<int16_t> pcm(100 * device_link::kFrameSamples);
  for (int f = 0; f < 100; ++f)
    ASSERT_EQ(tone->NextFrame(pcm.data() + f * device_link::kFrameSamples), 1);
  int rising = 0;
  int largest_step = 0;
  for (size_t i = 1; i < pcm.size(); ++i) {
    if (pcm[i - 1] < 0 && pcm[i] >= 0) ++rising;
    largest_step = std::max(largest_step, std::abs(pcm[i] - pcm[i - 1]));
  }
  EXPECT_NEAR(rising, 1000, 1);
  EXPECT_NEAR(*std::max_element(pcm.begin(), pcm.end()), 16422, 2);  // -6 dBFS
  // A phase jump at a frame boundary would show as a step far above the
  // tone's own largest step, 2*pi*1000/48000 of its amplitude (about 2150).
  EXPECT_LT(largest_step, 2200);
}

TEST(ToneSource, RefusesWhatIsNotATone) {
  std::unique_ptr<ToneSource> tone;
  for (auto [hz, dbfs] : {std::pair{0.0, -6.0}, {24000.0, -6.0}, {-5.0, -6.0}, {1000.0, 1.0}}) {
    EXPECT_EQ(ToneSource::Create(hz, dbfs, &tone), -1) << hz << " " << dbfs;
  }
  EXPECT_EQ(ToneSource::Create(1000, -6, nullptr), -1);
  ASSERT_EQ(ToneSource::Create(1000, -6, &tone), 0);
  EXPECT_EQ(tone->NextFrame(nullptr), -1);
}

}  // namespace
}  // namespace peergate
