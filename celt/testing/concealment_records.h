// The original's decoder state before and after single concealed frames
// (plc/states.bin and states.json of the vectors), for testing the
// concealment and its stages apart from the good-frame decoder.
#ifndef CELT_TESTING_CONCEALMENT_RECORDS_H_
#define CELT_TESTING_CONCEALMENT_RECORDS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "celt/concealment.h"
#include "celt/frame_synthesis.h"

namespace celt081::testing {

inline constexpr int kRecordFrameSize = 480;

struct ConcealmentSide {
  ConcealmentState loss;
  DecoderSignalState signal;
};

struct ConcealmentRecord {
  std::string name;  // "speech.a burst5 frame 25"
  ConcealmentSide in;
  ConcealmentSide out;
  float pcm_float[kRecordFrameSize] = {};
  int16_t pcm[kRecordFrameSize] = {};
};

// Empty if the files are missing or do not have the expected layout.
std::vector<ConcealmentRecord> read_concealment_records();

// Word for word, so that the sign of a zero counts: the first difference
// between two states, empty if there is none.
std::string compare_states(const ConcealmentSide& ours, const ConcealmentSide& reference);

}  // namespace celt081::testing

#endif  // CELT_TESTING_CONCEALMENT_RECORDS_H_
