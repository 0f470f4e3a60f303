/*
 * Reads and writes the fields at the head of a frame. The flags come first and decide whether
 * transient or pitch fields follow. Both directions use kFlagRows, so a combination and its code
 * match on either side. Field ranges come from the frame shape, which encoder and decoder must
 * share.
 */
#include "celt/side_info.h"

namespace celt081 {
namespace {

struct FlagRow {
  int code;
  int intra_ener;
  int has_pitch;
  int isTransient;
  int has_fold;
};

// No row sets both has_pitch and isTransient. The two functions handle the pitch and transient
// fields in opposite order, and this rule keeps that from showing in the stream.
constexpr FlagRow kFlagRows[8] = {
    {0, 0, 0, 0, 1},  {1, 0, 1, 0, 1},  {8, 0, 0, 0, 0}, {9, 0, 0, 1, 1},
    {10, 0, 1, 0, 0}, {11, 1, 0, 0, 0}, {6, 1, 0, 0, 1}, {7, 1, 0, 1, 1},
};

// The time-domain shaping marker in the transient field; 1 and 2 are MDCT
// weight shifts.
constexpr int kTimeShapingShift = 3;
constexpr int kGainLevels = 16;

}  // namespace

int flag_code(int intra_ener, int has_pitch, int isTransient, int has_fold) {
  for (const FlagRow& row : kFlagRows) {
    if (row.intra_ener == intra_ener && row.has_pitch == has_pitch &&
        row.isTransient == isTransient && row.has_fold == has_fold) {
      return row.code;
    }
  }
  return -1;
}

void decode_side_info(RangeDecoder& dec, const FrameShape& shape, FrameSideInfo* info,
                      int* tell_after_flags) {
  FrameSideInfo& s = *info;
  // 0 and 1 are complete codes in two bits; 2 opens codes 8 to 11 with two more bits, and 3 opens
  // 6 and 7 with one more. Each result has a row in the table, so the loop below sets the flags
  // for any input.
  int code = static_cast<int>(dec.dec_uint(4));
  if (code == 2) {
    code = 8 + static_cast<int>(dec.dec_uint(4));
  } else if (code == 3) {
    code = 6 + static_cast<int>(dec.dec_uint(2));
  }
  s.flag_bits = code;
  for (const FlagRow& row : kFlagRows) {
    if (row.code != code) continue;
    s.intra_ener = row.intra_ener;
    s.has_pitch = row.has_pitch;
    s.isTransient = row.isTransient;
    s.has_fold = row.has_fold;
  }
  if (tell_after_flags != nullptr) *tell_after_flags = dec.tell();

  s.transient_shift = 0;
  // -1 stands for no transient; a transient without time shaping gets 0 below.
  s.transient_time = -1;
  s.mdct_weight_shift = 0;
  s.mdct_weight_pos = 0;
  if (s.isTransient) {
    const int field = static_cast<int>(dec.dec_uint(4));
    s.transient_time = 0;
    if (field == kTimeShapingShift) {
      s.transient_shift = kTimeShapingShift;
      s.transient_time =
          static_cast<int>(dec.dec_uint(static_cast<uint32_t>(shape.N + shape.overlap)));
    } else if (field != 0) {
      s.mdct_weight_shift = field;
      // Two blocks leave a single possible position, so no bits are spent on it.
      if (shape.M > 2)
        s.mdct_weight_pos = static_cast<int>(dec.dec_uint(static_cast<uint32_t>(shape.M - 1)));
    }
  }

  s.pitch_index = 0;
  s.gain_id = 0;
  if (s.has_pitch && shape.pitch_range() > 1) {
    s.pitch_index = static_cast<int>(dec.dec_uint(static_cast<uint32_t>(shape.pitch_range())));
    s.gain_id = static_cast<int>(dec.dec_uint(kGainLevels));
  }
}

bool encode_side_info(const FrameSideInfo& s, const FrameShape& shape, RangeEncoder& enc) {
  const int code = flag_code(s.intra_ener, s.has_pitch, s.isTransient, s.has_fold);
  if (code < 0) return false;
  if (code < 2) {
    enc.enc_uint(static_cast<uint32_t>(code), 4);
  } else if (code >= 8) {
    enc.enc_uint(2, 4);
    enc.enc_uint(static_cast<uint32_t>(code - 8), 4);
  } else {
    enc.enc_uint(3, 4);
    enc.enc_uint(static_cast<uint32_t>(code - 6), 2);
  }
  if (s.has_pitch && shape.pitch_range() > 1) {
    // enc_uint() writes nothing for a value outside its range, so pitch_index must be below
    // pitch_range() or the decoder loses step.
    enc.enc_uint(static_cast<uint32_t>(s.pitch_index), static_cast<uint32_t>(shape.pitch_range()));
    enc.enc_uint(static_cast<uint32_t>(s.gain_id), kGainLevels);
  }
  if (s.isTransient) {
    if (s.transient_shift == kTimeShapingShift) {
      enc.enc_uint(kTimeShapingShift, 4);
      enc.enc_uint(static_cast<uint32_t>(s.transient_time),
                   static_cast<uint32_t>(shape.N + shape.overlap));
    } else {
      // Must be 0, 1 or 2 here, since 3 would be read back as time shaping.
      enc.enc_uint(static_cast<uint32_t>(s.mdct_weight_shift), 4);
      if (s.mdct_weight_shift != 0 && shape.M != 2) {
        enc.enc_uint(static_cast<uint32_t>(s.mdct_weight_pos), static_cast<uint32_t>(shape.M - 1));
      }
    }
  }
  return true;
}

}  // namespace celt081
