/*
 * Reads the flags and coarse energy steps at the start of a frame and prints them as one line of
 * text. Both parts come from the same range decoder, so the side information must be decoded
 * before the energies, and tell is taken after both.
 */
#include "celt/frame_info.h"

#include <cstdio>

#include "celt/celt.h"
#include "celt/quant_energy.h"
#include "celt/side_info.h"

namespace celt081 {
namespace {

constexpr int kSampleRate = 48000;
constexpr int kFrameSize = 480;

// The mode is built on the first call and shared from then on. If mode_init() fails, the null
// pointer is kept and later calls do not retry.
const Mode* standard_mode() {
  static const Mode* const mode = [] {
    static Mode m;
    return mode_init(&m, kSampleRate, kFrameSize) == CELT_OK ? &m : nullptr;
  }();
  return mode;
}

}  // namespace

int read_frame_side_info(const unsigned char* data, int len, FrameSideInfo* out) {
  if (data == nullptr || out == nullptr) return CELT_BAD_ARG;
  if (len < 1 || len > kMaxFrameBytes) return CELT_CORRUPTED_DATA;
  const Mode* mode = standard_mode();
  // This is the last failure return, and out is cleared only after it, so a refused call leaves
  // out as it was.
  if (mode == nullptr) return CELT_INTERNAL_ERROR;
  *out = FrameSideInfo{};
  RangeDecoder dec;
  dec.init(data, len);
  const FrameShape shape{mode->frame_size, mode->overlap, mode->nbShortMdcts};
  decode_side_info(dec, shape, out);
  // The steps do not depend on the energy state, so a zero state will do.
  float energy[kMaxBands] = {};
  // The budget is half the frame's bits less 8: 32 bytes give 120, while 1 byte gives -4 and
  // leaves nothing for the energies.
  unquant_coarse_energy(*mode, energy, 4 * len - 8, out->intra_ener != 0, dec, out->qi, nullptr);
  out->nbEBands = mode->nbEBands;
  out->tell = dec.tell();
  return CELT_OK;
}

std::string describe_frame_side_info(const FrameSideInfo& info) {
  char head[160];
  std::snprintf(head, sizeof head, "intra=%d pitch=%d transient=%d fold=%d", info.intra_ener,
                info.has_pitch, info.isTransient, info.has_fold);
  std::string text = head;
  if (info.isTransient) {
    std::snprintf(head, sizeof head, " shift=%d time=%d weight_shift=%d weight_pos=%d",
                  info.transient_shift, info.transient_time, info.mdct_weight_shift,
                  info.mdct_weight_pos);
    text += head;
  }
  if (info.has_pitch) {
    std::snprintf(head, sizeof head, " pitch_index=%d gain_id=%d", info.pitch_index, info.gain_id);
    text += head;
  }
  text += " qi=";
  // The second bound protects qi when a caller filled in nbEBands itself.
  for (int i = 0; i < info.nbEBands && i < kMaxBands; i++) {
    if (i > 0) text += ',';
    text += std::to_string(info.qi[i]);
  }
  return text;
}

}  // namespace celt081
