#include "celt/concealment.h"

#include <gtest/gtest.h>

#include <cstring>

#include "celt/testing/concealment_records.h"
#include "celt/testing/vectors.h"

namespace celt081 {
namespace {

using testing::ConcealmentRecord;
using testing::ConcealmentSide;
using testing::kRecordFrameSize;

const std::vector<ConcealmentRecord>& records() {
  static const std::vector<ConcealmentRecord> loaded = testing::read_concealment_records();
  return loaded;
}

// From the original's state before a concealed frame, one frame through each
// entry point: the state after it and the output word for word, the sign of
// zeros included.
TEST(Concealment, ReproducesTheOriginalsStatesWordForWord) {
  ASSERT_EQ(records().size(), 20u);
  for (const ConcealmentRecord& record : records()) {
    ConcealmentSide ours = record.in;
    int16_t pcm[kRecordFrameSize];
    ASSERT_TRUE(conceal_frame(testing::standard_mode(), ours.loss, ours.signal, pcm))
        << record.name;
    EXPECT_EQ(testing::compare_states(ours, record.out), "") << record.name;
    EXPECT_EQ(std::memcmp(pcm, record.pcm, sizeof pcm), 0) << record.name;

    ours = record.in;
    float pcm_float[kRecordFrameSize];
    ASSERT_TRUE(conceal_frame(testing::standard_mode(), ours.loss, ours.signal, pcm_float))
        << record.name;
    EXPECT_EQ(testing::compare_states(ours, record.out), "") << record.name;
    EXPECT_EQ(std::memcmp(pcm_float, record.pcm_float, sizeof pcm_float), 0) << record.name;
  }
}

// What it cannot serve it refuses before changing anything.
TEST(Concealment, RefusesANullOutputAndAStateItNeverLeaves) {
  ASSERT_FALSE(records().empty());
  const ConcealmentSide& start = records()[1].in;  // within a run
  int16_t pcm[kRecordFrameSize] = {};
  ConcealmentSide ours = start;
  EXPECT_FALSE(conceal_frame(testing::standard_mode(), ours.loss, ours.signal,
                             static_cast<int16_t*>(nullptr)));
  EXPECT_EQ(testing::compare_states(ours, start), "");
  for (int period : {0, 101, 513, -1}) {
    ours = start;
    ours.loss.period = period;
    EXPECT_FALSE(conceal_frame(testing::standard_mode(), ours.loss, ours.signal, pcm)) << period;
    EXPECT_EQ(ours.signal.deemph_mem, start.signal.deemph_mem) << period;
  }
  ours = start;
  ours.loss.loss_count = -1;
  EXPECT_FALSE(conceal_frame(testing::standard_mode(), ours.loss, ours.signal, pcm));
}

}  // namespace
}  // namespace celt081
