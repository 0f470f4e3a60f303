/*
 * Checks the emphasis filters against hand-worked values, then against themselves: a long run goes
 * mostly through the four-at-a-time SSE path, while a run of length one computes the same sample
 * in scalar code. The filter state travels only through the caller's memory float, so handing it
 * from one call to the next must reproduce the long run. Float and integer results are compared
 * exactly, so a change of rounding or of operation order in one path shows up.
 */
#include "celt/emphasis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace celt081 {
namespace {

TEST(Emphasis, PreEmphasisCarriesTheLastInputSampleAcrossCalls) {
  const int16_t first[3] = {100, -200, 300};
  const int16_t second[2] = {50, 0};
  float out[3];
  float memory = 0;
  pre_emphasis_int16(first, 3, out, &memory);
  EXPECT_EQ(out[0], 100.f);
  EXPECT_EQ(out[1], -200.f - 0.8f * 100.f);
  EXPECT_EQ(out[2], 300.f - 0.8f * -200.f);
  EXPECT_EQ(memory, 300.f);
  pre_emphasis_int16(second, 2, out, &memory);
  EXPECT_EQ(out[0], 50.f - 0.8f * 300.f);
  EXPECT_EQ(memory, 0.f);

  // A long run (vectorised) gives what one sample at a time gives.
  std::vector<int16_t> pcm(203);
  // Spreads over the int16 range, from -32768 at j = 0 and -24849 at j = 1. Of 203 samples the
  // first is done alone, 50 groups of four follow and two are left for the scalar tail.
  for (size_t j = 0; j < pcm.size(); j++) pcm[j] = static_cast<int16_t>((j * 7919) % 65536 - 32768);
  std::vector<float> long_run(pcm.size());
  memory = -123.f;
  pre_emphasis_int16(pcm.data(), static_cast<int>(pcm.size()), long_run.data(), &memory);
  EXPECT_EQ(memory, static_cast<float>(pcm.back()));
  float step_memory = -123.f;
  for (size_t j = 0; j < pcm.size(); j++) {
    float one;
    pre_emphasis_int16(&pcm[j], 1, &one, &step_memory);
    ASSERT_EQ(long_run[j], one) << j;
  }

  const float scaled[1] = {0.5f};
  memory = 0;
  pre_emphasis_float(scaled, 1, out, &memory);
  EXPECT_EQ(out[0], 16384.f);
}

TEST(Emphasis, DeEmphasisClipsRoundsHalfToEvenAndKeepsUnclippedMemory) {
  struct Case {
    float in;
    int16_t want;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {{2.5f, 2},          {3.5f, 4},     {-2.5f, -2},  {40000.f, 32767},
                        {-40000.f, -32768}, {nan, -32768}, {inf, 32767}, {-inf, -32768}};
  for (const Case& c : cases) {
    float memory = 0;
    // No case expects 1, so an output left unwritten fails.
    int16_t pcm = 1;
    de_emphasis_int16(&c.in, 1, &pcm, &memory);
    EXPECT_EQ(pcm, c.want) << c.in;
  }
  float memory = 0;
  const float loud[2] = {40000.f, 0.f};
  int16_t pcm[2];
  de_emphasis_int16(loud, 2, pcm, &memory);
  EXPECT_EQ(pcm[0], 32767);
  EXPECT_EQ(pcm[1], 32000);  // 0.8 * 40000, from the unclipped memory
  EXPECT_EQ(memory, 0.8f * 40000.f);

  // Long runs go through the vectorised clipping; every sample must come out
  // as the one-sample rule gives it (specials included, across chunks).
  std::vector<float> in(203);
  for (size_t j = 0; j < in.size(); j++)
    in[j] = 30000.f * std::sin(0.37f * j) + (j % 5 == 0 ? 0.5f : 0.f);
  in[190] = nan;
  in[67] = inf;
  // From 67 on the recursion stays infinite. Adding -inf here makes it NaN, which it carries to
  // the end, so outputs 100 to 202 are -32768.
  in[100] = -inf;
  std::vector<int16_t> long_run(in.size());
  memory = 0;
  de_emphasis_int16(in.data(), static_cast<int>(in.size()), long_run.data(), &memory);
  float d = 0;
  for (size_t j = 0; j < in.size(); j++) {
    int16_t one_sample;
    float step_memory = d;
    de_emphasis_int16(&in[j], 1, &one_sample, &step_memory);
    d = step_memory;
    ASSERT_EQ(long_run[j], one_sample) << j;
  }

  float out;
  memory = 0;
  const float one = 16384.f;
  de_emphasis_float(&one, 1, &out, &memory);
  EXPECT_EQ(out, 0.5f);
}

}  // namespace
}  // namespace celt081
