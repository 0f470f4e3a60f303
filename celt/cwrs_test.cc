/*
 * Checks the pulse codebook against a table of reference sizes and by sending vectors through a
 * range encoder and decoder pair. One test pins the order of the indices, which a round trip alone
 * cannot do, and the last feeds shapes that must be refused.
 */
#include "celt/cwrs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "celt/rate.h"
#include "celt/testing/vectors.h"

namespace celt081 {
namespace {

// Signs are drawn only after all K pulses are placed, so pulses on one position add up and the sum
// of magnitudes stays exactly K.
std::vector<int> random_vector(std::mt19937& rng, int n, int K) {
  std::vector<int> v(n, 0);
  for (int k = 0; k < K; k++) v[rng() % n] += 1;
  for (int& x : v) {
    if (rng() % 2) x = -x;
  }
  return v;
}

std::vector<int> round_trip(const std::vector<int>& v, int K) {
  const int n = static_cast<int>(v.size());
  std::vector<unsigned char> buffer(64);
  RangeEncoder enc;
  enc.init(buffer.data(), 64);
  encode_pulses(v.data(), n, K, enc);
  enc.finish();
  RangeDecoder dec;
  dec.init(buffer.data(), 64);
  // The filler 99 makes an entry that decode_pulses leaves unwritten show up as a mismatch.
  std::vector<int> out(n, 99);
  decode_pulses(out.data(), n, K, dec);
  return out;
}

TEST(Cwrs, CodebookSizesMatchTheOriginal) {
  const Json::Value table = testing::read_json(testing::vector_path("mode.json"))["static"]["V_NK"];
  int checked = 0;
  for (const std::string& n : table.getMemberNames()) {
    for (const std::string& K : table[n].getMemberNames()) {
      EXPECT_EQ(pvq_size(std::stoi(n), std::stoi(K)), table[n][K].asUInt()) << n << "," << K;
      checked++;
    }
  }
  EXPECT_GT(checked, 100);
  EXPECT_EQ(pvq_size(3, 2), 18u);   // 4K^2 + 2
  EXPECT_EQ(pvq_size(88, 14), 0u);  // beyond 32 bits
}

TEST(Cwrs, EveryReachableShapeRoundTrips) {
  std::mt19937 rng(81);
  int shapes = 0;
  for (int n = 2; n <= 176; n++) {
    for (int q = 1; q < kMaxPseudo; q++) {
      const int K = get_pulses(q);
      // If one K is too large for this n, larger ones are too, so the rest can be left out.
      if (!pvq_fits_in32(n, K)) break;
      shapes++;
      for (int trial = 0; trial < 3; trial++) {
        const std::vector<int> v = random_vector(rng, n, K);
        ASSERT_EQ(round_trip(v, K), v) << "n " << n << " K " << K;
      }
      // The extremes of the index range.
      std::vector<int> last(n, 0);
      last[n - 1] = -K;
      ASSERT_EQ(round_trip(last, K), last) << "n " << n << " K " << K;
      std::vector<int> first(n, 0);
      // This vector's index is exactly U(n, K + 1), the point from which decode_pulses reads the
      // first value as negative.
      first[0] = -K;
      ASSERT_EQ(round_trip(first, K), first) << "n " << n << " K " << K;
    }
  }
  EXPECT_GT(shapes, 1000);
}

TEST(Cwrs, IndexOrderRunsFromTheEndOfTheVector) {
  const std::vector<std::vector<int>> by_index = {{1, 0}, {0, 1}, {0, -1}, {-1, 0}};
  for (uint32_t index = 0; index < 4; index++) {
    unsigned char buffer[8];
    RangeEncoder enc;
    enc.init(buffer, 8);
    enc.enc_uint(index, 4);
    enc.finish();
    RangeDecoder dec;
    dec.init(buffer, 8);
    std::vector<int> out(2);
    // Index 2, for example, is below U(2, 2) = 3, so the first value is not negative; taking off
    // U(2, 1) = 1 leaves 1, which makes the second value -1.
    decode_pulses(out.data(), 2, 1, dec);
    EXPECT_EQ(out, by_index[index]) << index;
  }
}

TEST(Cwrs, RefusesShapesOutsideTheCodebook) {
  unsigned char buffer[8] = {};
  RangeEncoder enc;
  enc.init(buffer, 8);
  const std::vector<int> wrong_sum = {1, 1, 0, 0};
  encode_pulses(wrong_sum.data(), 4, 3, enc);
  encode_pulses(wrong_sum.data(), 4, kMaxPulses + 1, enc);
  // A fresh encoder already reports 1, so neither call wrote anything.
  EXPECT_EQ(enc.tell(), 1);
  RangeDecoder dec;
  dec.init(buffer, 8);
  std::vector<int> out(100, 7);
  decode_pulses(out.data(), 100, 100, dec);  // V(100, 100) does not fit
  EXPECT_EQ(out, std::vector<int>(100, 0));
}

}  // namespace
}  // namespace celt081
