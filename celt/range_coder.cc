/*
 * Turns symbols and raw bits into one byte buffer and back. Each encoder call narrows the interval
 * [low_, low_ + rng_); normalise() then passes settled bytes to carry_out(), which holds them
 * until a carry has been added, while raw bits fill bytes from the other end. The decoder keeps
 * dif_, the distance of the coded value from the top of its interval, and repeats the same
 * narrowing. Both sides must therefore make the same calls with the same totals, after init() and,
 * for the encoder, before finish().
 */
#include "celt/range_coder.h"

namespace celt081 {
namespace {

constexpr uint32_t kCodeTop = 1u << 31;
constexpr uint32_t kCodeBot = 1u << 23;
constexpr int kCodeShift = 23;
constexpr int kCodeExtra = 7;

// Shared by both sides: the committed bits plus the fractional cost of the
// current range, refined to frac extra bits.
int tell_from(int committed_bits, uint32_t rng, int frac) {
  // The 33 makes a fresh coder report one bit: with rng at 1 << 31, ilog gives 32, so frac 0
  // yields 33 - 32 = 1 and frac 3 yields 264 - 256 = 8.
  int result = (committed_bits + 33) << frac;
  int l = ilog(rng);
  uint32_t r = rng >> (l - 16);
  for (int i = 0; i < frac; i++) {
    r = (r * r) >> 15;
    const int bit = static_cast<int>(r >> 16);
    l = 2 * l + bit;
    if (bit) r >>= 1;
  }
  return result - l;
}

}  // namespace

void RangeEncoder::init(unsigned char* buffer, int len) {
  buf_ = buffer;
  len_ = buffer != nullptr && len > 0 ? len : 0;
  low_ = 0;
  rng_ = kCodeTop;
  rem_ = -1;
  ext_ = 0;
  offs_ = 0;
  end_ = len_ - 1;
  end_byte_ = 0;
  end_bits_left_ = 8;
  nb_end_bits_ = 0;
  overflow_ = false;
}

void RangeEncoder::put_front(int byte) {
  // The front region may not run into raw bytes already stored at the back.
  if (offs_ > end_) {
    overflow_ = true;
    return;
  }
  buf_[offs_++] = static_cast<unsigned char>(byte);
}

void RangeEncoder::carry_out(int c) {
  // A later carry would ripple through a 255, so it is only counted. With rem_ = 0x12, one waiting
  // 255 and c = 0x130, the carry writes 0x13 and 0x00 and leaves 0x30 in rem_.
  if (c == 255) {
    ext_++;
    return;
  }
  const int carry = c >> 8;
  if (rem_ >= 0) put_front((rem_ + carry) & 0xFF);
  for (; ext_ > 0; ext_--) put_front((255 + carry) & 0xFF);
  rem_ = c & 0xFF;
}

void RangeEncoder::normalise() {
  while (rng_ <= kCodeBot) {
    carry_out(static_cast<int>(low_ >> kCodeShift));
    low_ = (low_ << 8) & (kCodeTop - 1);
    rng_ <<= 8;
  }
}

void RangeEncoder::encode(uint32_t fl, uint32_t fh, uint32_t ft) {
  if (ft == 0 || fl >= fh || fh > ft) return;
  const uint32_t r = rng_ / ft;
  // The division remainder goes to the symbol at fl = 0: with rng_ = 1 << 31 and ft = 3, r is
  // 715827882 and that symbol gets 715827884. The decoder must split the range the same way.
  if (fl > 0) {
    low_ += rng_ - r * (ft - fl);
    rng_ = r * (fh - fl);
  } else {
    rng_ -= r * (ft - fh);
  }
  normalise();
}

void RangeEncoder::encode_bin(uint32_t fl, uint32_t fh, int bits) {
  if (bits < 0 || bits > 16 || fl >= fh || fh > (1u << bits)) return;
  const uint32_t r = rng_ >> bits;
  if (fl > 0) {
    low_ += rng_ - r * ((1u << bits) - fl);
    rng_ = r * (fh - fl);
  } else {
    rng_ -= r * ((1u << bits) - fh);
  }
  normalise();
}

void RangeEncoder::bit_prob(int val, uint32_t p) {
  const uint32_t s = (rng_ >> 16) * p;
  if (val) {
    low_ += rng_ - s;
    rng_ = s;
  } else {
    rng_ -= s;
  }
  normalise();
}

void RangeEncoder::put_raw(uint32_t v, int w) {
  nb_end_bits_ += w;
  while (w >= end_bits_left_) {
    end_byte_ |= (v << (8 - end_bits_left_)) & 0xFF;
    v >>= end_bits_left_;
    if (end_ < offs_ || end_ < 0) {
      overflow_ = true;
    } else {
      buf_[end_--] = static_cast<unsigned char>(end_byte_);
    }
    end_byte_ = 0;
    w -= end_bits_left_;
    end_bits_left_ = 8;
  }
  end_byte_ |= (v << (8 - end_bits_left_)) & 0xFF;
  end_bits_left_ -= w;
}

void RangeEncoder::enc_bits(uint32_t v, int w) {
  if (w < 1 || w > 32) return;
  while (w > 8) {
    w -= 8;
    put_raw((v >> w) & 0xFF, 8);
  }
  put_raw(v & (0xFFFFFFFFu >> (32 - w)), w);
}

void RangeEncoder::enc_uint(uint32_t v, uint32_t ft) {
  if (ft < 2 || v >= ft) return;
  const uint32_t t = ft - 1;
  const int b = ilog(t);
  if (b > 8) {
    // Only the top eight bits are range coded. For v = 12345 and ft = 100000, s is 9: symbol 24
    // out of 196, then 57 as nine raw bits.
    const int s = b - 8;
    encode(v >> s, (v >> s) + 1, (t >> s) + 1);
    enc_bits(v, s);
  } else {
    encode(v, v + 1, ft);
  }
}

int RangeEncoder::tell_bits(int frac) const {
  const int committed = 8 * (offs_ + (rem_ >= 0 ? 1 : 0) + static_cast<int>(ext_)) + nb_end_bits_;
  return tell_from(committed, rng_, frac);
}

void RangeEncoder::finish() {
  // Seeks a short value whose every continuation stays inside the interval, so raw bits sharing
  // the last byte cannot alter the decoding. After one bit_prob(1, 32768) on a fresh coder, low_
  // and rng_ are both 1 << 30, l is 1 and the single byte 0x80 results.
  int l = 32 - ilog(rng_);
  uint32_t msk = (kCodeTop - 1) >> l;
  uint32_t e = (low_ + msk) & ~msk;
  if ((e | msk) >= low_ + rng_) {
    l++;
    msk >>= 1;
    e = (low_ + msk) & ~msk;
  }
  while (l > 0) {
    carry_out(static_cast<int>(e >> kCodeShift));
    e = (e << 8) & (kCodeTop - 1);
    l -= 8;
  }
  if (rem_ >= 0 || ext_ > 0) {
    // The zero only pushes out the held byte and the waiting 255s; resetting rem_ discards the
    // zero itself.
    carry_out(0);
    rem_ = -1;
  }
  for (int i = offs_; i <= end_; i++) buf_[i] = 0;
  // The last range-coded byte may share its unused low bits with the last
  // raw bits; the budget rules keep them apart bit by bit.
  if (end_bits_left_ != 8) {
    if (end_ >= 0) {
      buf_[end_] |= static_cast<unsigned char>(end_byte_);
    } else {
      overflow_ = true;
    }
  }
}

void RangeDecoder::init(const unsigned char* buffer, int len) {
  buf_ = buffer;
  len_ = buffer != nullptr && len > 0 ? len : 0;
  consumed_ = 0;
  back_ = len_ - 1;
  end_byte_ = 0;
  end_bits_left_ = 0;
  nb_end_bits_ = 0;
  nrm_ = 1;
  damaged_ = false;
  rem_ = next_byte();
  rng_ = 1u << kCodeExtra;
  // Starting with seven bits lets three passes of normalise() complete a 31-bit window. consumed_
  // is then 4, the amount tell_bits() subtracts.
  dif_ = rng_ - static_cast<uint32_t>(rem_ >> (8 - kCodeExtra));
  normalise();
}

int RangeDecoder::next_byte() {
  const int byte = consumed_ < len_ ? buf_[consumed_] : 0;
  consumed_++;
  return byte;
}

void RangeDecoder::normalise() {
  while (rng_ <= kCodeBot) {
    rng_ <<= 8;
    // The window lies one bit off the byte boundaries, so each step joins the last bit of the
    // previous byte to the top seven of the next.
    uint32_t sym = (static_cast<uint32_t>(rem_) << kCodeExtra) & 0xFF;
    rem_ = next_byte();
    sym |= static_cast<uint32_t>(rem_) >> (8 - kCodeExtra);
    dif_ = (dif_ << 8) - sym;
    if (dif_ > kCodeTop) dif_ -= kCodeTop;
  }
}

uint32_t RangeDecoder::decode(uint32_t ft) {
  if (ft == 0) ft = 1;
  nrm_ = rng_ / ft;
  if (nrm_ == 0) nrm_ = 1;
  // s counts from the top of the interval, hence ft - (s + 1). A quotient of ft or more lies in
  // the division remainder and is capped to give symbol 0. update() reuses nrm_.
  const uint32_t s = (dif_ - 1) / nrm_;
  return ft - (s + 1 < ft ? s + 1 : ft);
}

uint32_t RangeDecoder::decode_bin(int bits) {
  if (bits < 0 || bits > 16) bits = 0;
  nrm_ = rng_ >> bits;
  const uint32_t ft = 1u << bits;
  const uint32_t s = (dif_ - 1) / nrm_;
  return ft - (s + 1 < ft ? s + 1 : ft);
}

void RangeDecoder::update(uint32_t fl, uint32_t fh, uint32_t ft) {
  if (fl >= fh || fh > ft) return;
  const uint32_t s = nrm_ * (ft - fh);
  dif_ -= s;
  rng_ = fl > 0 ? nrm_ * (fh - fl) : rng_ - s;
  normalise();
}

int RangeDecoder::bit_prob(uint32_t p) {
  const uint32_t s = (rng_ >> 16) * p;
  int val;
  if (dif_ <= s) {
    val = 1;
    rng_ = s;
  } else {
    val = 0;
    dif_ -= s;
    rng_ -= s;
  }
  normalise();
  return val;
}

uint32_t RangeDecoder::get_raw(int w) {
  nb_end_bits_ += w;
  uint32_t value = 0;
  int count = 0;
  while (w >= end_bits_left_) {
    value |= (end_byte_ >> (8 - end_bits_left_)) << count;
    count += end_bits_left_;
    w -= end_bits_left_;
    // Past the front of the buffer the original would abort; zero bits keep
    // decoding defined, and every frame it accepts reads the same.
    if (back_ >= 0) {
      end_byte_ = buf_[back_];
    } else {
      end_byte_ = 0;
      damaged_ = true;
    }
    back_--;
    end_bits_left_ = 8;
  }
  value |= ((end_byte_ >> (8 - end_bits_left_)) & ((1u << w) - 1)) << count;
  end_bits_left_ -= w;
  return value;
}

uint32_t RangeDecoder::dec_bits(int w) {
  if (w < 1 || w > 32) return 0;
  uint32_t t = 0;
  while (w > 8) {
    t = (t << 8) | get_raw(8);
    w -= 8;
  }
  return (t << w) | get_raw(w);
}

uint32_t RangeDecoder::dec_uint(uint32_t ft) {
  if (ft < 2) return 0;
  const uint32_t t = ft - 1;
  const int b = ilog(t);
  if (b > 8) {
    const int s = b - 8;
    const uint32_t f = (t >> s) + 1;
    const uint32_t k = decode(f);
    update(k, k + 1, f);
    // The raw part can overshoot: with ft = 100000, k = 195 and raw bits of 511 make 100351, so
    // the limit 99999 is returned.
    const uint32_t v = (k << s) | dec_bits(s);
    if (v > t) {
      damaged_ = true;
      return t;
    }
    return v;
  }
  const uint32_t k = decode(ft);
  update(k, k + 1, ft);
  return k;
}

int RangeDecoder::tell_bits(int frac) const {
  return tell_from(8 * (consumed_ - 4) + nb_end_bits_, rng_, frac);
}

}  // namespace celt081
