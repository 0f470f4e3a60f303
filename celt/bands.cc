#include "celt/bands.h"

#include <algorithm>
#include <cmath>

#include "celt/band_energy.h"
#include "celt/cwrs.h"
#include "celt/rate.h"
#include "celt/vq.h"

namespace celt081 {

namespace {

// Largest frame (in bins) the scratch buffers hold.
constexpr int kMaxBins = 1024;
// Pieces with more than 32 bits are split in two.
constexpr int kSplitThreshold = 32 << kBitRes;
constexpr int kThetaOffset = 18;
// The angle scale 0..16384 is 1 << 14, so an angle of qb bits is shifted by 14 - qb; more bits
// would make that shift negative.
constexpr int kMaxThetaBits = 14;

// One Haar step on every pair of adjacent length-`length` rows of a piece
// of length * stride values held interleaved with the given stride. The
// constant is the original's (slightly below 1/sqrt(2)).
void haar1(float* v, int length, int stride) {
  // Running the step twice gives back the input times about 0.9999, so code_band undoes it with
  // the same call. With an odd length the last row stays as it is.
  for (int k = 0; k < stride; k++) {
    for (int j = 0; j < length / 2; j++) {
      float& a = v[stride * 2 * j + k];
      float& b = v[stride * (2 * j + 1) + k];
      const float p = a;
      const float r = b;
      a = 0.7070678f * (p + r);
      b = 0.7070678f * (p - r);
    }
  }
}

// Between `stride` interleaved blocks of `length` values (value j of block
// k at j * stride + k) and the same blocks one after the other.
void regroup(float* v, int length, int stride, bool to_blocks) {
  // The reordering needs a copy: with length 2 and stride 2, a0 b0 a1 b1 becomes a0 a1 b0 b1.
  // length * stride stays within the buffer because frame_fits bounds the frame.
  float tmp[kMaxBins];
  for (int k = 0; k < stride; k++) {
    for (int j = 0; j < length; j++) {
      const int interleaved = j * stride + k;
      const int grouped = k * length + j;
      tmp[to_blocks ? grouped : interleaved] = v[to_blocks ? interleaved : grouped];
    }
  }
  std::copy(tmp, tmp + length * stride, v);
}

void deinterleave(float* v, int length, int stride) {
  regroup(v, length, stride, true);
}
void interleave(float* v, int length, int stride) {
  regroup(v, length, stride, false);
}

// Product of two 16-bit fractions with 15 fractional bits, rounded: 16384 times 16384 gives 8192.
inline int mult16_p15(int a, int b) {
  return (16384 + static_cast<int16_t>(a) * static_cast<int16_t>(b)) >> 15;
}

// The triangular distribution of a split angle: value j of 0..q has
// frequency j + 1 up to the middle and q + 1 - j above it.
struct TriangularSymbol {
  // Sum of the frequencies before the value; the value's interval ends at fl + fs.
  uint32_t fl;
  uint32_t fs;
};

// For q = 4 the frequencies are 1, 2, 3, 2, 1 out of 9, starting at 0, 1, 3, 6 and 8.
TriangularSymbol triangular_symbol(int j, int q) {
  const int half = q >> 1;
  const uint32_t total = static_cast<uint32_t>((half + 1) * (half + 1));
  if (j <= half) return {static_cast<uint32_t>(j * (j + 1) / 2), static_cast<uint32_t>(j + 1)};
  return {total - static_cast<uint32_t>((q + 1 - j) * (q + 2 - j) / 2),
          static_cast<uint32_t>(q + 1 - j)};
}

class BandCoder {
 public:
  BandCoder(const Mode& mode, RangeEncoder* enc, RangeDecoder* dec, bool resynth, FrameTrace* trace)
      : mode_(mode),
        enc_(enc),
        dec_(dec),
        shape_needed_(dec != nullptr || resynth),
        resynth_(resynth),
        trace_(trace) {}

  void code_all(const BandFrame& frame, float* X);

 private:
  bool encoding() const { return enc_ != nullptr; }
  int tell_frac() const { return encoding() ? enc_->tell_frac() : dec_->tell_frac(); }

