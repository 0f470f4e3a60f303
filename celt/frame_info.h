// The side information at the start of a frame, read without decoding it:
// for tools that show what a frame carries.
#ifndef CELT_FRAME_INFO_H_
#define CELT_FRAME_INFO_H_

#include <string>

#include "celt/mode.h"

namespace celt081 {

struct FrameSideInfo {
  int flag_bits = 0;  // the flag code (0, 1, 6, 7, 8..11)
  int intra_ener = 0;
  int has_pitch = 0;
  int isTransient = 0;
  int has_fold = 0;
  int transient_shift = 0;
  int transient_time = -1;
  int mdct_weight_shift = 0;
  int mdct_weight_pos = 0;
  int pitch_index = 0;
  int gain_id = 0;
  int nbEBands = 0;
  int qi[kMaxBands] = {};  // coarse energy steps, -1 where the budget ran out
  int tell = 0;            // bits used after the coarse energy
};

// Reads a frame of the 48 kHz / 480-sample mode of len bytes (1..kMaxFrameBytes).
// Returns CELT_OK, CELT_BAD_ARG for a null pointer, or CELT_CORRUPTED_DATA
// for a length outside that range (as the decoder does).
int read_frame_side_info(const unsigned char* data, int len, FrameSideInfo* out);

// One line: "intra=1 pitch=0 transient=1 fold=1 shift=3 time=119 qi=0,-1,...".
std::string describe_frame_side_info(const FrameSideInfo& info);

}  // namespace celt081

#endif  // CELT_FRAME_INFO_H_
