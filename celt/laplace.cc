#include "celt/laplace.h"

#include <cstdlib>

namespace celt081 {
namespace {

constexpr int kTotalBits = 15;
constexpr int kTotal = 1 << kTotalBits;

// Walks the pairs of intervals: fl is the low edge of +k, fs its size.
struct LaplaceCursor {
  int fl;
  int fs;
  int decay;

  explicit LaplaceCursor(const LaplaceModel& model)
      : fl(model.start), fs(shrink(model.start, model.decay, model.start)), decay(model.decay) {}

  // The size after `size`, or 0 when no further magnitude fits.
  static int shrink(int size, int decay, int low_edge) {
    const int next = (size * decay) >> 14;
    if (next > 0) return next;
    return low_edge + 2 <= kTotal ? 1 : 0;
  }
  bool exists() const { return fs > 0; }
  void advance() {
    fl += 2 * fs;
    fs = shrink(fs, decay, fl);
  }
};

}  // namespace

int laplace_encode(RangeEncoder& enc, int value, const LaplaceModel& model) {
  if (value == 0) {
    enc.encode_bin(0, static_cast<uint32_t>(model.start), kTotalBits);
    return 0;
  }
  const int magnitude = std::abs(value);
  LaplaceCursor cursor(model);
  int k = 1;
  for (; k < magnitude; k++) {
    LaplaceCursor next = cursor;
    next.advance();
    if (!next.exists()) break;
    cursor = next;
  }
  const int coded = value > 0 ? k : -k;
  const int low = value > 0 ? cursor.fl : cursor.fl + cursor.fs;
  enc.encode_bin(static_cast<uint32_t>(low), static_cast<uint32_t>(low + cursor.fs), kTotalBits);
  return coded;
}

int laplace_decode(RangeDecoder& dec, const LaplaceModel& model) {
  const int fm = static_cast<int>(dec.decode_bin(kTotalBits));
  if (fm < model.start) {
    dec.update(0, static_cast<uint32_t>(model.start), kTotal);
    return 0;
  }
  LaplaceCursor cursor(model);
  int k = 1;
  while (cursor.exists() && fm >= cursor.fl + 2 * cursor.fs) {
    cursor.advance();
    k++;
  }
  if (!cursor.exists()) {
    // Unreachable with the mode's models (they tile the whole range); keep
    // the coder in step anyway.
    dec.update(static_cast<uint32_t>(fm), static_cast<uint32_t>(fm) + 1, kTotal);
    return 0;
  }
  const bool negative = fm >= cursor.fl + cursor.fs;
  const int low = negative ? cursor.fl + cursor.fs : cursor.fl;
  dec.update(static_cast<uint32_t>(low), static_cast<uint32_t>(low + cursor.fs), kTotal);
  return negative ? -k : k;
}

}  // namespace celt081