  void code_band(float* X, int N, int b, int spread, int tf_change, float* lowband, int LM,
                 float* lowband_out, int level);
  void code_single_bin(float* X, int b, float* lowband_out);
  // How the top level of a band reorganised it in time and frequency (and
  // its folding source with it), to be undone once it is coded.
  struct TfLayout {
    int spread;  // blocks interleaved, after the reorganisation
    int N_B;     // bins per block
    int recombine;
    int time_divide;
  };
  void reorganise_tf(float* X, float* source, TfLayout* layout, int* tf_change, int LM);
  void undo_tf(float* X, float* source, const TfLayout& layout);
  // The band coded as two halves, gain split by the angle theta; each half
  // scaled by its gain once its shape is known.
  void code_split(float* X, int N, int b, int spread, int tf_change, float* lowband, int LM,
                  int level);
  struct Theta {
    int itheta;  // 0..16384
    int qalloc;  // its cost, 1/8 bit
  };
  Theta code_theta(float* X, float* Y, int N, int qb, int spread);
  void code_leaf(float* X, int N, int b, int spread, const float* lowband, int LM, int level);

  TraceEvent* event(const char* type) {
    return trace_ != nullptr ? traced_event(type) : nullptr;
  }
  // Out of line: the event's type string is a local array, and with it
  // inline every event() of an untraced frame would pay for a stack guard.
  [[gnu::noinline]] TraceEvent* traced_event(const char* type) {
    return &trace_->add_event(type);
  }

