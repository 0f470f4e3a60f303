// The flags and side information at the start of a frame: the joint flag
// code, the transient fields and the pitch fields.
#ifndef CELT_SIDE_INFO_H_
#define CELT_SIDE_INFO_H_

#include "celt/frame_info.h"
#include "celt/range_coder.h"

namespace celt081 {

// Frame geometry the side information depends on.
struct FrameShape {
  int N;  // samples per frame
  int overlap;
  int M;  // short blocks per frame
  int pitch_range() const { return kMaxPeriod - (N + overlap); }
};

// Fills the flag and side-information fields of info (not qi);
// tell_after_flags (optional) receives tell() after the flags.
void decode_side_info(RangeDecoder& dec, const FrameShape& shape, FrameSideInfo* info,
                      int* tell_after_flags = nullptr);

// Writes the fields of info in the encoder's order. The flags must be one of
// the eight codable combinations; returns false (and writes nothing) if not.
bool encode_side_info(const FrameSideInfo& info, const FrameShape& shape, RangeEncoder& enc);

// The flag code of a combination, or -1 if it cannot be sent.
int flag_code(int intra_ener, int has_pitch, int isTransient, int has_fold);

}  // namespace celt081

#endif  // CELT_SIDE_INFO_H_