  const Mode& mode_;
  RangeEncoder* enc_;
  RangeDecoder* dec_;
  // The decoder always needs the coded shapes (and so the folding sources);
  // the encoder only when it resynthesises.
  const bool shape_needed_;
  const bool resynth_;
  FrameTrace* trace_;
  int band_ = 0;
  // Set from the coder's true position at the start of a band, then lowered by the computed cost
  // of each symbol.
  int remaining_bits_ = 0;
};

void BandCoder::code_all(const BandFrame& frame, float* X) {
  const int M = 1 << frame.LM;
  const int bins = M * mode_.eBands[mode_.nbEBands];
  const int B = frame.short_blocks > 0 ? frame.short_blocks : 1;
  // 0 and 1 differ: 0 means no spreading at all, 1 a single block.
  const int spread = frame.has_fold ? B : 0;
  if (trace_ != nullptr) {
    trace_->set("B", B);
    trace_->set("spread", spread);
    trace_->set("total_bits", frame.total_bits);
  }
  // Collects the finished shapes as folding sources for higher bands; filled only where
  // shape_needed_ holds.
  float norm[kMaxBins];
  int balance = 0;
  float* lowband = nullptr;
  bool update_lowband = true;
  for (int i = 0; i < mode_.nbEBands; i++) {
    band_ = i;
    const int tell = tell_frac();
    // Together with the addition after code_band this adds each band's allocation minus what it
    // really used: 100 allotted and 90 spent raise the balance by 10. Bits used before band 0
    // cancel out.
    if (i > 0) balance -= tell;
    remaining_bits_ = (frame.total_bits << kBitRes) - tell - 1;
    const int start = M * mode_.eBands[i];
    const int N = M * mode_.eBands[i + 1] - start;
    // The surplus is spread over up to three bands: a balance of 30 adds 10 to this one, 15 when
    // two bands remain, and all of it in the last.
    const int share = balance / std::min(mode_.nbEBands - i, 3);
    // The upper limit is 16 bits per bin. A deficit can push the sum below zero, hence the lower
    // limit.
    const int b = std::clamp(std::min(remaining_bits_ + 1, frame.pulses[i] + share), 0, 128 * N);
    // The source is the N bins just below the band; the lowest bands may not have that many
    // beneath them.
    if (start - N >= 0) {
      // A band coded with 2 bits per bin or less is a poor source; the next
      // bands keep folding from the last good one.
      if (update_lowband) lowband = norm + start - N;
    } else {
      lowband = nullptr;
    }
    if (trace_ != nullptr) {
      BandTrace& band = trace_->add_band();
      band.values = {{"i", i},
                     {"tell", tell},
                     {"balance", balance},
                     {"remaining_bits", remaining_bits_},
                     {"b", b},
                     {"N", N},
                     {"tf_change", frame.tf_res[i]},
                     {"lowband", lowband != nullptr ? static_cast<int>(lowband - norm) : -1},
                     {"update_lowband", update_lowband ? 1 : 0}};
    }
    code_band(X + start, N, b, spread, frame.tf_res[i], lowband, frame.LM, norm + start, 0);
    balance += frame.pulses[i] + tell;
    // A band of 8 bins needs at least 17 whole bits to become the next source.
    update_lowband = (b >> kBitRes) > 2 * N;
  }
  if (dec_ != nullptr) std::fill(X + bins, X + mode_.frame_size, 0.f);
}

void BandCoder::code_single_bin(float* X, int b, float* lowband_out) {
  int sign = 0;
  // Both sides test the same two numbers, so they agree on whether a sign bit is present. Without
  // one the bin becomes +1, whatever its sign was.
  const bool coded = b >= (1 << kBitRes) && remaining_bits_ >= (1 << kBitRes);
  if (coded) {
    if (encoding()) {
      sign = X[0] < 0;
      enc_->enc_bits(sign, 1);
    } else {
      sign = static_cast<int>(dec_->dec_bits(1));
    }
    remaining_bits_ -= 1 << kBitRes;
  }
  if (TraceEvent* e = event("n1")) e->values = {{"b", b}, {"coded", coded ? 1 : 0}, {"sign", sign}};
  X[0] = sign ? -1.f : 1.f;
  if (lowband_out != nullptr) lowband_out[0] = X[0];
}

// Codes the angle between the energies of the two halves, quantised to qb
// bits.
BandCoder::Theta BandCoder::code_theta(float* X, float* Y, int N, int qb, int spread) {
  const int shift = kMaxThetaBits - qb;
  const int q = 1 << qb;
  int itheta = 0;
  if (encoding()) {
    // Both halves are brought to unit norm in place here; the angle carries the ratio that this
    // removes.
    const float mid = renormalise_vector(X, N);
    const float side = renormalise_vector(Y, N);
    const double angle = std::floor(
        0.5 + 10430.3818359375 * std::atan2(static_cast<double>(side), static_cast<double>(mid)));
    // Only a non-finite input leaves 0..16384 (the angle of two norms).
    itheta = angle >= 0 && angle <= 16384 ? static_cast<int>(angle) : 0;
    // Rounds to qb bits: with qb = 3 equal halves have angle 8192, and (8192 + 1024) >> 11 gives 4
    // of 8. The return value shifts it back to 8192.
    itheta = (itheta + ((1 << shift) >> 1)) >> shift;
  }
  int qalloc;
  // Fine angles and spread blocks are coded with equal probabilities; otherwise the triangle makes
  // angles near the middle cheaper.
  if (qb > 9 || spread > 1) {
    if (encoding()) {
      enc_->enc_uint(itheta, q + 1);
    } else {
      itheta = static_cast<int>(dec_->dec_uint(q + 1));
    }
    qalloc = log2_frac(q + 1, kBitRes);
  } else {
    const int half = q >> 1;
    const uint32_t total = static_cast<uint32_t>((half + 1) * (half + 1));
    TriangularSymbol symbol;
    if (encoding()) {
      symbol = triangular_symbol(itheta, q);
      enc_->encode(symbol.fl, symbol.fl + symbol.fs, total);
    } else {
      // Walks up from 0 to the value whose interval holds f, then consumes exactly the interval
      // that the encoder wrote.
      const uint32_t f = dec_->decode(total);
      itheta = 0;
      symbol = triangular_symbol(0, q);
      while (itheta < q && f >= symbol.fl + symbol.fs) symbol = triangular_symbol(++itheta, q);
      dec_->update(symbol.fl, symbol.fl + symbol.fs, total);
    }
    // The cost is the logarithm of total / fs plus one eighth. The decoder has the same symbol by
    // now and so charges the same amount.
    qalloc = log2_frac(total, kBitRes) - log2_frac(symbol.fs, kBitRes) + 1;
  }
  return {itheta << shift, qalloc};
}

void BandCoder::code_leaf(float* X, int N, int b, int spread, const float* lowband, int LM,
                          int level) {
  const int16_t* cache = mode_.cache_row(LM, band_);
  // q is an index into the cost table, not a pulse count; get_pulses converts it. A missing row
  // means no pulses.
  int q = cache != nullptr ? bits2pulses(cache, b) : 0;
  int curr_bits = cache != nullptr ? pulses2bits(cache, q) : 0;
  remaining_bits_ -= curr_bits;
  // Never spend more than the frame has left, even if the band's share says so.
  while (remaining_bits_ < 0 && q > 0) {
    // Refunds the old cost before charging the next lower one: with 20 left a cost of 32 gives
    // -12, goes back to 20, and a cost of 18 then fits.
    remaining_bits_ += curr_bits;
    q--;
    curr_bits = pulses2bits(cache, q);
    remaining_bits_ -= curr_bits;
  }
  const int K = get_pulses(q);
  int iy[kMaxBins];
  if (K > 0) {
    if (encoding()) {
      alg_quant(X, N, K, spread, resynth_, iy, *enc_);
    } else {
      alg_unquant(X, N, K, spread, iy, *dec_);
    }
  } else if (shape_needed_) {
    if (lowband != nullptr) {
      std::copy(lowband, lowband + N, X);
      // The source carries the sqrt(N) scaling of its own band and may be just a part of it, so
      // the copy needs its unit norm restored.
      renormalise_vector(X, N);
    } else {
      std::fill(X, X + N, 0.f);
    }
  }
  if (TraceEvent* e = event("pvq")) {
    e->values = {{"level", level},
                 {"N", N},
                 {"b", b},
                 {"LM", LM},
                 {"spread", spread},
                 {"q", q},
                 {"K", K},
                 {"curr_bits", curr_bits},
                 {"remaining_bits", remaining_bits_},
                 {"fold", K == 0 && lowband != nullptr ? 1 : 0}};
    if (K > 0) e->iy.assign(iy, iy + N);
  }
}

void BandCoder::reorganise_tf(float* X, float* source, TfLayout* layout_out, int* tf_change,
                              int LM) {
  TfLayout& layout = *layout_out;
  while (layout.spread > 1 && *tf_change > 0) {
    layout.spread >>= 1;
    layout.N_B <<= 1;
    if (encoding()) haar1(X, layout.N_B, layout.spread);
    if (source != nullptr) haar1(source, layout.N_B, layout.spread);
    layout.recombine++;
    (*tf_change)--;
  }
  while ((layout.N_B & 1) == 0 && *tf_change < 0 && layout.spread <= (1 << LM)) {
    if (encoding()) haar1(X, layout.N_B, layout.spread);
    if (source != nullptr) haar1(source, layout.N_B, layout.spread);
    layout.spread <<= 1;
    layout.N_B >>= 1;
    layout.time_divide++;
    (*tf_change)++;
  }
  if (layout.spread > 1) {
    if (encoding()) deinterleave(X, layout.N_B, layout.spread);
    if (source != nullptr) deinterleave(source, layout.N_B, layout.spread);
  }
  if (layout.recombine != 0 || layout.time_divide != 0 || layout.spread > 1) {
    if (TraceEvent* e = event("tf")) {
      e->values = {{"spread", layout.spread},
                   {"N_B", layout.N_B},
                   {"recombine", layout.recombine},
                   {"time_divide", layout.time_divide},
                   {"tf_change_left", *tf_change}};
    }
  }
}

void BandCoder::undo_tf(float* X, float* source, const TfLayout& layout) {
  if (layout.spread > 1) {
    interleave(X, layout.N_B, layout.spread);
    if (source != nullptr) interleave(source, layout.N_B, layout.spread);
  }
  int N_B = layout.N_B;
  int spread = layout.spread;
  for (int k = 0; k < layout.time_divide; k++) {
    spread >>= 1;
    N_B <<= 1;
    haar1(X, N_B, spread);
    if (source != nullptr) haar1(source, N_B, spread);
  }
  for (int k = 0; k < layout.recombine; k++) {
    haar1(X, N_B, spread);
    if (source != nullptr) haar1(source, N_B, spread);
    N_B >>= 1;
    spread <<= 1;
  }
}

void BandCoder::code_split(float* X, int N, int b, int spread, int tf_change, float* lowband,
                           int LM, int level) {
  N >>= 1;
  float* Y = X + N;
  LM--;
  spread = (spread + 1) >> 1;

  const int offset = mode_.logN[band_] + (LM << kBitRes) - kThetaOffset;
  const int n2 = 2 * N - 1;
  int qb = (b + n2 * offset) / (n2 << kBitRes);
  if (qb > (b >> (kBitRes + 1)) - 1) qb = (b >> (kBitRes + 1)) - 1;
  qb = std::clamp(qb, 0, kMaxThetaBits);
  Theta theta = {0, 0};
  if (qb != 0) theta = code_theta(X, Y, N, qb, spread);
  remaining_bits_ -= theta.qalloc;

  int imid;
  int iside;
  int delta;
  if (theta.itheta == 0) {
    imid = 32767;
    iside = 0;
    delta = -10000;
  } else if (theta.itheta == 16384) {
    imid = 0;
    iside = 32767;
    delta = 10000;
  } else {
    imid = bitexact_cos(theta.itheta);
    iside = bitexact_cos(16384 - theta.itheta);
    delta = ((N - 1) * (log2_frac(iside, kBitRes + 2) - log2_frac(imid, kBitRes + 2))) >> 2;
  }
  // With spreading the halves are blocks in time; their energies are
  // less independent, so the skew is halved.
  if (spread > 1) delta >>= 1;
  int mbits = (b - theta.qalloc / 2 - delta) / 2;
  mbits = std::max(0, std::min(mbits, b - theta.qalloc));
  const int sbits = b - theta.qalloc - mbits;
  if (TraceEvent* e = event("split")) {
    e->values = {{"level", level},
                 {"N", N},
                 {"b", b},
                 {"LM", LM},
                 {"spread", spread},
                 {"qb", qb},
                 {"itheta", theta.itheta},
                 {"imid", imid},
                 {"iside", iside},
                 {"delta", delta},
                 {"qalloc", theta.qalloc},
                 {"mbits", mbits},
                 {"sbits", sbits},
                 {"remaining_bits", remaining_bits_}};
  }
  code_band(X, N, mbits, spread, tf_change, lowband, LM, nullptr, level + 1);
  // The second half keeps the parent's level: at the top this re-runs the
  // time/frequency reorganisation on it, as the original does.
  code_band(Y, N, sbits, spread, tf_change, lowband != nullptr ? lowband + N : nullptr, LM, nullptr,
            level);
  if (!shape_needed_) return;
  scale_vector(X, (1.f / 32768) * imid, X, N);
  scale_vector(Y, (1.f / 32768) * iside, Y, N);
}

void BandCoder::code_band(float* X, int N, int b, int spread, int tf_change, float* lowband, int LM,
                          float* lowband_out, int level) {
  if (N == 1) {
    code_single_bin(X, b, lowband_out);
    return;
  }
  const int N0 = N;
  // The folding source is reorganised along with the band only where its
  // values are read.
  float* source = shape_needed_ ? lowband : nullptr;
  TfLayout layout{spread, spread != 0 ? N / spread : N, 0, 0};
  if (level == 0) reorganise_tf(X, source, &layout, &tf_change, LM);

  const bool split = LM != -1 && b > kSplitThreshold && N > 2 && (LM > 0 || (N & 1) == 0);
  if (split) {
    code_split(X, N, b, layout.spread, tf_change, lowband, LM, level);
  } else {
    code_leaf(X, N, b, layout.spread, lowband, LM, level);
  }

  if (!shape_needed_) return;
  if (level == 0) undo_tf(X, source, layout);
  if (lowband_out != nullptr) {
    scale_vector(X, static_cast<float>(std::sqrt(static_cast<double>(N0))), lowband_out, N0);
  }
}

// The bound on the highest bin keeps norm, iy and tmp within kMaxBins, and the fill up to
// frame_size within the frame.
bool frame_fits(const Mode& mode, const BandFrame& frame, const float* X) {
  return X != nullptr && frame.pulses != nullptr && frame.tf_res != nullptr && frame.LM >= 0 &&
         frame.LM <= mode.maxLM && mode.nbEBands > 0 && mode.nbEBands <= kMaxBands &&
         (mode.eBands[mode.nbEBands] << frame.LM) <= std::min(kMaxBins, mode.frame_size) &&
         frame.total_bits >= 0;
}

}  // namespace

// Cosine of a quarter turn over 0..16384 in integers only, so encoder and decoder get identical
// bits. x = 0 gives 32767 and x = 16384 gives 1, not 0, which keeps the logarithm in the split
// defined. An x outside the range returns 0.
int bitexact_cos(int x) {
  if (x < 0 || x > 16384) return 0;
  const int t = std::min((4096 + x * x) >> 13, 32767);
  int r = (32767 - t) + mult16_p15(t, -7651 + mult16_p15(t, 8277 + mult16_p15(-626, t)));
  if (r > 32766) r = 32766;
  return r + 1;
}

void quant_all_bands_decode(const Mode& mode, const BandFrame& frame, float* X, RangeDecoder& dec,
                            FrameTrace* trace) {
  // A frame that does not fit leaves X and the decoder untouched, with no error reported.
  if (!frame_fits(mode, frame, X)) return;
  BandCoder(mode, nullptr, &dec, false, trace).code_all(frame, X);
}

void quant_all_bands_encode(const Mode& mode, const BandFrame& frame, float* X, bool resynth,
                            RangeEncoder& enc, FrameTrace* trace) {
  if (!frame_fits(mode, frame, X)) return;
  // X is also working space: the encoder normalises and reorders it in place, so its contents
  // change even when resynth is false.
  BandCoder(mode, &enc, nullptr, resynth, trace).code_all(frame, X);
}

}  // namespace celt081
